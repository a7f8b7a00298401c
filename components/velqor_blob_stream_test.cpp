// BLOB streams over a table's fields: a value of 1 MB written in chunks
// and read back, cut and grown; the modes each state allows; positions
// that would stand before the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_blob_stream.h"
#include "engine/support/field_types.h"
#include "platform/data/dataset_messages.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::DatabaseErrorOf;
using testing::EngineField;
using testing::EngineIndex;

// Each test starts on an empty, open Fotos table where Codigo is a unique key and Dados holds the
// BLOB. No row exists yet, so a test appends its own before it opens a stream.
class BlobStreamTest : public testing::TableTest {
  protected:
    BlobStreamTest() {
        CreateEngineTable(Directory(), "Fotos",
                          {EngineField("Codigo", dtInteger), EngineField("Dados", dtBlob)},
                          {EngineIndex("", {1}, {.Unique = true})});
        table = Table("Fotos");
        table->Open();
    }

    // A generator with a fixed seed, so the same Size gives the same bytes on each run and a
    // shorter result is a prefix of a longer one. The unsigned arithmetic wraps at 32 bits by the
    // language's rules.
    static std::vector<uint8_t> Pattern(size_t Size) {
        std::vector<uint8_t> bytes(Size);
        uint32_t state = 12345;
        for (uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the lowest bits of such a generator cycle quickly:
            // the low byte would repeat every 256 values, and a chunk misplaced by a multiple of
            // 256 would go unnoticed.
            b = static_cast<uint8_t>(state >> 16);
        }
        return bytes;
    }

    // Sizes the result from the stream, then reads in requests of 10000 bytes. The last request
    // may ask for more than remains, so the loop relies on Read stopping at the value's end:
    // 1048576 bytes take 104 full reads and one of 8576.
    std::vector<uint8_t> ReadAll(TBlobStreamMode Mode = bmRead) {
        auto stream = table->CreateBlobStream(Dados(), Mode);
        std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
        size_t done = 0;
        while (done < bytes.size()) {
            const int32_t read = stream->Read(bytes.data() + done, 10000);
            // A read that brings nothing ends the loop instead of repeating forever. The result is
            // then cut to what arrived, so a short read shows up as a size difference in the
            // caller's comparison.
            if (read <= 0) break;
            done += static_cast<size_t>(read);
        }
        bytes.resize(done);
        return bytes;
    }

    TField* Dados() { return table->FieldByName("Dados"); }

    std::unique_ptr<TVELQORTable> table;
};

TEST_F(BlobStreamTest, AMegabyteWrittenInChunksReadsBackCutAndGrown) {
    const std::vector<uint8_t> data = Pattern(1 << 20);
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(1);
    {
        // The inner block destroys the stream before Modified is checked and the record posted, so
        // its destructor has announced the change by then.
        auto stream = table->CreateBlobStream(Dados(), bmWrite);
        for (size_t offset = 0; offset < data.size(); offset += 65000) {
            // The last chunk is the remainder: 16 chunks of 65000 make 1040000 bytes, which leaves
            // 8576.
            const auto count = static_cast<int32_t>(std::min<size_t>(65000, data.size() - offset));
            EXPECT_EQ(stream->Write(data.data() + offset, count), count);
        }
        EXPECT_EQ(stream->Size(), 1 << 20);
    }
    EXPECT_TRUE(table->Modified());
    table->Post();
    // Closing and reopening makes the comparison read the stored value, not one left in the record
    // buffer.
    table->Close();
    table->Open();
    EXPECT_EQ(ReadAll(), data);

    table->Edit();
    {
        auto stream = table->CreateBlobStream(Dados(), bmReadWrite);
        stream->SetSize(1000);
        EXPECT_EQ(stream->Size(), 1000);
        // Growing after the cut must give zeros from byte 1000 on, not the pattern bytes that
        // stood there before.
        stream->SetSize(3000);
        EXPECT_EQ(stream->Size(), 3000);
        // 100 back from the end of 3000 is 2900, so the request for 200 bytes below can bring only
        // 100.
        EXPECT_EQ(stream->Seek(-100, TSeekOrigin::soEnd), 2900);
        uint8_t tail[200] = {};
        EXPECT_EQ(stream->Read(tail, 200), 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(tail[i], 0) << i;
        stream->SetPosition(500);
        // Truncate is declared on TVELQORBlobStream itself, hence the cast. At position 500 it
        // keeps bytes 0 to 499, which still belong to the original pattern.
        static_cast<TVELQORBlobStream&>(*stream).Truncate();
        EXPECT_EQ(stream->Size(), 500);
    }
    // The value stays open until the post: a second stream goes on with it.
    EXPECT_EQ(ReadAll(bmReadWrite), std::vector<uint8_t>(data.begin(), data.begin() + 500));
    table->Post();
    table->Close();
    table->Open();
    EXPECT_EQ(ReadAll(), std::vector<uint8_t>(data.begin(), data.begin() + 500));
}

TEST_F(BlobStreamTest, WritingNeedsEditOrInsertAndAWriteStreamStartsEmpty) {
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(1);
    {
        auto stream = table->CreateBlobStream(Dados(), bmWrite);
        stream->Write("abcdef", 6);
    }
    table->Post();

    // The post has put the dataset back in browse mode, where both writing modes are refused while
    // the plain read below still works.
    EXPECT_EQ(DatabaseErrorOf([&] { table->CreateBlobStream(Dados(), bmWrite); }), SNotEditing);
    EXPECT_EQ(DatabaseErrorOf([&] { table->CreateBlobStream(Dados(), bmReadWrite); }), SNotEditing);
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));

    table->Edit();
    {
        // Opening with bmWrite empties the value even though nothing is written, so it is Cancel
        // that has to bring the six bytes back.
        auto stream = table->CreateBlobStream(Dados(), bmWrite);
        EXPECT_EQ(stream->Size(), 0);
    }
    table->Cancel();
    EXPECT_EQ(ReadAll(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));

    Dados()->SetReadOnly(true);
    // With the dataset in edit mode the state cannot be the reason for the refusal, which leaves
    // the read-only field. Reading that field still gives its six bytes.
    table->Edit();
    EXPECT_EQ(DatabaseErrorOf([&] { table->CreateBlobStream(Dados(), bmWrite); }),
              "Field 'Dados' cannot be modified");
    EXPECT_EQ(ReadAll().size(), 6u);
    table->Cancel();
}

TEST_F(BlobStreamTest, APositionBeforeTheStartIsRefusedAndTheStreamStaysWhereItWas) {
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(1);
    auto stream = table->CreateBlobStream(Dados(), bmWrite);
    stream->Write("0123456789", 10);
    stream->SetPosition(4);
    // From position 4 in a value of 10 bytes each seek aims at -1: directly, as 4 - 5, and as 10 -
    // 11.
    const std::vector<std::pair<int64_t, TSeekOrigin>> cases = {
        {-1, TSeekOrigin::soBeginning}, {-5, TSeekOrigin::soCurrent}, {-11, TSeekOrigin::soEnd}};
    for (const auto& [offset, origin] : cases) {
        EXPECT_THROW(stream->Seek(offset, origin), EStreamError) << offset;
        EXPECT_EQ(stream->Position(), 4);
    }
    EXPECT_THROW(stream->SetSize(-1), EStreamError);
    EXPECT_EQ(stream->Size(), 10);
    char read[4] = {};
    // Reading "4567" shows that the refused seeks and the refused size left the real read position
    // at 4, not just the reported one.
    EXPECT_EQ(stream->Read(read, 4), 4);
    EXPECT_EQ(std::string(read, 4), "4567");
    // The stream goes first because it works on the record buffer whose changes Cancel throws
    // away.
    stream.reset();
    table->Cancel();
}

} // namespace
} // namespace velqor
