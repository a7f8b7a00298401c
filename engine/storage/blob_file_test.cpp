/*
 * Exercises the BLOB file on real files in a temporary folder: values are stored through the block
 * cache, written out, and then checked as raw bytes or read back after the file is opened again.
 * Store builds the chains that the tests inspect, damage, cut short or encipher. Blocks reach the
 * disk through a flush or a journal commit and the header through WriteHeader, so a test does both
 * before it looks at the bytes. The offsets assume 512-byte blocks with 18 bytes of header and 494
 * of data, which puts block n at byte 512 * n.
 */
#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_block.h"
#include "engine/storage/test_byte_image.h"
#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_table_files.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::FileBytes;
using testing::ImageIs;
using testing::LE;
using testing::PutFileBytes;
using testing::RaisedCode;

// Each file made here keeps the address of the one table, so a password or block size set on that
// table governs the files made from it afterwards.
class BlobFileTest : public testing::TableFileTest {
  protected:
    // Only names the path; the caller decides between OpenFile and CreateFile.
    std::unique_ptr<TBlobFile> NewFile() {
        auto file = std::make_unique<TBlobFile>(&table, instance.Handle());
        file->SetFileName(Path());
        return file;
    }

    // The header is forced out before any block exists, so even a file with no values has its 512
    // bytes on disk.
    std::unique_ptr<TBlobFile> Created() {
        auto file = NewFile();
        file->CreateFile();
        file->WriteHeader(true);
        file->InitializeBuffers();
        return file;
    }

    // Stores Value as a chain from the end of the file; the first block's number.
    int32_t Store(TBlobFile& file, const std::vector<uint8_t>& value, int32_t signature) {
        const int32_t area = file.BufferSize();
        int32_t first = 0;
        TBlock* previous = nullptr;
        // The test on first lets an empty value through once, so that it still gets a block, with
        // length 0. A value of 1000 bytes goes round three times, with 494, 494 and 12 bytes.
        for (size_t done = 0; done < value.size() || first == 0; done += size_t(area)) {
            TBlock* block = nullptr;
            EXPECT_TRUE(file.GetBlock(nullptr, file.GetNextFreeBlockNumber(), false, 0, block));
            const uint16_t n = uint16_t(std::min<size_t>(size_t(area), value.size() - done));
            block->PutBlockData(0, n, value.data() + done);
            if (previous == nullptr) {
                first = block->Number();
                // Signature and total length belong to the whole value, so only the first block of
                // the chain carries them.
                block->SetSignature(signature);
                block->SetTotalLength(int32_t(value.size()));
            } else {
                // The previous block is held until its successor has a number, since only then can
                // its forward link be set. Releasing it earlier would mean writing to a block the
                // cache may already have reused.
                previous->SetNextNumber(block->Number());
                block->SetPrevNumber(previous->Number());
                file.PutBlock(previous);
            }
            previous = block;
        }
        // The last block keeps a next number of 0, which ends the chain.
        file.PutBlock(previous);
        return first;
    }

    std::string Path() const { return folder / "T07_ABAS.blb"; }

    testing::TFakeTable table;
};

TEST_F(BlobFileTest, NewFileIsItsHeaderAndBlocksFollowIt) {
    auto file = Created();
    file->CloseFile();
    std::vector<uint8_t> bytes = FileBytes(Path());
    ASSERT_EQ(bytes.size(), 512u);
    // The first four bytes are blanked so that the comparison does not depend on their value.
    std::fill(bytes.begin(), bytes.begin() + 4, 0);
    const auto signature = GetDataEngine().SignatureDigest().Bytes();
    // A header is written with the dirty flag it has: set, for a new one.
    EXPECT_TRUE(ImageIs(bytes, {{8, {6}},
                                {9, std::vector<uint8_t>(signature.begin(), signature.end())},
                                {29, LE<int32_t>(1)},
                                {33, {1}}}));

    file->OpenFile();
    // 494 bytes fill one block exactly, while 495 spill a single byte into a second. The chains
    // therefore start at blocks 1 and 2, and three blocks are in use.
    std::vector<uint8_t> one(494, 'a'), two(495, 'b');
    EXPECT_EQ(Store(*file, one, 11), 1);
    EXPECT_EQ(Store(*file, two, 12), 2);
    EXPECT_EQ(file->IOBlocksUsed(), 3);
    file->FlushBuffers();
    file->WriteHeader(false);
    file->CloseFile();
    bytes = FileBytes(Path());
    ASSERT_EQ(bytes.size(), 512u + 3 * 512);
    // Block 1 at 512: no neighbours, 494 bytes, signature 11, total 494.
    EXPECT_TRUE(ImageIs(std::span(bytes).subspan(512, 18),
                        {{8, LE<uint16_t>(494)}, {10, LE<int32_t>(11)}, {14, LE<int32_t>(494)}}));
    // Block 3: the second of value two, holding its last byte.
    EXPECT_TRUE(
        ImageIs(std::span(bytes).subspan(512 + 2 * 512, 18), {{0, LE<int32_t>(2)}, {8, LE<uint16_t>(1)}}));

    file->OpenFile();
    TBlock* block = nullptr;
    ASSERT_TRUE(file->GetBlock(nullptr, 2, true, 1, block));
    std::vector<uint8_t> back(494);
    EXPECT_EQ(block->GetBlockData(0, 494, back.data()), 494);
    EXPECT_EQ(block->NextNumber(), 3);
    EXPECT_EQ(block->TotalLength(), 495);
    // Block 2 is full, so its limits show at 494: a transfer or length of 495 is refused, and so
    // is a truncation to 494, which would not shorten it.
    EXPECT_EQ(RaisedCode([&] { block->GetBlockData(0, 495, back.data()); }), VELQOR_INVALIDBLOBLEN);
    EXPECT_EQ(RaisedCode([&] { block->PutBlockData(0, 495, back.data()); }), VELQOR_INVALIDBLOBLEN);
    EXPECT_EQ(RaisedCode([&] { block->TruncateBlockData(494); }), VELQOR_INVALIDBLOBLEN);
    EXPECT_EQ(RaisedCode([&] { block->SetLength(495); }), VELQOR_INVALIDBLOBLEN);
    block->TruncateBlockData(10);
    EXPECT_EQ(block->Length(), 10);
    // Asking for more than the block now holds, but no more than the data area, gives a short
    // count and no error.
    EXPECT_EQ(block->GetBlockData(0, 494, back.data()), 10);
    file->PutBlock(block);
}

TEST_F(BlobFileTest, DamagedBlocksAndChainPointersAreRefused) {
    {
        auto file = Created();
        Store(*file, std::vector<uint8_t>(1000, 'x'), 5); // blocks 1, 2, 3
        file->FlushBuffers();
        file->WriteHeader(false);
    }
    const std::vector<uint8_t> sound = FileBytes(Path());
    // Block 2 is the middle of the chain, with a neighbour on both sides, and starts at byte 1024.
    const size_t block2 = 512 + 512;
    struct TCase {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Each case breaks one field of block 2. With three blocks the ending number is 4, so a next
    // block of 4 is the first number past the file.
    const std::vector<TCase> cases = {
        {"length beyond the data area", block2 + 8, LE<uint16_t>(495)},
        {"next block past the file", block2 + 4, LE<int32_t>(4)},
        {"previous block negative", block2, LE<int32_t>(-1)},
        {"next block is itself", block2 + 4, LE<int32_t>(2)},
        {"negative total length", block2 + 14, LE<int32_t>(-5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the sound bytes, so no damage carries over from the case before.
        std::vector<uint8_t> damaged = sound;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
        PutFileBytes(Path(), damaged);
        auto file = NewFile();
        file->OpenFile();
        TBlock* block = nullptr;
        // Read ahead from block 1: the damaged neighbour spoils only itself.
        ASSERT_TRUE(file->GetBlock(nullptr, 1, true, 1, block));
        file->PutBlock(block);
        EXPECT_EQ(RaisedCode([&] { file->GetBlock(nullptr, 2, false, 0, block); }), VELQOR_MEMOCORRUPT);
        // The second try shows that the refused block was not left in the cache to be handed out
        // as good.
        EXPECT_EQ(RaisedCode([&] { file->GetBlock(nullptr, 2, false, 0, block); }), VELQOR_MEMOCORRUPT);
        file->CloseFile();
    }
    // A block count no file can have: every block read is refused.
    for (const int32_t ending : {INT32_MIN, 0, -7}) {
        SCOPED_TRACE(ending);
        std::vector<uint8_t> damaged = sound;
        const auto count = LE<int32_t>(ending);
        // Offset 29 holds the ending block number. OpenFile accepts these values, and the refusal
        // comes when a block is asked for. INT32_MIN is included because taking 1 from it
        // overflows.
        std::copy(count.begin(), count.end(), damaged.begin() + 29);
        PutFileBytes(Path(), damaged);
        auto file = NewFile();
        file->OpenFile();
        TBlock* block = nullptr;
        EXPECT_EQ(RaisedCode([&] { file->GetBlock(nullptr, 1, false, 0, block); }), VELQOR_MEMOCORRUPT);
        EXPECT_EQ(RaisedCode([&] { file->GetBlock(nullptr, 3, true, 1, block); }), VELQOR_MEMOCORRUPT);
        file->CloseFile();
    }
    // The loops left a damaged file behind, and the checks below need a good one.
    PutFileBytes(Path(), sound);

    auto file = NewFile();
    file->OpenFile();
    // The setter takes the number as given; reading it back or checking the header is what raises.
    // The ending number is 4, so 4 is refused and 3 is the highest head accepted.
    file->SetNextFreeBlockNumber(4);
    EXPECT_EQ(RaisedCode([&] { file->GetNextFreeBlockNumber(); }), VELQOR_MEMOCORRUPT);
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), VELQOR_HEADERCORRUPT);
    file->SetNextFreeBlockNumber(3);
    EXPECT_EQ(file->GetNextFreeBlockNumber(), 3);
}

TEST_F(BlobFileTest, RepairCutsAPartialBlockAndVerifyLeavesTheFile) {
    {
        auto file = Created();
        // 600 bytes take two blocks, so the sound file is 1536 bytes long and its ending number is
        // 3.
        Store(*file, std::vector<uint8_t>(600, 'x'), 5);
        file->FlushBuffers();
        file->WriteHeader(false);
    }
    std::vector<uint8_t> bytes = FileBytes(Path());
    // 100 stray bytes make a tail shorter than a block.
    bytes.resize(bytes.size() + 100, 0xEE);
    PutFileBytes(Path(), bytes);
    auto file = NewFile();
    file->OpenFile();
    EXPECT_FALSE(file->RepairHeader(nullptr, true));
    EXPECT_EQ(table.Log, std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries"});
    // After a verify the header is unchanged, so an unforced write must leave the file byte for
    // byte as it was.
    file->WriteHeader(false);
    EXPECT_EQ(FileBytes(Path()), bytes);

    table.Log.clear();
    // The result is false even though the fault was mended: it tells whether something was found,
    // not whether something remains.
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_EQ(table.Log,
              std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries, error fixed"});
    EXPECT_EQ(file->GetSize(), 512 + 2 * 512);
    // The count was right all along, as the tail never made a whole block.
    EXPECT_EQ(file->GetHeader().NextEndingBlock, 3);
}

TEST_F(BlobFileTest, EncryptedFileHidesItsHeaderAndBlocks) {
    table.UsePassword("segredo");
    {
        auto file = Created();
        const std::string text = "Troca de oleo e filtros";
        Store(*file, std::vector<uint8_t>(text.begin(), text.end()), 5);
        file->FlushBuffers();
        file->WriteHeader(false);
    }
    const std::vector<uint8_t> bytes = FileBytes(Path());
    // In a plain file byte 8 holds the version number, 6.
    EXPECT_NE(bytes[8], 6);
    // Searching the whole file for a word of the value shows that no block holds it in plain form.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Troca"), std::string::npos);
    auto file = NewFile();
    file->OpenFile();
    TBlock* block = nullptr;
    ASSERT_TRUE(file->GetBlock(nullptr, 1, false, 0, block));
    std::vector<uint8_t> back(23);
    EXPECT_EQ(block->GetBlockData(0, 23, back.data()), 23);
    EXPECT_EQ(std::string(back.begin(), back.end()), "Troca de oleo e filtros");
    file->PutBlock(block);

    // A second table with another password opens the same path. Only the fact that it raises is
    // tested, not which code it gives.
    testing::TFakeTable stranger;
    stranger.UsePassword("outra");
    TBlobFile other(&stranger, instance.Handle());
    other.SetFileName(Path());
    file->CloseFile();
    EXPECT_NE(RaisedCode([&] { other.OpenFile(); }), 0);
}

// A commit takes the blocks' bytes where they lie, encoding only what the
// file holds otherwise: the file then holds, byte for byte, what a flush
// straight to it writes, plain or enciphered, with full and partly used
// blocks and a block cut short after it was full.
TEST_F(BlobFileTest, AFlushThroughTheJournalWritesWhatADirectFlushWrites) {
    // 1500 bytes make three full blocks and one of 18 bytes. The pattern repeats every 256 bytes,
    // which does not divide 494, so the blocks differ and a swapped pair would show.
    std::vector<uint8_t> longValue(1500);
    for (size_t i = 0; i < longValue.size(); ++i)
        longValue[i] = static_cast<uint8_t>(i * 31 + 7);
    // The plain pass has to come first, because the password stays set on the table once it is
    // given.
    for (const bool encrypted : {false, true}) {
        if (encrypted) table.UsePassword("segredo");
        std::vector<uint8_t> written[2];
        for (const bool journalled : {false, true}) {
            // Both routes start without a file, so that they give the same values the same block
            // numbers.
            std::filesystem::remove(Path());
            auto file = Created();
            Store(*file, std::vector<uint8_t>(494, 'a'), 11);
            Store(*file, longValue, 12);
            const int32_t cut = Store(*file, std::vector<uint8_t>(494, 'c'), 13);
            TBlock* block = nullptr;
            ASSERT_TRUE(file->GetBlock(nullptr, cut, false, 0, block));
            // The block drops from 494 bytes to 100 while in the cache. Whatever the flush makes
            // of the 394 bytes beyond the new length, the commit must make the same of it.
            block->TruncateBlockData(100);
            file->PutBlock(block);
            if (journalled)
                testing_files::FlushThroughJournal(*file, folder.Path());
            else
                file->FlushBuffers();
            // Neither route may leave a block waiting to be written.
            EXPECT_EQ(file->WaitingCount(), 0);
            file->WriteHeader(false);
            file->CloseFile();
            // The flag is the index: 0 holds the direct flush, 1 the journalled one.
            written[journalled] = FileBytes(Path());
        }
        // One block, four blocks and one block make six after the header.
        ASSERT_EQ(written[0].size(), 512u + 6 * 512) << "encrypted " << encrypted;
        EXPECT_TRUE(written[1] == written[0]) << "encrypted " << encrypted;
    }
}

TEST_F(BlobFileTest, BlockSizeOutsideTheTableLimitsIsRefused) {
    Created()->CloseFile();
    // 18 would leave no room for data after the block header; 63 and 65537 lie one outside the
    // limits of 64 and 65536. The file itself is sound, so the refusal comes from the table's
    // block size alone.
    for (int32_t size : {18, 63, 65537}) {
        table.BlockSize = size;
        auto file = NewFile();
        EXPECT_EQ(RaisedCode([&] { file->OpenFile(); }), VELQOR_HEADERCORRUPT) << size;
    }
}

} // namespace
} // namespace velqor
