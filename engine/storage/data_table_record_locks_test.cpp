// Many record locks on scattered records, every other one, between real
// processes: each held one is refused to another process, each record
// between them stays free, the whole-table lock is refused while any is
// held, and every one of them goes at the end of the transaction, at an
// unlock, at a close or when the holding process ends. On a table opened
// exclusively no other process gets in at all, and under a whole-table lock
// that the transaction keeps no other process gets any record: there the
// locks cost no more than the process's own list, and the ones that outlive
// the transaction keep their records locked as the table lock goes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "engine/storage/data_directory.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;

enum class TEnd { Commit, Rollback, Unlock, Close, Outlive };

class ScatteredRecordLocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        world->Create("T07_ABAS");
    }

    // Records 2, 4, ... 2 x Count; the time taken in milliseconds.
    static double LockEveryOther(TDataTable& Table, int32_t Count, bool InTransaction) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t n = 1; n <= Count; ++n) {
            Table.LockRecord(2 * n);
            // A change gives its lock back to the transaction, which keeps
            // it to the end.
            if (InTransaction) Table.UnlockRecord(2 * n);
        }
        Table.ReadUnlockTable();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d scattered record locks: %.1f ms\n", Count, ms);
        return ms;
    }

    // In another process: how many of its tries go otherwise than held
    // records 2, 4, ... 2 x Count require (sampled at both ends and the
    // middle, with the free records beside them, and the whole-table lock).
    int WrongWhileHeld(int32_t Count) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            int wrong = 0;
            for (int32_t n : {1, Count / 2, Count}) {
                if (n < 1) continue;
                if (CodeOf([&] { theirs.LockRecord(2 * n); }) != VELQOR_RECLOCKFAILED) ++wrong;
                if (CodeOf([&] { theirs.LockRecord(2 * n + 1); }) != 0) ++wrong;
                theirs.ReadUnlockTable();
                if (theirs.RecordIsLocked(2 * n + 1)) theirs.UnlockRecord(2 * n + 1);
            }
            if (CodeOf([&] { theirs.LockTable(); }) != VELQOR_LOCKED) ++wrong;
            return wrong;
        });
    }

    // In another process: how many of records 1 .. 2 x Count + 1 it cannot
    // lock.
    int RefusedAfterwards(int32_t Count) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            int refused = 0;
            for (int32_t n = 1; n <= 2 * Count + 1; ++n) {
                if (CodeOf([&] { theirs.LockRecord(n); }) != 0) {
                    ++refused;
                    continue;
                }
                theirs.UnlockRecord(n);
            }
            return refused < 255 ? refused : 255;
        });
    }

    // In another process, with strict change detection or without: how many
    // of opening the table, locking held record 2 x Count, locking the
    // whole table go otherwise than refused.
    int AdmittedWhileOpenExclusively(int32_t Count) {
        return InChildProcess([&] {
            int admitted = 0;
            for (bool strict : {false, true}) {
                TableWorld other(folder.Path());
                other.session.SetStrictChangeDetection(strict);
                TDataTable* theirs = nullptr;
                if (CodeOf([&] { theirs = &other.Open("T07_ABAS"); }) == 0) ++admitted;
                if (theirs == nullptr) continue;
                if (CodeOf([&] { theirs->LockRecord(2 * Count); }) == 0) ++admitted;
                if (CodeOf([&] { theirs->LockTable(); }) == 0) ++admitted;
            }
            return admitted;
        });
    }

    // In another process, with strict change detection or without: how many
    // of its tries go otherwise than a whole-table lock held elsewhere
    // requires (held records 2, 4, ... 2 x Count sampled, free ones beside
    // them, and its own whole-table lock).
    int WrongUnderTableLock(int32_t Count) {
        return InChildProcess([&] {
            int wrong = 0;
            for (bool strict : {false, true}) {
                TableWorld other(folder.Path());
                other.session.SetStrictChangeDetection(strict);
                TDataTable& theirs = other.Open("T07_ABAS");
                for (int32_t n : {1, Count / 2, Count}) {
                    if (n < 1) continue;
                    for (int32_t record : {2 * n, 2 * n + 1})
                        if (CodeOf([&] { theirs.LockRecord(record); }) != VELQOR_RECLOCKFAILED) ++wrong;
                    theirs.ReadUnlockTable();
                }
                if (CodeOf([&] { theirs.LockTable(); }) != VELQOR_LOCKED) ++wrong;
                other.Close(theirs);
            }
            return wrong;
        });
    }

    // In another process: 0 when it takes the whole-table lock, which no
    // record lock of anyone's may overlap.
    int TableLockRefused() {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            if (CodeOf([&] { theirs.LockTable(); }) != 0) return 1;
            theirs.UnlockTable();
            return 0;
        });
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(ScatteredRecordLocksTest, EachIsRefusedElsewhereUntilItsHolderLetsGoOfThemAll) {
    const int32_t count = testing::RandomCaseCount("VELQOR_SCATTERED_LOCKS", 400);
    const struct {
        const char* name;
        TEnd end;
    } cases[] = {
        {"commit", TEnd::Commit},
        {"rollback", TEnd::Rollback},
        {"unlock", TEnd::Unlock},
        {"close", TEnd::Close},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDataTable& table = world->Open("T07_ABAS");
        const bool inTransaction = c.end == TEnd::Commit || c.end == TEnd::Rollback;
        if (inTransaction) world->directory->StartTransaction(false, {"T07_ABAS"});
        LockEveryOther(table, count, inTransaction);
        EXPECT_EQ(WrongWhileHeld(count), 0);
        const auto start = std::chrono::steady_clock::now();
        switch (c.end) {
        case TEnd::Commit:
            world->directory->CommitTransaction(false, true, false);
            break;
        case TEnd::Rollback:
            world->directory->RollbackTransaction(false);
            break;
        case TEnd::Unlock:
            for (int32_t n = 1; n <= count; ++n)
                table.UnlockRecord(2 * n);
            break;
        case TEnd::Close:
            world->Close(table);
            break;
        case TEnd::Outlive:
            break;
        }
        std::printf(
            "%s: %.1f ms\n", c.name,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (c.end != TEnd::Close) {
            EXPECT_FALSE(table.RecordIsLocked(2));
            world->Close(table);
        }
        EXPECT_EQ(RefusedAfterwards(count), 0);
    }
}

TEST_F(ScatteredRecordLocksTest, OnAnExclusiveTableTheyAreCheapAndEveryOneGoesAtTheEnd) {
    const int32_t count = testing::RandomCaseCount("VELQOR_EXCLUSIVE_SCATTERED_LOCKS", 40000);
    for (TEnd end : {TEnd::Commit, TEnd::Rollback, TEnd::Close}) {
        SCOPED_TRACE(static_cast<int>(end));
        TDataTable& table = world->Open("T07_ABAS", true);
        const bool inTransaction = end != TEnd::Close;
        if (inTransaction) world->directory->StartTransaction(false, {"T07_ABAS"});
        // Well under a second in a release build; sanitizers are slower.
        EXPECT_LT(LockEveryOther(table, count, inTransaction), 10000.0);
        EXPECT_EQ(AdmittedWhileOpenExclusively(count), 0);
        if (end == TEnd::Commit) world->directory->CommitTransaction(false, true, false);
        if (end == TEnd::Rollback) world->directory->RollbackTransaction(false);
        if (inTransaction) {
            // The whole-table lock covers every record's byte: the process's
            // own list refuses it while any one of them is left.
            for (int32_t n = 1; n <= count; ++n)
                ASSERT_FALSE(table.RecordIsLocked(2 * n)) << 2 * n;
            EXPECT_EQ(CodeOf([&] { table.LockTable(); }), 0);
            table.UnlockTable();
            EXPECT_EQ(CodeOf([&] { table.LockRecord(2 * count); }), 0);
            table.UnlockRecord(2 * count);
        }
        world->Close(table);
        EXPECT_EQ(RefusedAfterwards(3), 0);
    }
}

TEST_F(ScatteredRecordLocksTest, UnderATableLockTheTransactionKeepsTheyAreCheapAndNoneIsLost) {
    const int32_t count = testing::RandomCaseCount("VELQOR_TABLE_LOCK_SCATTERED_LOCKS", 40000);
    for (TEnd end : {TEnd::Commit, TEnd::Rollback, TEnd::Outlive}) {
        SCOPED_TRACE(static_cast<int>(end));
        TDataTable& table = world->Open("T07_ABAS");
        world->directory->StartTransaction(false, {"T07_ABAS"});
        table.LockTable();
        table.UnlockTable(); // the transaction keeps it to its end
        const bool changes = end != TEnd::Outlive;
        // Well under a second in a release build; sanitizers are slower.
        EXPECT_LT(LockEveryOther(table, count, changes), 10000.0);
        EXPECT_EQ(CodeOf([&] { table.LockRecord(2); }), changes ? 0 : VELQOR_RECLOCKFAILED);
        if (changes) table.UnlockRecord(2);
        EXPECT_EQ(WrongUnderTableLock(count), 0);

        const auto start = std::chrono::steady_clock::now();
        if (end == TEnd::Rollback)
            world->directory->RollbackTransaction(false);
        else
            world->directory->CommitTransaction(false, true, false);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("end of the transaction: %.1f ms\n", ms);
        EXPECT_LT(ms, 10000.0);
        if (end == TEnd::Outlive) {
            // Each kept lock outlives the table lock; the records between
            // are free, to this process's other objects as to others.
            for (int32_t n = 1; n <= count; ++n)
                ASSERT_TRUE(table.RecordIsLocked(2 * n)) << 2 * n;
            EXPECT_EQ(WrongWhileHeld(count), 0);
            EXPECT_EQ(CodeOf([&] { table.UnlockRecord(2 * count); }), 0);
            table.UnlockAll(false);
        }
        for (int32_t n = 1; n <= count; ++n)
            ASSERT_FALSE(table.RecordIsLocked(2 * n)) << 2 * n;
        // The whole-table lock overlaps every record's byte: taken here, the
        // process's own list holds none of them; taken in another process,
        // neither does the operating system.
        EXPECT_EQ(CodeOf([&] { table.LockTable(); }), 0);
        table.UnlockTable();
        EXPECT_EQ(TableLockRefused(), 0);
        world->Close(table);
    }
}

TEST_F(ScatteredRecordLocksTest, AllGoWhenTheHoldingProcessEnds) {
    const int32_t count = testing::RandomCaseCount("VELQOR_SCATTERED_LOCKS", 400);
    {
        testing::TChildHolding holder([&] {
            // Never closed: the child ends holding them.
            auto* other = new TableWorld(folder.Path());
            TDataTable& theirs = other->Open("T07_ABAS");
            other->directory->StartTransaction(false, {"T07_ABAS"});
            LockEveryOther(theirs, count, true);
        });
        ASSERT_TRUE(holder.Holding());
        TDataTable& table = world->Open("T07_ABAS");
        EXPECT_EQ(CodeOf([&] { table.LockRecord(2 * count); }), VELQOR_RECLOCKFAILED);
        world->Close(table);
    }
    EXPECT_EQ(RefusedAfterwards(count), 0);
}

} // namespace
} // namespace velqor
