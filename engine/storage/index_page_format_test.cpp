/*
 * Tests the packing of index pages from three sides: exact bytes written out by hand, round trips
 * and recounts over generated keys, and bodies that must be refused. A small in-memory page stands
 * in for the B-tree and makes the size updates in the order they need, after a key goes in and
 * before one goes out. The generated cases use fixed seeds, so a failing run can be repeated.
 * Damaged and random bodies are unpacked into slot buffers of exactly the required size, which
 * lets a memory checker notice a write past the end.
 */
#include "engine/storage/index_page_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/storage/index_definition.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// Slots of one page in memory, changed the way the B-tree changes a page:
// a slot goes in or out, and the packed size follows incrementally.
struct TTestPage {
    TPageKeySettings s;
    uint8_t type;
    std::vector<uint8_t> slots;
    int32_t n = 0;
    int32_t compressed = 0;

    int32_t ss() const { return SlotSize(s.KeySize); }
    uint8_t* Slot(int32_t i) { return slots.data() + size_t(i) * ss(); }

    // The new slot is zero-filled, and the slots behind it move up with their old counts, which
    // UpdateCompressedSize needs to work out how the next entry's size changes. n is raised first
    // because the call expects the count with the new key included.
    void Insert(int32_t pos, const std::vector<uint8_t>& key, int32_t number) {
        slots.insert(slots.begin() + size_t(pos) * ss(), size_t(ss()), 0);
        ++n;
        std::memcpy(Slot(pos), key.data(), s.KeySize);
        PutLE<int32_t>(Slot(pos) + SlotNumberOffset(s.KeySize), number);
        UpdateCompressedSize(s, type, slots, n, pos + 1, true, false, compressed);
    }
    // The reverse order of Insert: the size update needs the key, its counts and its neighbours
    // still in place, and n still counting it.
    void Delete(int32_t pos) {
        UpdateCompressedSize(s, type, slots, n, pos + 1, false, false, compressed);
        slots.erase(slots.begin() + size_t(pos) * ss(), slots.begin() + size_t(pos + 1) * ss());
        --n;
    }
    std::vector<uint8_t> Key(int32_t i) { return {Slot(i), Slot(i) + s.KeySize}; }
};

// The bytes after head stay zero, which gives the trailing-zero rules something to drop. For a
// non-unique key the record ID overwrites the last 4 bytes, big-endian, so byte order follows ID
// order; k must then be at least 4.
std::vector<uint8_t> Key(size_t k, std::initializer_list<uint8_t> head, uint32_t recordID = 0,
                         bool unique = true) {
    std::vector<uint8_t> key(k, 0);
    std::copy(head.begin(), head.end(), key.begin());
    if (!unique) PutBE<uint32_t>(key.data() + k - 4, recordID);
    return key;
}

int32_t Pack(TTestPage& p, std::vector<uint8_t>& body) {
    return PackPageBody(p.s, p.type, p.n, p.slots, body);
}

TEST(IndexPageFormat, PageHeaderBytes) {
    // Asymmetric values expose a swapped byte or field: 0x0102 must appear as 2, 1, the negative
    // -4 as FC FF FF FF, and 0xABCD as CD AB.
    const TPageHeader h{.PageType = ptLeaf,
                        .NumberOfKeys = 0x0102,
                        .LeftNumber = 3,
                        .RightNumber = -4,
                        .CompressedSize = 0xABCD};
    std::array<uint8_t, PageHeaderSize> bytes{};
    EncodePageHeader(h, bytes);
    EXPECT_EQ(bytes,
              (std::array<uint8_t, PageHeaderSize>{2, 2, 1, 3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF, 0xCD, 0xAB}));
    TPageHeader back;
    DecodePageHeader(bytes, back);
    EXPECT_EQ(back, h);
}

// The packed entries byte for byte, one case per rule of the four modes.
struct TEntryCase {
    const char* name;
    TPageKeySettings s;
    std::vector<std::vector<uint8_t>> keys;
    std::vector<uint8_t> packed;
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The 4-byte little-endian number that ends a leaf entry.
std::vector<uint8_t> N(int32_t v) {
    std::vector<uint8_t> b(4);
    PutLE<int32_t>(b.data(), v);
    return b;
}

TEST(IndexPageFormat, LeafEntriesOfEachMode) {
    // In the last case the two keys share 6 of 8 bytes, reaching into the record ID. Only 2 bytes
    // remain, fewer than 5, so t is 0 and the entry is 6, 0, then 2, 0 as they stand. The first
    // key has no predecessor: it drops the 3 zeros before its ID and keeps the ID whole.
    const std::vector<TEntryCase> cases = {
        {"mode 0 stores key and number",
         {6, true, icNone, false},
         {{1, 2, 3, 0, 0, 0}, {1, 2, 4, 0, 0, 0}},
         Cat({{1, 2, 3, 0, 0, 0}, N(1), {1, 2, 4, 0, 0, 0}, N(2)})},
        {"mode 1 equal keys keep only d",
         {6, true, icDuplicateByte, false},
         {{7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7}},
         Cat({{0, 7, 7, 7, 7, 7, 7}, N(1), {6}, N(2)})},
        {"mode 1 shared prefix",
         {6, true, icDuplicateByte, false},
         {{1, 2, 3, 4, 5, 6}, {1, 2, 9, 9, 9, 9}},
         Cat({{0, 1, 2, 3, 4, 5, 6}, N(1), {2, 9, 9, 9, 9}, N(2)})},
        {"mode 2 unique drops trailing zeros",
         {6, true, icTrailingByte, false},
         {{1, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
         Cat({{4, 1, 2}, N(1), {6}, N(2)})},
        {"mode 2 non-unique keeps the record ID",
         {8, false, icTrailingByte, false},
         {Key(8, {5}, 0x00000100, false), Key(8, {}, 0, false)},
         Cat({{3, 5, 0, 0, 1, 0}, N(1), {4, 0, 0, 0, 0}, N(2)})},
        {"mode 3 unique both counts",
         {8, true, icFull, false},
         {{1, 2, 3, 0, 0, 0, 0, 0}, {1, 2, 4, 5, 0, 0, 0, 0}},
         Cat({{0, 5, 1, 2, 3}, N(1), {2, 4, 4, 5}, N(2)})},
        {"mode 3 non-unique counts before the record ID",
         {10, false, icFull, false},
         {Key(10, {1, 2}, 7, false), Key(10, {1, 3}, 8, false)},
         Cat({{0, 4, 1, 2, 0, 0, 0, 7}, N(1), {1, 4, 3, 0, 0, 0, 8}, N(2)})},
        {"mode 3 prefix reaching into the record ID stores the rest whole",
         {8, false, icFull, false},
         {Key(8, {1, 0, 0, 0}, 0x0100, false), Key(8, {1, 0, 0, 0}, 0x0200, false)},
         Cat({{0, 3, 1, 0, 0, 1, 0}, N(1), {6, 0, 2, 0}, N(2)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestPage p{c.s, ptLeaf, {}};
        for (size_t i = 0; i < c.keys.size(); ++i)
            p.Insert(int32_t(i), c.keys[i], int32_t(i + 1));
        std::vector<uint8_t> body(200, 0xEE);
        const int32_t written = Pack(p, body);
        ASSERT_EQ(written, int32_t(c.packed.size()));
        EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + written), c.packed);
        // An uncompressed leaf keeps a packed size of 0, so only the other modes can be compared
        // with the bytes written.
        if (c.s.KeyCompressionType != icNone) {
            EXPECT_EQ(p.compressed, written);
        }
    }
}

// Each count has one byte in the slot and in the entry. The first key has 300 trailing zeros and
// the second shares 299 bytes with it, yet both counts stop at 254; the bytes beyond are stored as
// ordinary key bytes.
TEST(IndexPageFormat, CountsStopAt254) {
    const TPageKeySettings s{300, true, icFull, false};
    TTestPage p{s, ptLeaf, {}};
    p.Insert(0, std::vector<uint8_t>(300, 0), 1); // all zero
    p.Insert(
        1,
        [] {
            std::vector<uint8_t> k(300, 0);
            k[299] = 1;
            return k;
        }(),
        2);
    EXPECT_EQ(p.Slot(0)[SlotTrailingOffset(300)], 254);
    EXPECT_EQ(p.Slot(1)[SlotDuplicateOffset(300)], 254);
    EXPECT_EQ(p.Slot(1)[SlotTrailingOffset(300)], 0);
}

TEST(IndexPageFormat, InnerPagesWithAndWithoutKeyStatistics) {
    for (const bool noStats : {false, true}) {
        const TPageKeySettings s{12, true, icFull, noStats};
        // An inner entry takes 12 + 8 = 20 bytes with key statistics and 12 + 4 = 16 without, so
        // 1011 bytes hold 50 or 63 keys. A leaf takes 16 either way.
        EXPECT_EQ(MaximumPageKeys(s, ptInner, 1011), 1011 / (noStats ? 16 : 20));
        EXPECT_EQ(MaximumPageKeys(s, ptLeaf, 1011), 1011 / 16);
        TTestPage p{s, ptRoot, {}};
        for (int i = 0; i < 5; ++i) {
            p.Insert(i, Key(12, {uint8_t(i), 0, 0}), 100 + i);
            // Written after the insert because a new slot starts zeroed. Without statistics this
            // value must get lost on the way through the body, and 0 is expected back.
            PutLE<int32_t>(p.Slot(i) + SlotLowerKeyCountOffset(12), 1000 + i);
        }
        EXPECT_EQ(p.compressed, 0); // never counted on inner pages
        std::vector<uint8_t> body(1011);
        ASSERT_EQ(Pack(p, body), 5 * (noStats ? 16 : 20));
        std::vector<uint8_t> back(5 * size_t(SlotSize(12)));
        ASSERT_TRUE(UnpackPageBody(s, ptRoot, 5, body, back));
        for (int i = 0; i < 5; ++i) {
            const uint8_t* slot = back.data() + i * SlotSize(12);
            EXPECT_EQ(slot[0], i);
            EXPECT_EQ(GetLE<int32_t>(slot + 12), 100 + i);
            EXPECT_EQ(GetLE<int32_t>(slot + 16), noStats ? 0 : 1000 + i);
        }
    }
}

// Every mode, unique and not, with the keys that test the rules' edges:
// equal keys, all-zero keys, zero record IDs, prefixes longer than 254 bytes
// and prefixes that reach into the record ID.
TEST(IndexPageFormat, RoundTripOverModesAndEdgeKeys) {
    // At 4 a non-unique key is nothing but record ID, 5 is the shortest key that can keep its ID
    // whole in icFull mode, and 300 goes past the limit of 254.
    for (const uint16_t K : {uint16_t(4), uint16_t(5), uint16_t(8), uint16_t(23), uint16_t(300)}) {
        for (uint8_t mode = icNone; mode <= icFull; ++mode) {
            for (const bool unique : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "K " << K << " mode " << int(mode) << " unique " << unique);
                const TPageKeySettings s{K, unique, mode, false};
                std::vector<std::vector<uint8_t>> keys;
                std::mt19937 rng(K * 10 + mode * 2 + unique);
                keys.push_back(std::vector<uint8_t>(K, 0));
                keys.push_back(std::vector<uint8_t>(K, 0));
                keys.push_back(std::vector<uint8_t>(K, 0xFF));
                for (int i = 0; i < 40; ++i) {
                    std::vector<uint8_t> k(K, 0);
                    // Filling only the first used bytes leaves zero tails of varying length, and
                    // drawing from three values makes long shared prefixes common after sorting.
                    const size_t used = rng() % (K + 1);
                    for (size_t j = 0; j < used; ++j)
                        k[j] = uint8_t(rng() % 3);
                    keys.push_back(k);
                }
                if (!unique && K > 4)
                    for (size_t i = 0; i < keys.size(); ++i)
                        PutBE<uint32_t>(keys[i].data() + K - 4, uint32_t(i % 3) << 8);
                // Sorting comes after the record IDs are set, since they are part of the key and
                // affect which neighbours share a prefix.
                std::sort(keys.begin(), keys.end());
                TTestPage p{s, ptLeaf, {}};
                for (size_t i = 0; i < keys.size(); ++i)
                    p.Insert(int32_t(i), keys[i], int32_t(i * 7 + 1));
                // K + 6 is the largest entry of any mode: a whole key, two count bytes and the
                // number.
                std::vector<uint8_t> body(size_t(keys.size()) * (K + 6));
                const int32_t written = Pack(p, body);
                ASSERT_GT(written, 0);
                EXPECT_EQ(mode == icNone ? int32_t(keys.size()) * (K + 4) : p.compressed, written);
                // The filler shows whether unpacking clears what it does not write, such as the
                // trailing zeros and the unused lower-key count.
                std::vector<uint8_t> back(p.slots.size(), 0xEE);
                // The body is cut to the bytes written, so reading even one byte too many makes
                // unpacking fail. The comparison after it covers whole slots, counts included.
                ASSERT_TRUE(UnpackPageBody(s, ptLeaf, p.n, std::span(body).first(size_t(written)), back));
                EXPECT_EQ(back, p.slots);
            }
        }
    }
}

// After random inserts and deletes the running packed size equals a count
// from scratch, and equals what packing writes.
TEST(IndexPageFormat, IncrementalSizeMatchesRecount) {
    for (uint8_t mode = icDuplicateByte; mode <= icFull; ++mode) {
        for (const bool unique : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " unique " << unique);
            const uint16_t K = 16;
            const TPageKeySettings s{K, unique, mode, false};
            TTestPage p{s, ptRootLeaf, {}};
            std::mt19937 rng(mode * 2 + unique);
            for (int step = 0; step < 600; ++step) {
                // About one step in three deletes, so the page grows overall while both kinds of
                // change keep hitting first, middle and last slots.
                if (p.n > 0 && rng() % 3 == 0) {
                    p.Delete(int32_t(rng() % p.n));
                } else {
                    std::vector<uint8_t> k(K, 0);
                    const size_t used = rng() % 10;
                    for (size_t j = 0; j < used; ++j)
                        k[j] = uint8_t(rng() % 2);
                    if (!unique) PutBE<uint32_t>(k.data() + K - 4, uint32_t(rng() % 4));
                    int32_t pos = 0;
                    // Stops at the first key that is not smaller, so an equal key goes in front of
                    // those already there and its successor then shares all bytes.
                    while (pos < p.n && p.Key(pos) < k)
                        ++pos;
                    p.Insert(pos, k, step);
                }
                // This recount uses the stored counts, so it proves only that the running total
                // agrees with them; the fresh page below checks the counts themselves.
                ASSERT_EQ(p.compressed, CalcCompressedSize(s, p.type, p.slots, p.n)) << "step " << step;
                // Counts kept incrementally are the counts a fresh page gets.
                TTestPage fresh{s, p.type, {}};
                // Keys are appended in order, so each is counted against its final predecessor and
                // no later insert has to correct it.
                for (int32_t i = 0; i < p.n; ++i)
                    fresh.Insert(i, p.Key(i), 0);
                for (int32_t i = 0; i < p.n; ++i) {
                    ASSERT_EQ(p.Slot(i)[SlotDuplicateOffset(K)], fresh.Slot(i)[SlotDuplicateOffset(K)]);
                    ASSERT_EQ(p.Slot(i)[SlotTrailingOffset(K)], fresh.Slot(i)[SlotTrailingOffset(K)]);
                }
            }
            // The extra byte keeps the body from being empty if the page ends up with no keys.
            std::vector<uint8_t> body(size_t(p.n) * (K + 6) + 1);
            EXPECT_EQ(Pack(p, body), p.compressed);
        }
    }
}

TEST(IndexPageFormat, DeletingTheFirstKeyGivesTheNextAFullEntry) {
    const TPageKeySettings s{6, true, icDuplicateByte, false};
    TTestPage p{s, ptLeaf, {}};
    p.Insert(0, {1, 2, 3, 4, 5, 6}, 1);
    p.Insert(1, {1, 2, 3, 4, 5, 7}, 2);
    // The second key shares 5 bytes and stores 1, plus a count byte and a 4-byte number. Once the
    // first key is gone, those 5 bytes must be stored again, which takes the entry from 6 bytes to
    // 11.
    EXPECT_EQ(p.compressed, (6 + 5) + (1 + 5));
    p.Delete(0);
    EXPECT_EQ(p.Slot(0)[SlotDuplicateOffset(6)], 0);
    EXPECT_EQ(p.compressed, 6 + 5);
}

TEST(IndexPageFormat, CompressedSizeIsZeroOffCompressedLeaves) {
    TTestPage inner{{8, true, icFull, false}, ptInner, {}};
    // A leftover value, so that the 0 expected below proves a reset and not merely a size that was
    // never touched.
    inner.compressed = 55;
    inner.Insert(0, std::vector<uint8_t>(8, 1), 1);
    EXPECT_EQ(inner.compressed, 0);
    TTestPage plain{{8, true, icNone, false}, ptLeaf, {}};
    plain.compressed = 55;
    plain.Insert(0, std::vector<uint8_t>(8, 1), 1);
    EXPECT_EQ(plain.compressed, 0);
}

TEST(IndexPageFormat, ParameterPagesCarryTheWholeBody) {
    const TPageKeySettings s{68, false, icFull, true};
    std::vector<uint8_t> slots(100);
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = uint8_t(i);
    std::vector<uint8_t> body(100);
    // The key count is 0 and the settings describe a compressing index, yet the whole body is
    // copied: a parameter page is handled before either is looked at.
    EXPECT_EQ(PackPageBody(s, ptParameters, 0, slots, body), 100);
    EXPECT_EQ(body, slots);
    std::vector<uint8_t> back(100);
    EXPECT_TRUE(UnpackPageBody(s, ptParameters, 0, body, back));
    EXPECT_EQ(back, slots);
}

TEST(IndexPageFormat, PackingRefusesWhatDoesNotFit) {
    TTestPage p{{8, true, icNone, false}, ptLeaf, {}};
    for (int i = 0; i < 3; ++i)
        p.Insert(i, std::vector<uint8_t>(8, uint8_t(i)), i);
    // Three entries need 36 bytes, so the last one misses by a single byte.
    std::vector<uint8_t> body(35); // room for two entries of 12
    EXPECT_EQ(Pack(p, body), -1);
    // Counts that no key could have.
    TTestPage q{{8, true, icFull, false}, ptLeaf, {}};
    q.Insert(0, std::vector<uint8_t>(8, 1), 1);
    // Changed behind the back of the size update, since counting never gives a first key a prefix.
    // The roomy body below leaves the bad count as the only reason to refuse.
    q.Slot(0)[SlotDuplicateOffset(8)] = 3; // a first key sharing bytes
    std::vector<uint8_t> big(100);
    EXPECT_EQ(Pack(q, big), -1);
}

// Damaged bodies: every one is refused, none reads or writes out of bounds.
TEST(IndexPageFormat, DamagedBodiesAreRefused) {
    struct TCase {
        const char* name;
        TPageKeySettings s;
        uint8_t type;
        int32_t keys;
        std::vector<uint8_t> body;
    };
    // Cases about bad counts carry enough bytes for the entry, so the count itself has to be
    // caught. With K = 8, d = 5 and t = 4 add up to 9; for a non-unique key t = 5 would reach into
    // the 4-byte record ID. The inner page needs 2 * 16 = 32 bytes and gets 31.
    const std::vector<TCase> cases = {
        {"more keys than the body holds", {8, true, icNone, false}, ptLeaf, 3, std::vector<uint8_t>(30)},
        {"inner keys past the body", {8, true, icNone, false}, ptInner, 2, std::vector<uint8_t>(31)},
        {"d above the key size",
         {6, true, icDuplicateByte, false},
         ptLeaf,
         2,
         Cat({{0, 1, 2, 3, 4, 5, 6}, N(1), {7}, N(2)})},
        {"first key refers to a previous one",
         {6, true, icDuplicateByte, false},
         ptLeaf,
         1,
         Cat({{2, 3, 4, 5, 6}, N(1)})},
        {"t above the key size", {6, true, icTrailingByte, false}, ptLeaf, 1, Cat({{7}, N(1), N(0)})},
        {"t eating the record ID",
         {8, false, icTrailingByte, false},
         ptLeaf,
         1,
         Cat({{5, 0, 0, 0}, N(1), N(0)})},
        {"d plus t above the key size",
         {8, true, icFull, false},
         ptLeaf,
         2,
         Cat({{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, N(1), {5, 4}, N(2)})},
        {"entry cut by the end of the body", {8, true, icFull, false}, ptLeaf, 1, {0, 0, 1, 2, 3}},
        {"unknown page type", {8, true, icNone, false}, 9, 1, std::vector<uint8_t>(100)},
        {"unknown packing mode", {8, true, 7, false}, ptLeaf, 1, std::vector<uint8_t>(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> slots(size_t(c.keys) * SlotSize(c.s.KeySize));
        EXPECT_FALSE(UnpackPageBody(c.s, c.type, c.keys, c.body, slots));
    }
}

// Random bytes as bodies of every kind of page: unpacking ends either way
// and never strays out of its buffers (the sanitizers watch).
TEST(IndexPageFormat, RandomBodiesNeverOverrun) {
    std::mt19937 rng(42);
    for (int round = 0; round < 3000; ++round) {
        // The ranges run past the valid ones on purpose: key sizes below 4 leave no room for a
        // record ID, and the highest mode and page type drawn are unknown ones.
        const TPageKeySettings s{uint16_t(rng() % 40), bool(rng() % 2), uint8_t(rng() % 5), bool(rng() % 2)};
        const uint8_t type = uint8_t(rng() % 6);
        const int32_t keys = int32_t(rng() % 50);
        std::vector<uint8_t> body(rng() % 300);
        // Three bytes in four are zero, which keeps many counts small enough to be valid, so
        // unpacking gets past the first entry more often than with evenly random bytes.
        for (auto& b : body)
            b = uint8_t(rng() % 4 == 0 ? rng() : 0);
        std::vector<uint8_t> slots(size_t(keys) * SlotSize(s.KeySize));
        // Parameter pages are left out because packing one succeeds whatever it holds, so the
        // check would prove nothing.
        if (UnpackPageBody(s, type, keys, body, slots) && type != ptParameters) {
            // What unpacked packs again within the same body.
            std::vector<uint8_t> again(body.size());
            // The slots keep the d and t that were read, so packing writes entries of the same
            // length and must fit a body of the same size.
            EXPECT_GE(PackPageBody(s, type, keys, slots, again), 0);
        }
    }
}

} // namespace
} // namespace velqor
