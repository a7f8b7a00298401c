// The count of journals kept in the lock file: its record, and the journal
// operations that keep it as journals are made, removed and set aside.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/journal_count.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/lock_file_format.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/os_errors.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TempFolder;

TEST(JournalCountRecord, ReadsBackWhatWasWrittenAndNothingElse) {
    for (const int64_t count : {0, 1, 7, 65536, INT32_MAX}) {
        const std::vector<uint8_t> record = EncodeJournalCount(count);
        EXPECT_EQ(DecodeJournalCount(record.data(), record.size()), count);
    }
    // A file that ends before the record holds no count yet: none.
    EXPECT_EQ(DecodeJournalCount(nullptr, 0), 0);

    const std::vector<uint8_t> good = EncodeJournalCount(5);
    const auto damaged = [&](size_t At, uint8_t Value) {
        std::vector<uint8_t> bytes = good;
        bytes[At] = Value;
        return bytes;
    };
    const std::vector<std::vector<uint8_t>> unknown = {
        EncodeJournalCount(-1),                                // marked unknown
        std::vector<uint8_t>(16, 0),                           // zeros
        damaged(4, 6),                                         // count torn from its complement
        damaged(9, 0),                                         // complement torn
        damaged(0, 'X'),                                       // not the record
        damaged(15, 1),                                        // tail not zero
        std::vector<uint8_t>(good.begin(), good.begin() + 12), // cut short
    };
    for (size_t i = 0; i < unknown.size(); ++i)
        EXPECT_EQ(DecodeJournalCount(unknown[i].data(), unknown[i].size()), -1) << "case " << i;
}

// The generation's record has the count's form under its own mark, and the
// two are never taken for each other.
TEST(JournalCountRecord, TheGenerationReadsBackAndIsNeverTakenForTheCount) {
    for (const int64_t generation : {int64_t{0}, int64_t{1}, int64_t{INT32_MAX} + 1, int64_t{UINT32_MAX}}) {
        const std::vector<uint8_t> record = EncodeJournalGeneration(generation);
        EXPECT_EQ(DecodeJournalGeneration(record.data(), record.size()), generation);
        EXPECT_EQ(DecodeJournalCount(record.data(), record.size()), -1);
    }
    EXPECT_EQ(DecodeJournalGeneration(nullptr, 0), 0);
    const std::vector<uint8_t> count = EncodeJournalCount(5);
    EXPECT_EQ(DecodeJournalGeneration(count.data(), count.size()), -1);
    std::vector<uint8_t> torn = EncodeJournalGeneration(5);
    torn[5] = 1;
    EXPECT_EQ(DecodeJournalGeneration(torn.data(), torn.size()), -1);
}

// A count in memory whose lock can be refused.
class TMemoryCount : public IJournalCount {
  public:
    bool LockJournalCount() override {
        if (!LockGranted) return false;
        EXPECT_FALSE(Locked);
        Locked = true;
        return true;
    }
    void UnlockJournalCount() override {
        EXPECT_TRUE(Locked);
        Locked = false;
    }
    int64_t ReadJournalCount() override {
        EXPECT_TRUE(Locked);
        return Count;
    }
    bool WriteJournalCount(int64_t Value) override {
        EXPECT_TRUE(Locked);
        Count = Value;
        return true;
    }
    void ForgetJournalCount() override { Count = -1; }
    int64_t ReadJournalGeneration() override {
        EXPECT_TRUE(Locked);
        return Generation;
    }
    bool WriteJournalGeneration(int64_t Value) override {
        EXPECT_TRUE(Locked);
        if (!GenerationWritable) return false;
        Generation = Value;
        return true;
    }

    bool LockGranted = true;
    bool Locked = false;
    int64_t Count = 0;
    int64_t Generation = 0;
    bool GenerationWritable = true;
};

TEST(CountedJournalIO, MakingRemovingAndSettingAsideJournalsMovesTheCountOtherFilesDoNot) {
    TempFolder folder;
    TMemoryCount count;
    TCountedJournalIO io(OSJournalIO(), &count);
    std::string name;
    const TFileHandle journal = CreateJournalFile(io, folder.Path(), name);
    ASSERT_NE(journal, kInvalidFileHandle);
    EXPECT_EQ(count.Count, 1);
    // Taken names are refused with EEXIST, which the caller reads to try the
    // next one, and leave the count as it was.
    EXPECT_EQ(io.CreateJournal(name), kInvalidFileHandle);
    EXPECT_EQ(LastOSError(), EEXIST);
    EXPECT_EQ(count.Count, 1);

    const std::string other = folder / "T07_ABAS.dat";
    const TFileHandle table = io.CreateJournal(other);
    ASSERT_NE(table, kInvalidFileHandle);
    io.Close(table);
    EXPECT_TRUE(io.Rename(other, folder / "T07_ABAS.old"));
    EXPECT_TRUE(io.Delete(folder / "T07_ABAS.old"));
    EXPECT_EQ(count.Count, 1) << "a file that is no journal moved the count";
    EXPECT_TRUE(io.Rename(name, name + kSetAsideSuffix));
    EXPECT_EQ(count.Count, 0);
    EXPECT_TRUE(io.Rename(name + kSetAsideSuffix, name));
    EXPECT_EQ(count.Count, 1);
    EXPECT_TRUE(io.Delete(name));
    EXPECT_FALSE(io.Delete(name));
    EXPECT_EQ(LastOSError(), ENOENT);
    EXPECT_EQ(count.Count, 0) << "a journal that was gone already was counted off twice";
    io.Close(journal);
    EXPECT_FALSE(count.Locked);
}

TEST(CountedJournalIO, AJournalMadeWithoutTheCountsLockIsMadeAndTheCountForgotten) {
    TempFolder folder;
    TMemoryCount count;
    count.Count = 3;
    count.LockGranted = false;
    TCountedJournalIO io(OSJournalIO(), &count);
    std::string name;
    const TFileHandle journal = CreateJournalFile(io, folder.Path(), name);
    ASSERT_NE(journal, kInvalidFileHandle);
    EXPECT_EQ(count.Count, -1);
    io.Close(journal);

    // Removing one without the lock leaves the count too high, never low.
    count.Count = 3;
    EXPECT_TRUE(io.Delete(name));
    EXPECT_EQ(count.Count, 3);
}

// A keeper of journals trusts the count while the generation stays: every
// removal of another writer's journal raises it, the writer's own removals
// and every other step leave it.
TEST(CountedJournalIO, RemovingAnotherWritersJournalRaisesTheGenerationOwnRemovalsDoNot) {
    TempFolder folder;
    TMemoryCount count;
    TCountedJournalIO io(OSJournalIO(), &count);
    std::vector<std::string> names(4);
    for (std::string& name : names) {
        const TFileHandle journal = CreateJournalFile(io, folder.Path(), name);
        ASSERT_NE(journal, kInvalidFileHandle);
        io.Close(journal);
    }
    EXPECT_TRUE(io.Delete(names[0]));
    EXPECT_EQ(count.Generation, 0) << "the writer's own removal";
    io.SetRemovingOthers(true);
    EXPECT_TRUE(io.Delete(names[1]));
    EXPECT_EQ(count.Generation, 1);
    EXPECT_FALSE(io.Delete(names[1]));
    EXPECT_EQ(count.Generation, 1) << "nothing removed";
    EXPECT_TRUE(io.Rename(names[2], names[2] + kSetAsideSuffix));
    EXPECT_EQ(count.Generation, 2);
    EXPECT_EQ(count.Count, 1);

    // An unknown generation starts anew; one that cannot be written leaves
    // the count unknown rather than trusted.
    count.Generation = -1;
    std::string made;
    io.Close(CreateJournalFile(io, folder.Path(), made));
    EXPECT_EQ(count.Generation, -1) << "a journal made";
    EXPECT_TRUE(io.Delete(made));
    EXPECT_GE(count.Generation, 0);
    EXPECT_EQ(count.Count, 1);
    count.GenerationWritable = false;
    EXPECT_TRUE(io.Delete(names[3]));
    EXPECT_EQ(count.Count, -1);
    EXPECT_FALSE(count.Locked);
}

// A recount that finds fewer journals than counted (removed without the
// count's lock) raises the generation; one that agrees leaves it.
TEST(CountedJournalIO, ARecountThatChangesTheCountRaisesTheGeneration) {
    TempFolder folder;
    TMemoryCount count;
    const TFileHandle handle = OSJournalIO().CreateJournal(folder / "velqor.1.1.jnl");
    ASSERT_NE(handle, kInvalidFileHandle);
    OSJournalIO().Close(handle);
    count.Count = 2;
    RecountJournals(count, OSJournalIO(), folder.Path());
    EXPECT_EQ(count.Count, 1);
    EXPECT_EQ(count.Generation, 1);
    RecountJournals(count, OSJournalIO(), folder.Path());
    EXPECT_EQ(count.Generation, 1);
}

TEST(CountedJournalIO, ARecountFindsNamedAndHiddenJournalsAndOnlyThem) {
    TempFolder folder;
    TMemoryCount count;
    count.Count = 9;
    for (const char* name : {"velqor.1.1.jnl", ".velqor.2.5.jnl", "velqor.1.2.jnl.damaged",
                             "velqor.1.3.0.tmp", "T07_ABAS.dat"}) {
        const TFileHandle handle = OSJournalIO().CreateJournal(folder / name);
        ASSERT_NE(handle, kInvalidFileHandle) << name;
        OSJournalIO().Close(handle);
    }
    RecountJournals(count, OSJournalIO(), folder.Path());
    EXPECT_EQ(count.Count, 2);
    count.LockGranted = false;
    count.Count = 9;
    RecountJournals(count, OSJournalIO(), folder.Path());
    EXPECT_EQ(count.Count, 9) << "counted without the lock";
}

} // namespace
} // namespace velqor
