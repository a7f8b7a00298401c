/*
 * Converts the keys of one index page between fixed slots in memory and the bytes of a page body,
 * and tracks how many bytes a compressed leaf will take. The d and t counts kept in each slot link
 * the two jobs: an insert or delete sets them, the size arithmetic and packing read them, and
 * unpacking restores them from the body. Packing and unpacking check those counts the same way
 * before using them as copy lengths. A shortened entry leans on the key before it, so unpacking
 * runs front to back and changing a slot can change its successor's counts.
 */
#include "engine/storage/index_page_format.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/index_definition.h"
#include "engine/support/bytes.h"
#include "engine/support/sort_keys.h"

namespace velqor {

// The fields sit at offsets 0, 1, 3, 7 and 11 without padding, so the struct cannot be copied
// whole. No value is judged here; an unknown page type is refused later by UnpackPageBody.
void DecodePageHeader(std::span<const uint8_t, PageHeaderSize> Bytes, TPageHeader& Header) {
    const uint8_t* p = Bytes.data();
    Header.PageType = p[0];
    Header.NumberOfKeys = GetLE<uint16_t>(p + 1);
    Header.LeftNumber = GetLE<int32_t>(p + 3);
    Header.RightNumber = GetLE<int32_t>(p + 7);
    Header.CompressedSize = GetLE<uint16_t>(p + 11);
}

void EncodePageHeader(const TPageHeader& Header, std::span<uint8_t, PageHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    p[0] = Header.PageType;
    PutLE<uint16_t>(p + 1, Header.NumberOfKeys);
    PutLE<int32_t>(p + 3, Header.LeftNumber);
    PutLE<int32_t>(p + 7, Header.RightNumber);
    PutLE<uint16_t>(p + 11, Header.CompressedSize);
}

namespace {

// Whether a key of a non-unique index keeps its trailing record ID whole in
// this entry: always in mode 2, in mode 3 only while at least 5 key bytes
// follow the shared prefix.
bool HasRecordIDSuffix(const TPageKeySettings& s, int32_t Duplicate) {
    if (s.KeyUnique || s.KeySize < 4) return false;
    if (s.KeyCompressionType == icTrailingByte) return true;
    // With K = 8 a shared prefix of 3 leaves 5 bytes and the ID stays whole; a prefix of 4 leaves
    // only 4, which are stored as plain key bytes.
    return s.KeyCompressionType == icFull && s.KeySize - Duplicate >= 5;
}

// Whether d and t describe an entry that can be laid out; the first entry of
// a page has no previous key to share bytes with.
bool ValidCounts(const TPageKeySettings& s, int32_t d, int32_t t, bool First) {
    const int32_t K = s.KeySize;
    switch (s.KeyCompressionType) {
    case icNone:
        return true;
    case icDuplicateByte:
        return d <= K && (!First || d == 0);
    case icTrailingByte:
        return t <= (HasRecordIDSuffix(s, 0) ? K - 4 : K);
    case icFull:
        if (d > K || (First && d != 0)) return false;
        // These bounds keep the stored length, K - d - t less 4 for a whole record ID, from going
        // negative; packing and unpacking both use it as a copy size without testing it again.
        return HasRecordIDSuffix(s, d) ? t <= K - d - 4 : d + t <= K;
    default:
        return false;
    }
}

// Indexes count from 0 here, unlike KeyCounter. D and T return references into the page, and the
// view owns neither the slots nor the settings.
struct TSlotView {
    const TPageKeySettings& s;
    uint8_t* base;
    int32_t size;

    uint8_t* Slot(int32_t i) const { return base + static_cast<size_t>(i) * size; }
    uint8_t& D(int32_t i) const { return Slot(i)[SlotDuplicateOffset(s.KeySize)]; }
    uint8_t& T(int32_t i) const { return Slot(i)[SlotTrailingOffset(s.KeySize)]; }
};

// A reader that refuses to pass the end of the body.
class TBodyReader {
  public:
    explicit TBodyReader(std::span<const uint8_t> Body) : FBody(Body) {}
    bool Take(size_t Count, const uint8_t*& Out) {
        // FPos never exceeds the body size, so this subtraction cannot wrap, whereas FPos + Count
        // could.
        if (Count > FBody.size() - FPos) return false;
        Out = FBody.data() + FPos;
        FPos += Count;
        return true;
    }

  private:
    std::span<const uint8_t> FBody;
    size_t FPos = 0;
};

class TBodyWriter {
  public:
    explicit TBodyWriter(std::span<uint8_t> Body) : FBody(Body) {}
    bool Put(const uint8_t* Data, size_t Count) {
        if (Count > FBody.size() - FPos) return false;
        // An empty piece is normal, such as the rest of a key equal to the one before it; the test
        // also keeps a null pointer of an empty span away from memcpy.
        if (Count > 0) std::memcpy(FBody.data() + FPos, Data, Count);
        FPos += Count;
        return true;
    }
    bool PutByte(uint8_t Value) { return Put(&Value, 1); }
    size_t Pos() const { return FPos; }

  private:
    std::span<uint8_t> FBody;
    size_t FPos = 0;
};

} // namespace

int32_t MaximumPageKeys(const TPageKeySettings& Settings, uint8_t PageType, int32_t BodySize) {
    // The compression mode plays no part, so a packed leaf gets the figure for unshortened
    // entries.
    const int32_t entry = Settings.KeySize + (IsInnerPage(PageType) && !Settings.NoKeyStatistics ? 8 : 4);
    return BodySize > 0 ? BodySize / entry : 0;
}

bool IsCompressedLeaf(const TPageKeySettings& Settings, uint8_t PageType) {
    return IsLeafPage(PageType) && Settings.KeyCompressionType != icNone;
}

// The constants are the 4-byte number plus one or two count bytes. In icFull mode K = 8, d = 2, t
// = 4 gives 8 - 2 - 4 + 6 = 8. A record ID kept whole is already part of K.
int32_t LeafEntrySize(const TPageKeySettings& Settings, int32_t Duplicate, int32_t Trailing) {
    const int32_t K = Settings.KeySize;
    switch (Settings.KeyCompressionType) {
    case icDuplicateByte:
        return K - Duplicate + 5;
    case icTrailingByte:
        return K - Trailing + 5;
    case icFull:
        return K - Duplicate - Trailing + 6;
    default:
        return K + 4;
    }
}

int32_t DuplicateCount(const TPageKeySettings& Settings, const uint8_t* Key, const uint8_t* PreviousKey) {
    const uint8_t mode = Settings.KeyCompressionType;
    if (PreviousKey == nullptr || (mode != icDuplicateByte && mode != icFull)) return 0;
    return CommonPrefixLength(Key, PreviousKey, Settings.KeySize);
}

int32_t TrailingCount(const TPageKeySettings& Settings, const uint8_t* Key, int32_t Duplicate) {
    const uint8_t mode = Settings.KeyCompressionType;
    const int32_t K = Settings.KeySize;
    // This mode shares no prefix, so its zeros are counted over the whole key. In icFull mode only
    // the bytes after the prefix count, which keeps d + t within K.
    if (mode == icTrailingByte)
        Duplicate = 0;
    else if (mode != icFull || K - Duplicate < 5)
        return 0;
    int32_t span = K - Duplicate;
    int32_t last = K - 1;
    // The zeros counted are those just before the record ID. For K = 10, d = 1 and the key 1 3 0 0
    // 0 0 followed by a 4-byte ID, span is 5 and last is 5, which gives t = 4.
    if (HasRecordIDSuffix(Settings, Duplicate)) {
        span -= 4;
        last -= 4;
    }
    // A 4-byte key of a non-unique index is all record ID and leaves nothing to count.
    if (span <= 0) return 0;
    return TrailingZeroCount(Key + last, static_cast<uint16_t>(span));
}

int32_t PackPageBody(const TPageKeySettings& Settings, uint8_t PageType, int32_t NumberOfKeys,
                     std::span<const uint8_t> Slots, std::span<uint8_t> Body) {
    // A failure further down returns -1 with the entries written so far still in Body, so the
    // contents are usable only after a result of 0 or more.
    std::fill(Body.begin(), Body.end(), 0);
    if (PageType == ptParameters) {
        const size_t n = std::min(Slots.size(), Body.size());
        std::copy_n(Slots.begin(), n, Body.begin());
        return static_cast<int32_t>(Body.size());
    }
    if (PageType > ptParameters || NumberOfKeys < 0) return -1;
    const int32_t K = Settings.KeySize;
    const int32_t ss = SlotSize(K);
    if (static_cast<size_t>(NumberOfKeys) * ss > Slots.size()) return -1;

    TBodyWriter out(Body);
    const bool packed = IsCompressedLeaf(Settings, PageType);
    const bool withCounts = IsInnerPage(PageType) && !Settings.NoKeyStatistics;
    for (int32_t i = 0; i < NumberOfKeys; ++i) {
        const uint8_t* slot = Slots.data() + static_cast<size_t>(i) * ss;
        const uint8_t* number = slot + SlotNumberOffset(K);
        if (!packed) {
            if (!out.Put(slot, K) || !out.Put(number, 4)) return -1;
            if (withCounts && !out.Put(slot + SlotLowerKeyCountOffset(K), 4)) return -1;
            continue;
        }
        const int32_t mode = Settings.KeyCompressionType;
        int32_t d = mode == icTrailingByte ? 0 : slot[SlotDuplicateOffset(K)];
        int32_t t = mode == icDuplicateByte ? 0 : slot[SlotTrailingOffset(K)];
        if (!ValidCounts(Settings, d, t, i == 0)) return -1;
        if (mode != icTrailingByte && !out.PutByte(static_cast<uint8_t>(d))) return -1;
        if (mode != icDuplicateByte && !out.PutByte(static_cast<uint8_t>(t))) return -1;
        if (HasRecordIDSuffix(Settings, d)) {
            // The t zeros between the two pieces are left out; the last 4 key bytes follow the
            // shortened part directly.
            if (!out.Put(slot + d, K - 4 - t - d) || !out.Put(slot + K - 4, 4)) return -1;
        } else if (!out.Put(slot + d, K - t - d)) {
            return -1;
        }
        if (!out.Put(number, 4)) return -1;
    }
    return static_cast<int32_t>(out.Pos());
}

bool UnpackPageBody(const TPageKeySettings& Settings, uint8_t PageType, int32_t NumberOfKeys,
                    std::span<const uint8_t> Body, std::span<uint8_t> Slots) {
    // Later steps rely on this clearing: dropped trailing zeros are never written back, and the
    // lower-key count of a packed leaf's slot stays 0.
    std::fill(Slots.begin(), Slots.end(), 0);
    if (PageType == ptParameters) {
        const size_t n = std::min(Slots.size(), Body.size());
        std::copy_n(Body.begin(), n, Slots.begin());
        return true;
    }
    if (PageType > ptParameters || NumberOfKeys < 0) return false;
    const int32_t K = Settings.KeySize;
    const int32_t ss = SlotSize(K);
    if (static_cast<size_t>(NumberOfKeys) * ss > Slots.size()) return false;

    TBodyReader in(Body);
    const bool packed = IsCompressedLeaf(Settings, PageType);
    const bool withCounts = IsInnerPage(PageType) && !Settings.NoKeyStatistics;
    // Checked before the loop so that an unknown mode fails even on a page with no keys, where
    // ValidCounts is never reached.
    if (packed && Settings.KeyCompressionType > icFull) return false;
    const uint8_t* bytes = nullptr;
    for (int32_t i = 0; i < NumberOfKeys; ++i) {
        uint8_t* slot = Slots.data() + static_cast<size_t>(i) * ss;
        if (!packed) {
            if (!in.Take(K + 4, bytes)) return false;
            // The number follows the key directly in the slot as well as in the body, so one copy
            // moves both.
            std::memcpy(slot, bytes, K + 4);
            if (withCounts) {
                if (!in.Take(4, bytes)) return false;
                std::memcpy(slot + SlotLowerKeyCountOffset(K), bytes, 4);
            } else {
                // A page without counts must not show what the buffer held before.
                std::memset(slot + SlotLowerKeyCountOffset(K), 0, 4);
            }
            continue;
        }
        const int32_t mode = Settings.KeyCompressionType;
        int32_t d = 0, t = 0;
        if (mode != icTrailingByte) {
            if (!in.Take(1, bytes)) return false;
            d = bytes[0];
        }
        if (mode != icDuplicateByte) {
            if (!in.Take(1, bytes)) return false;
            t = bytes[0];
        }
        // Has to come before the copies below: it guarantees d = 0 for the first entry, so slot -
        // ss never points before the buffer, and it keeps stored at 0 or more.
        if (!ValidCounts(Settings, d, t, i == 0)) return false;
        if (d > 0) std::memcpy(slot, slot - ss, d); // the previous slot's key
        const bool suffix = HasRecordIDSuffix(Settings, d);
        const int32_t stored = K - d - t - (suffix ? 4 : 0);
        if (!in.Take(stored, bytes)) return false;
        std::memcpy(slot + d, bytes, stored);
        // The t zero bytes are already there.
        if (suffix) {
            if (!in.Take(4, bytes)) return false;
            std::memcpy(slot + K - 4, bytes, 4);
        }
        if (!in.Take(4, bytes)) return false;
        std::memcpy(slot + SlotNumberOffset(K), bytes, 4);
        // Keeping the counts as read lets the page be packed again, or its size be recounted,
        // without comparing keys.
        slot[SlotDuplicateOffset(K)] = static_cast<uint8_t>(d);
        slot[SlotTrailingOffset(K)] = static_cast<uint8_t>(t);
    }
    return true;
}

void UpdateCompressedSize(const TPageKeySettings& Settings, uint8_t PageType, std::span<uint8_t> Slots,
                          int32_t NumberOfKeys, int32_t KeyCounter, bool Inserted, bool CountsOnly,
                          int32_t& CompressedSize) {
    if (!IsCompressedLeaf(Settings, PageType)) {
        CompressedSize = 0;
        return;
    }
    const int32_t K = Settings.KeySize;
    const TSlotView v{Settings, Slots.data(), SlotSize(K)};
    // A slot number out of range changes nothing, neither the counts nor the size.
    if (KeyCounter < 1 || KeyCounter > NumberOfKeys ||
        static_cast<size_t>(NumberOfKeys) * v.size > Slots.size())
        return;
    auto size = [&](int32_t i) { return LeafEntrySize(Settings, v.D(i), v.T(i)); };
    auto recount = [&](int32_t i, const uint8_t* previousKey) {
        const int32_t d = DuplicateCount(Settings, v.Slot(i), previousKey);
        v.D(i) = static_cast<uint8_t>(d);
        v.T(i) = static_cast<uint8_t>(TrailingCount(Settings, v.Slot(i), d));
    };
    const int32_t mode = Settings.KeyCompressionType;
    const bool chained = mode == icDuplicateByte || mode == icFull;
    const int32_t k = KeyCounter - 1;
    if (Inserted) {
        recount(k, k > 0 ? v.Slot(k - 1) : nullptr);
        if (!CountsOnly) CompressedSize += size(k);
        if (chained && k + 1 < NumberOfKeys) {
            // The following slot still holds its counts against its old predecessor, so its old
            // size must be taken before recount overwrites them.
            const int32_t old = size(k + 1);
            recount(k + 1, v.Slot(k));
            if (!CountsOnly) CompressedSize += size(k + 1) - old;
        }
    } else {
        if (!CountsOnly) CompressedSize -= size(k);
        if (chained && k + 1 < NumberOfKeys) {
            const int32_t old = size(k + 1);
            // The slot to be deleted is still in place, so the next key is compared with the one
            // before it. If the first slot goes, the next key gets d = 0 and its entry grows by
            // the prefix it had shared.
            recount(k + 1, k > 0 ? v.Slot(k - 1) : nullptr);
            if (!CountsOnly) CompressedSize += size(k + 1) - old;
        }
    }
}

int32_t CalcCompressedSize(const TPageKeySettings& Settings, uint8_t PageType, std::span<const uint8_t> Slots,
                           int32_t NumberOfKeys) {
    if (!IsCompressedLeaf(Settings, PageType)) return 0;
    const int32_t K = Settings.KeySize;
    const int32_t ss = SlotSize(K);
    const int32_t n = std::min<int32_t>(NumberOfKeys, static_cast<int32_t>(Slots.size() / ss));
    int32_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* slot = Slots.data() + static_cast<size_t>(i) * ss;
        // Trusts the stored counts and does not look at the keys, so stale counts give a wrong
        // total.
        total += LeafEntrySize(Settings, slot[SlotDuplicateOffset(K)], slot[SlotTrailingOffset(K)]);
    }
    return total;
}

} // namespace velqor
