// Commits of two tables killed at every write, then opened again: each
// table holds all of the commit or none of it, both agree, and the headers
// pass their checks. A commit that fails before its journal is whole leaves
// the transaction open with nothing written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/storage/data_directory.h"
#include "engine/storage/redo_journal.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;
using testing_files::kCrashExit;
using testing_files::TCrashPointJournalIO;
using testing_files::TFailingJournalIO;

constexpr int32_t kOldRecords = 2;

// Two tables with two records each, written.
void MakeTables(const std::string& Folder) {
    TableWorld world(Folder);
    for (const char* name : {"T07_ABAS", "T09_OLEO"}) {
        testing::CreateWithRecords(world, name, kOldRecords);
    }
}

// The commit under test: Abas records into one table and Oleo into the
// other, in one restricted transaction.
struct TCommitShape {
    int32_t Abas = 3;
    int32_t Oleo = 4;
    bool Forced = false;
};

void CommitBoth(TableWorld& World, const TCommitShape& Shape) {
    TDataTable& abas = World.Open("T07_ABAS");
    TDataTable& oleo = World.Open("T09_OLEO");
    World.directory->StartTransaction(false, {"T07_ABAS", "T09_OLEO"});
    for (int32_t i = 0; i < Shape.Abas; ++i)
        AppendRecord(abas, 10 + i);
    for (int32_t i = 0; i < Shape.Oleo; ++i)
        AppendRecord(oleo, 100 + i);
    World.directory->CommitTransaction(Shape.Forced, true, false);
}

// Whether a journal in Folder holds something (a fresh one, made ahead,
// holds nothing).
bool HasJournal(const std::string& Folder) {
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        if (entry.path().extension() == ".jnl" && entry.file_size() > 0) return true;
    return false;
}

int CrashRuns() {
    const char* runs = std::getenv("VELQOR_CRASH_RUNS");
    return runs != nullptr ? std::max(1, std::atoi(runs)) : 1;
}

// Kills the commit of shape after its k-th write for every k until one
// finishes (torn: the k-th write puts down half of its bytes); each time the
// tables hold all of it or none of it once opened again.
void KillAtEveryWrite(const TCommitShape& Shape, bool Torn) {
    bool completed = false;
    for (int k = 1; !completed && k < 200; ++k) {
        TempFolder folder;
        MakeTables(folder.Path());
        // A reader that has the table open before the writer dies.
        TableWorld reader(folder.Path(), "Leitor");
        TDataTable& seen = reader.Open("T07_ABAS");
        const int status = InChildProcess([&] {
            TableWorld writer(folder.Path());
            TCrashPointJournalIO io(k);
            io.Torn = Torn;
            writer.directory->SetJournalIO(&io);
            CommitBoth(writer, Shape);
            return 0;
        });
        ASSERT_TRUE(status == 0 || status == kCrashExit) << "k=" << k << " status " << status;
        completed = status == 0;

        // Whoever looks next finishes or discards what the writer left.
        seen.ReadLockTable();
        const int32_t readerCount = seen.RecordCount();
        seen.ReadUnlockTable();
        TableWorld after(folder.Path(), "Depois");
        const int32_t abas = after.Open("T07_ABAS").RecordCount();
        const int32_t oleo = after.Open("T09_OLEO").RecordCount();
        const bool none = abas == kOldRecords && oleo == kOldRecords;
        const bool all = abas == kOldRecords + Shape.Abas && oleo == kOldRecords + Shape.Oleo;
        EXPECT_TRUE(none || all) << "k=" << k << ": " << abas << " and " << oleo;
        EXPECT_TRUE(readerCount == kOldRecords || readerCount == abas) << "k=" << k;
        EXPECT_FALSE(HasJournal(folder.Path())) << "k=" << k;
        if (completed) {
            EXPECT_TRUE(all);
        }
        // The reader catches up with what the recovery wrote.
        seen.ReadLockTable();
        EXPECT_EQ(seen.RecordCount(), abas) << "k=" << k;
        seen.ReadUnlockTable();
    }
    EXPECT_TRUE(completed);
}

TEST(CommitCrash, AKilledCommitLeavesBothTablesWholeOrUntouched) {
    for (int run = 0; run < CrashRuns(); ++run) {
        // Each run another shape: other counts of blocks per file, forced or
        // not, so that the writes fall differently.
        KillAtEveryWrite({1 + run % 5, 1 + (run * 3) % 7, run % 2 == 1}, false);
    }
}

// A commit of a few hundred records: its journal gathers record slots and
// index pages from many cached blocks into each write, and a torn write
// stops inside one of them.
TEST(CommitCrash, AKilledCommitOfManyBlocksLeavesBothTablesWholeOrUntouched) {
    for (const bool forced : {false, true})
        for (const bool torn : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "forced " << forced << " torn " << torn);
            KillAtEveryWrite({300, 170, forced}, torn);
        }
}

TEST(CommitCrash, AWriterThatDiedBeforeWritingInPlaceIsFinishedBeforeTheNextChange) {
    TempFolder folder;
    MakeTables(folder.Path());
    // This process has the table open, with its headers read, before the
    // other writer starts.
    TableWorld world(folder.Path());
    TDataTable& abas = world.Open("T07_ABAS");
    const int status = InChildProcess([&] {
        TableWorld writer(folder.Path(), "Outro");
        // The journal is one write: the writer dies with it whole and
        // nothing written in place but the stamp.
        TCrashPointJournalIO io(1);
        writer.directory->SetJournalIO(&io);
        TDataTable& theirs = writer.Open("T07_ABAS");
        theirs.WriteLockTable();
        AppendRecord(theirs, 50);
        theirs.FlushBuffers(false, false, false, false, false);
        return 0;
    });
    ASSERT_EQ(status, kCrashExit);
    const std::vector<std::string> left = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(left.size(), 1u);
    // Taking the write lock finds the changed stamp: the dead writer's
    // commit is finished before this change builds on the table.
    abas.WriteLockTable();
    EXPECT_EQ(abas.RecordCount(), kOldRecords + 1);
    AppendRecord(abas, 60);
    abas.FlushBuffers(false, false, false, false, false);
    abas.WriteUnlockTable();
    // The dead writer's journal is gone (the one of this commit without
    // force stays until its files are synced).
    EXPECT_FALSE(std::filesystem::exists(left[0]));
    TableWorld after(folder.Path(), "Depois");
    TDataTable& seen = after.Open("T07_ABAS");
    EXPECT_EQ(seen.RecordCount(), kOldRecords + 2);
    std::vector<int32_t> ids;
    for (int32_t n = 1; n <= kOldRecords + 2; ++n) {
        TBuffer* buffer = nullptr;
        ASSERT_TRUE(seen.GetRecord(nullptr, n, false, 0, buffer));
        ids.push_back(static_cast<TRecord*>(buffer)->ID());
        seen.PutRecord(buffer);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 50, 60}));
}

TEST(CommitCrash, ACommitThatCannotWriteItsJournalStaysOpenWithNothingWritten) {
    TempFolder folder;
    MakeTables(folder.Path());
    TableWorld world(folder.Path());
    TDataTable& abas = world.Open("T07_ABAS");
    TDataTable& oleo = world.Open("T09_OLEO");
    const auto dataSize = std::filesystem::file_size(folder / "T07_ABAS.dat");
    world.directory->StartTransaction(false, {"T07_ABAS", "T09_OLEO"});
    AppendRecord(abas, 10);
    AppendRecord(oleo, 20);
    TFailingJournalIO full(1);
    world.directory->SetJournalIO(&full);
    EXPECT_EQ(CodeOf([&] { world.directory->CommitTransaction(false, true, false); }), VELQOR_WRITEERR);
    EXPECT_TRUE(world.directory->InTransaction());
    EXPECT_TRUE(abas.InTransaction());
    EXPECT_TRUE(oleo.InTransaction());
    EXPECT_EQ(std::filesystem::file_size(folder / "T07_ABAS.dat"), dataSize);
    EXPECT_FALSE(HasJournal(folder.Path()));
    // Nothing was lost: the commit goes through once the disk takes it.
    world.directory->SetJournalIO(nullptr);
    world.directory->CommitTransaction(false, true, false);
    EXPECT_FALSE(world.directory->InTransaction());
    TableWorld other(folder.Path(), "Outro");
    EXPECT_EQ(other.Open("T07_ABAS").RecordCount(), kOldRecords + 1);
    EXPECT_EQ(other.Open("T09_OLEO").RecordCount(), kOldRecords + 1);
}

TEST(CommitCrash, AFailureAfterTheJournalIsWholeLosesNothing) {
    TempFolder folder;
    MakeTables(folder.Path());
    {
        TableWorld world(folder.Path());
        TDataTable& abas = world.Open("T07_ABAS");
        world.directory->StartTransaction(false, {"T07_ABAS"});
        AppendRecord(abas, 10);
        // The journal is one write; the writes in place fail.
        TFailingJournalIO full(2);
        world.directory->SetJournalIO(&full);
        EXPECT_EQ(CodeOf([&] { world.directory->CommitTransaction(false, true, false); }), VELQOR_WRITEERR);
        EXPECT_FALSE(world.directory->InTransaction());
        EXPECT_TRUE(HasJournal(folder.Path()));
        world.directory->SetJournalIO(nullptr);
    }
    TableWorld other(folder.Path(), "Outro");
    EXPECT_EQ(other.Open("T07_ABAS").RecordCount(), kOldRecords + 1);
    EXPECT_FALSE(HasJournal(folder.Path()));
}

} // namespace
} // namespace velqor
