/*
 * Saves table records to byte streams and loads them back, checking both the round trip and the
 * exact place of the bytes. The fixture builds one table world in a temporary folder; Make adds a
 * table to it, always with the same field list, and Fill appends records from a fixed seed, so a
 * run can be repeated. Streams are then loaded whole, cut short, altered, or written by hand in
 * older versions. A damaged stream has to end in an engine error or in records that can be read,
 * with no BLOB left open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "engine/cursor/record_change.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_stream_table.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::NewCursor;
using testing::RandomEveryTypeRecord;
using testing::RecordTexts;
using testing::TableWorld;
using testing::TempFolder;

class TableStreamTest : public ::testing::Test {
  protected:
    void SetUp() override { world = std::make_unique<TableWorld>(folder.Path()); }

    // Creates the table before opening a cursor on it, so a second cursor on the same table has to
    // come from NewCursor instead. Index position 0 gives the tests one fixed reading order to
    // compare.
    std::unique_ptr<TDataCursor> Make(const std::string& Name, bool Exclusive = false) {
        testing::CreateTable(*world->directory, Name, testing::EveryTypeTable());
        auto cursor = NewCursor(*world->directory, Name, Exclusive);
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
        return cursor;
    }
    // The same seed and count give the same records, because std::mt19937 is fully specified by
    // the standard. BLOBs are freed after each append so that none is still open when the next
    // record is built.
    void Fill(TDataCursor& Cursor, int32_t Count, uint32_t Seed) {
        std::mt19937 random(Seed);
        for (int32_t i = 1; i <= Count; ++i) {
            auto record = RandomEveryTypeRecord(Cursor, random, i * 3);
            Cursor.AppendRecord(record.data(), true, true, false, false, false);
            Cursor.FreeAllBlobs(true);
        }
    }
    // The detail text of the load failure, or "" when it loaded.
    static std::string LoadDetail(TDataCursor& Cursor, const std::vector<uint8_t>& Stream, uint8_t Mode) {
        try {
            Cursor.LoadFromStream(Stream.data(), int32_t(Stream.size()), Mode, false, false);
            return "";
        } catch (const EVELQOREngineError& e) {
            // The code stands first, so a caller can compare the leading digits alone, as in
            // "9985", or search for code and message together.
            return std::to_string(e.ErrorCode) + " " + e.ErrorMessage;
        }
    }

    // Members are destroyed in reverse order, so world goes before folder and the path it was
    // built on outlives it.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(TableStreamTest, ModesZeroAndOneCarryEveryTypeWithNullsAndBlobs) {
    auto source = Make("Origem");
    Fill(*source, 120, 7);
    const auto expected = RecordTexts(*source);
    // Without this check two empty lists would compare equal below and the test would pass with
    // nothing carried over.
    ASSERT_EQ(expected.size(), 120u);

    std::vector<uint8_t> stream;
    source->SaveToStream(stream, StreamModeRecords, false);
    auto plain = Make("Simples");
    plain->LoadFromStream(stream.data(), int32_t(stream.size()), StreamModeRecords, false, false);
    EXPECT_EQ(RecordTexts(*plain), expected);

    // Mode 1 keeps record IDs and hashes too.
    source->SaveToStream(stream, StreamModeCopy, false);
    auto copy = Make("Copia");
    copy->LoadFromStream(stream.data(), int32_t(stream.size()), StreamModeCopy, false, false);
    // The vector was used for the mode 0 stream before. The load reads from its first byte, so
    // this also depends on the second save replacing the earlier bytes and not adding to them.
    EXPECT_EQ(RecordTexts(*copy, true), RecordTexts(*source, true));
    EXPECT_EQ(copy->OpenBlobCount(), 0);
}

bool RecordProgress(void* ClientData, uint16_t Percent) {
    static_cast<std::vector<int>*>(ClientData)->push_back(Percent);
    return true;
}

TEST_F(TableStreamTest, AnEmptyTableSavesItsHeaderOnly) {
    auto source = Make("Vazia");
    std::vector<uint8_t> stream;
    source->SaveToStream(stream, StreamModeCopy, false);
    // Each field entry takes five fixed bytes plus its name: type, two size bytes, one more byte
    // and the name length. The 26 bytes before the entries are the signature (16), the version (8)
    // and the field count (2).
    size_t entries = 0;
    for (uint16_t pos = 1; pos <= source->FieldCount(); ++pos)
        entries += 5 + source->Layout().GetFieldDefinitionByPos(pos).FieldName.size();
    ASSERT_EQ(stream.size(), 26 + entries);
    const auto signature = world->engine.SignatureDigest().Bytes();
    EXPECT_EQ(std::memcmp(stream.data(), signature.data(), 16), 0);
    // The version is a little-endian 64-bit number: 0xAD0C is 44300.
    const uint8_t version[8] = {0x0C, 0xAD, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(stream.data() + 16, version, 8), 0);
    EXPECT_EQ(GetLE<uint16_t>(stream.data() + 24), 14);

    std::vector<int> progress;
    source->SetProgressCallback(&progress, RecordProgress);
    source->LoadFromStream(stream.data(), int32_t(stream.size()), StreamModeCopy, false, false);
    EXPECT_EQ(source->TotalRecordCount(), 0);
    ASSERT_FALSE(progress.empty());
    // With no record to count, the load still has to report its end, so the last value must be
    // 100.
    EXPECT_EQ(progress.back(), 100);
}

// A stream written by hand in an older version: one-byte field sizes
// (40100), record headers without the hash (41700).
std::vector<uint8_t> OlderStream(int64_t Version, bool WithHeader) {
    std::vector<uint8_t> s;
    const auto signature = TDataEngine::DefaultSignatureDigest().Bytes();
    s.insert(s.end(), signature.begin(), signature.end());
    // Eight bytes, lowest first: 40100 is 0x9CA4 and goes out as A4 9C followed by six zeros.
    for (int i = 0; i < 8; ++i)
        s.push_back(uint8_t(Version >> (8 * i)));
    s.push_back(2);
    s.push_back(0);
    auto entry = [&](uint8_t Type, uint16_t Size, const std::string& Name) {
        s.push_back(Type);
        s.push_back(uint8_t(Size));
        if (Version >= StreamWordSizesVersion) s.push_back(uint8_t(Size >> 8));
        s.push_back(0);
        s.push_back(uint8_t(Name.size()));
        s.insert(s.end(), Name.begin(), Name.end());
    };
    // The names differ from the table's in letter case and the fields come in another order, so
    // the loader has to match them by name, ignoring case, and not by position.
    entry(dtInteger, 4, "codigo");
    entry(dtString, 6, "TEXTO");
    // The older record header has nine bytes here: record number 7, record ID 42 and a status byte
    // of 0. Newer streams put a 16-byte hash between the ID and the status.
    if (WithHeader) {
        for (int32_t v : {7, 42})
            for (int i = 0; i < 4; ++i)
                s.push_back(uint8_t(v >> (8 * i)));
        s.push_back(0);
    }
    // Twelve bytes of values: presence byte 1 and the integer 9, then presence byte 1 and "abc"
    // padded with zeros to the six bytes its entry declares.
    s.insert(s.end(), {1, 9, 0, 0, 0, 1, 'a', 'b', 'c', 0, 0, 0});
    return s;
}

TEST_F(TableStreamTest, OlderVersionsReadWithOneByteSizesAndAComputedHash) {
    auto cursor = Make("Antiga");
    auto v40100 = OlderStream(40100, false);
    cursor->LoadFromStream(v40100.data(), int32_t(v40100.size()), StreamModeRecords, false, false);
    auto v41700 = OlderStream(41700, true);
    auto other = Make("Antiga2");
    other->LoadFromStream(v41700.data(), int32_t(v41700.size()), StreamModeCopy, false, false);
    // Both loads must give the same field values, whether the stream had record headers or not.
    // Fields 6 and 1 are the table's places for the integer and the text.
    for (TDataCursor* c : {cursor.get(), other.get()}) {
        std::vector<uint8_t> record(c->RecordSize());
        c->SetToBegin();
        ASSERT_EQ(c->GetNextRecord(record.data()), 0);
        uint8_t value[32] = {};
        bool blank = true;
        c->Layout().GetField(6, record.data(), value, blank);
        EXPECT_EQ(GetLE<int32_t>(value), 9);
        c->Layout().GetField(1, record.data(), value, blank);
        EXPECT_STREQ(reinterpret_cast<char*>(value), "abc");
        // Neither stream carried a hash, so the one in bytes 9 to 24 of the record must have been
        // computed from the values after they were placed.
        const auto hash = c->Layout().CalcRecordHash(record.data()).Bytes();
        EXPECT_EQ(std::memcmp(record.data() + 9, hash.data(), 16), 0);
    }
    std::vector<uint8_t> record(other->RecordSize());
    other->SetToBegin();
    other->GetNextRecord(record.data());
    EXPECT_EQ(GetLE<int32_t>(record.data() + 5), 42); // the ID kept

    // Converted through a buffer of both sizes: a text that is no number
    // is named, not stored.
    auto text = OlderStream(44300, false);
    text[26] = dtString; // codigo's entry: a 4-byte text
    // The values are the last twelve bytes, so size - 11 is the first byte after the integer's
    // presence byte. The four bytes 9, 0, 0, 0 become the text "x".
    text[text.size() - 11] = 'x';
    EXPECT_NE(LoadDetail(*cursor, text, StreamModeRecords).find("11312 Invalid data value"),
              std::string::npos);
}

// Each damage the loader must name rather than trust.
TEST_F(TableStreamTest, DamagedStreamsNameWhatIsWrong) {
    auto source = Make("Fonte");
    {
        // Texto, Data, Nota and Codigo hold values, the rest is NULL.
        std::vector<uint8_t> record(source->RecordSize());
        TRecordLayout& layout = source->Layout();
        layout.InitRecord(record.data());
        uint8_t value[32] = {'a', 'b', 'c'};
        layout.PutField(1, record.data(), value);
        PutLE<int32_t>(value, 700000);
        layout.PutField(2, record.data(), value);
        PutLE<int32_t>(value, 12);
        layout.PutField(6, record.data(), value);
        int32_t size = 0;
        source->OpenBlob(3, record.data(), TBlobBuffer::omReadWrite, false, false, size);
        source->PutBlob(3, record.data(), 0, reinterpret_cast<const uint8_t*>("hello"), 5, false);
        source->AppendRecord(record.data(), true, true, false, false, false);
        source->FreeAllBlobs(true);
    }
    std::vector<uint8_t> good;
    source->SaveToStream(good, StreamModeCopy, false);
    size_t entriesEnd = 26;
    std::vector<size_t> entryAt;
    // Walks the entries by the name length in byte 4 of each. Texto has five letters, so its entry
    // covers bytes 26 to 35 and the next one starts at 36.
    for (int i = 0; i < 14; ++i) {
        entryAt.push_back(entriesEnd);
        entriesEnd += 5 + good[entriesEnd + 4];
    }
    // The record header takes 25 bytes, Texto 22 and Data 5, presence bytes included, so the
    // BLOB's presence byte lies 52 bytes after the entries. The four bytes of its size follow it.
    const size_t blobPresence = entriesEnd + 25 + (1 + 21) + (1 + 4); // after Texto and Data
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        uint8_t Mode;
        std::string Expected;
    };
    // Each case changes one thing in a copy of the good stream, so the expected message belongs to
    // that change alone. Offsets come from the entry positions above; a cut to entriesEnd + 30,
    // for example, leaves only four of Texto's 21 bytes.
    const std::vector<Case> cases = {
        {"foreign signature", [](auto& s) { s[3] ^= 1; }, 1, "Invalid signature in stream data"},
        {"no version", [](auto& s) { s.resize(20); }, 1, "Invalid engine version number"},
        {"field count past 1024", [](auto& s) { PutLE<uint16_t>(s.data() + 24, 1025); }, 1,
         "Invalid field count"},
        {"entry cut", [&](auto& s) { s.resize(entryAt[3] + 2); }, 1, "Invalid field definitions"},
        {"unknown type", [&](auto& s) { s[entryAt[1]] = 77; }, 1, "Invalid field definitions"},
        {"size 0", [&](auto& s) { PutLE<uint16_t>(s.data() + entryAt[0] + 1, 0); }, 1,
         "Invalid field definitions"},
        {"size past any field", [&](auto& s) { PutLE<uint16_t>(s.data() + entryAt[0] + 1, 65530); }, 1,
         "Invalid field definitions"},
        {"fixed size unlike its type", [&](auto& s) { PutLE<uint16_t>(s.data() + entryAt[5] + 1, 3); }, 1,
         "Invalid field definitions"},
        {"record header cut", [&](auto& s) { s.resize(entriesEnd + 10); }, 1, "Invalid record header"},
        {"unknown status", [&](auto& s) { s[entriesEnd + 24] = 9; }, 1, "Invalid record header"},
        {"record number 0 in mode 1", [&](auto& s) { PutLE<int32_t>(s.data() + entriesEnd, 0); }, 1,
         "Invalid record number"},
        {"record number past the slots in mode 2",
         [&](auto& s) { PutLE<int32_t>(s.data() + entriesEnd, 99); }, 2, "Invalid record number"},
        {"presence byte missing", [&](auto& s) { s.resize(entriesEnd + 25); }, 1, "Invalid NULL byte"},
        {"presence byte not 0 or 1", [&](auto& s) { s[entriesEnd + 25] = 7; }, 1, "Invalid NULL byte"},
        {"value cut", [&](auto& s) { s.resize(entriesEnd + 30); }, 1, "Invalid data value"},
        {"negative BLOB size", [&](auto& s) { PutLE<int32_t>(s.data() + blobPresence + 1, -5); }, 1,
         "Invalid BLOB field size"},
        {"BLOB size past the end", [&](auto& s) { PutLE<int32_t>(s.data() + blobPresence + 1, 1 << 30); }, 1,
         "Invalid BLOB data value"},
        {"BLOB size cut", [&](auto& s) { s.resize(blobPresence + 3); }, 1, "Invalid BLOB field size"},
        {"BLOB type on a text field", [&](auto& s) { s[entryAt[0]] = dtBlob; }, 1, "Invalid data value"},
    };
    // The BLOB cases write at this offset. If the field list changes, these checks stop the test
    // before they damage some other byte.
    ASSERT_LT(blobPresence, good.size());
    ASSERT_EQ(good[blobPresence], 1) << "the record's BLOB must not be NULL";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bad = good;
        c.Damage(bad);
        // A new cursor for each case keeps state from one failed load out of the next. The table
        // already exists, so Make cannot be used.
        auto target = NewCursor(*world->directory, "Fonte");
        target->OpenCursor();
        const std::string detail = LoadDetail(*target, bad, c.Mode);
        EXPECT_NE(detail.find("11312"), std::string::npos) << detail;
        EXPECT_NE(detail.find(c.Expected), std::string::npos) << detail;
        EXPECT_EQ(target->OpenBlobCount(), 0);
    }
    // A field the table lacks.
    std::vector<uint8_t> renamed = good;
    // Byte 5 of an entry is the first letter of the name, so Texto becomes Zexto, which the table
    // does not have. This has an error code of its own, not 11312.
    renamed[entryAt[0] + 5] = 'Z';
    EXPECT_EQ(LoadDetail(*source, renamed, 1).substr(0, 4), "9985");
}

TEST_F(TableStreamTest, EveryTruncationAndRandomDamageFailsCleanlyOrLoadsSoundRecords) {
    auto source = Make("Fonte");
    Fill(*source, 6, 11);
    std::vector<uint8_t> good;
    source->SaveToStream(good, StreamModeCopy, false);
    auto target = Make("Alvo", true);
    // Empties the table first, so what is read back comes from this try alone. Only an engine
    // error counts as a proper refusal; any other exception leaves the lambda and fails the test.
    auto tryLoad = [&](const std::vector<uint8_t>& Stream, uint8_t Mode) {
        target->EmptyTable();
        // The exact size: the sanitizers see any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[Stream.size()]);
        if (!Stream.empty()) std::memcpy(exact.get(), Stream.data(), Stream.size());
        try {
            target->LoadFromStream(exact.get(), int32_t(Stream.size()), Mode, false, false);
        } catch (const EVELQOREngineError&) {
        }
        // Holds after a refused load as well as a finished one. Reading all records afterwards
        // shows that whatever was stored can still be decoded.
        EXPECT_EQ(target->OpenBlobCount(), 0);
        (void)RecordTexts(*target);
    };
    for (size_t size = 0; size < good.size(); ++size)
        for (uint8_t mode : {0, 1}) {
            // Mode 1 tries every length; mode 0 only every seventh, which keeps the number of
            // loads down.
            if (mode == 0 && size % 7 != 0) continue;
            tryLoad(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(size)), mode);
        }
    std::mt19937 random(5);
    const int32_t rounds = EnvCount("VELQOR_STREAM_DAMAGE_ROUNDS", 300);
    for (int32_t round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bad = good;
        const int flips = 1 + int(random() % 4);
        // One to four bytes are overwritten, all from byte 26 on. Signature, version and field
        // count stay intact, so the damage reaches the entries and records and is not refused at
        // the start.
        for (int i = 0; i < flips; ++i)
            bad[26 + random() % (bad.size() - 26)] = uint8_t(random());
        tryLoad(bad, uint8_t(random() % 2));
    }
}

TEST(TableStreamWriterTest, AStreamPastTwoGigabytesIsRefused) {
    TCursorContext context;
    context.TableName = "T";
    TStreamWriter out(context);
    out.U8(1);
    try {
        // One byte is already there, so the total would be 2147483648, one more than an int32_t
        // can hold. The size check below shows that the refusal comes before the stream grows.
        out.Extend(size_t(std::numeric_limits<int32_t>::max()));
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_SAVESTREAMERROR);
    }
    EXPECT_EQ(out.Size(), 1u);
}

} // namespace
} // namespace velqor
