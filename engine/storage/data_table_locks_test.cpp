// Table and database locks as other processes and other database objects of
// the same process see them.

#include "engine/storage/data_table_locks.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/data_directory_locks.h"
#include "engine/storage/test_lock_folder.h"

namespace velqor {
namespace {

using testing::InChild;
using testing::LockFolderTest;
using testing::Outcome;
using testing::Short;

// The fixture plays one side of each conflict with the lock object it opens in SetUp. The other
// side is either a child process or a second object from OpenLocks in this process, and both name
// the same tables in the same folder.
class TableLocks : public LockFolderTest {
  protected:
    void SetUp() override {
        LockFolderTest::SetUp();
        MakeTables({"A", "B"});
        locks = OpenLocks();
    }

    // In another process: the outcome of fn on that process's entry of A.
    int OtherProcess(const std::function<void(TDataDirectoryLocks&, TDataTableLocks&)>& fn) {
        // The child opens lock objects of its own. AddDataTable runs inside Outcome too, so a
        // failure there also shows in the result. Many callers pass an fn that never unlocks: what
        // it took goes when own is destroyed and the child ends, so one call does not disturb the
        // next.
        return InChild([&] {
            auto own = OpenLocks();
            return Outcome([&] { fn(*own, own->AddDataTable("A")); });
        });
    }

    // Entries are reached by index here, in the order SetUp gave to MakeTables: 0 is A, 1 is B.
    // Changing that list changes what these two return.
    TDataTableLocks& A() { return locks->DataTableLocks(0); }
    TDataTableLocks& B() { return locks->DataTableLocks(1); }

    std::unique_ptr<TDataDirectoryLocks> locks;
};

TLockStates States(std::initializer_list<TLockState> list) {
    TLockStates states;
    for (TLockState s : list)
        states.Include(s);
    return states;
}

// A refused lock raises, so a false result is no failure: it says the call found the entry already
// holding something that made the step unnecessary. Each result is checked together with
// LockStates to tell these cases apart.
TEST_F(TableLocks, StatesMakeEveryCallIdempotent) {
    EXPECT_TRUE(A().ReadLock());
    EXPECT_FALSE(A().ReadLock());
    EXPECT_EQ(A().LockStates(), States({lsReadLocked}));
    A().ReadUnlock();
    A().ReadUnlock();
    EXPECT_TRUE(A().LockStates().Empty());

    // A write outside a transaction takes the transaction byte with it.
    EXPECT_TRUE(A().WriteLock(true));
    EXPECT_EQ(A().LockStates(), States({lsWriteLocked, lsTransLocked}));
    EXPECT_FALSE(A().WriteLock(true));
    // The write lock already covers reading, so lsReadLocked is not added to the states. That is
    // why the ReadUnlock after it has nothing to release.
    EXPECT_FALSE(A().ReadLock());
    A().ReadUnlock(); // holds no read lock: nothing happens
    EXPECT_EQ(A().LockStates(), States({lsWriteLocked, lsTransLocked}));
    A().WriteUnlock(true);
    EXPECT_TRUE(A().LockStates().Empty());

    // Inside a restricted transaction the byte stays across writes.
    EXPECT_TRUE(A().TransLock());
    EXPECT_FALSE(A().TransLock());
    EXPECT_FALSE(A().ReadLock());
    EXPECT_FALSE(A().WriteLock(true)); // the byte was held already
    // The argument decides whether the transaction byte goes with the write lock: false leaves
    // lsTransLocked in place, while the WriteUnlock(true) further down empties the set.
    A().WriteUnlock(false);
    EXPECT_EQ(A().LockStates(), States({lsTransLocked}));
    EXPECT_FALSE(A().WriteLock(false));
    A().WriteUnlock(true);
    EXPECT_EQ(A().LockStates(), States({}));
    // Nothing is held any more at this point; the call only has to return without raising.
    A().TransUnlock();
}

TEST_F(TableLocks, ReadLocksOfTwoProcessesCoexist) {
    ASSERT_TRUE(A().ReadLock());
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) {
                  // Outcome sees only whether fn raised, so a false result has to be turned into
                  // an exception to reach the parent.
                  if (!a.ReadLock()) throw std::logic_error("no read lock");
                  a.ReadUnlock();
              }),
              0);
    A().ReadUnlock();
}

TEST_F(TableLocks, AWriteLockWaitsForEveryReaderOfOtherProcesses) {
    ASSERT_TRUE(A().ReadLock());
    // Refused after the quick retries, and the transaction byte the call
    // took is given back: another object of that process can take it.
    EXPECT_EQ(InChild([&] {
                  auto own = OpenLocks();
                  TDataTableLocks& a = own->AddDataTable("A");
                  // The child's result tells which step went wrong: 1 when the write was not
                  // refused with the expected code, 2 when the refused call left a state behind,
                  // otherwise the outcome of the last TransLock, where 0 is wanted.
                  if (Outcome([&] { a.WriteLock(true); }) != Short(VELQOR_WRITELOCK)) return 1;
                  if (!a.LockStates().Empty()) return 2;
                  // A second object is needed to test the byte itself. Asking through a again
                  // could be answered from the states of that entry alone.
                  auto second = OpenLocks();
                  return Outcome([&] { second->AddDataTable("A").TransLock(); });
              }),
              0);

    // Another table is not in the way, nor is the reader once gone.
    EXPECT_EQ(OtherProcess(
                  [](TDataDirectoryLocks& own, TDataTableLocks&) { own.AddDataTable("B").WriteLock(true); }),
              0);
    A().ReadUnlock();
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.WriteLock(true); }), 0);

    // And a writer keeps readers out.
    ASSERT_EQ(Outcome([&] { A().WriteLock(false); }), 0);
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.ReadLock(); }),
              Short(VELQOR_READLOCK));
    A().WriteUnlock(false);
}

TEST_F(TableLocks, TransactionBytesSerialiseWriters) {
    // A restricted transaction on A in this process.
    ASSERT_TRUE(A().TransLock());
    // Taking and releasing the write lock first shows that the byte survives a write, and leaves
    // only the byte held. The reader in the table below gets in for that reason.
    ASSERT_FALSE(A().WriteLock(false));
    A().WriteUnlock(false);
    EXPECT_EQ(A().LockStates(), States({lsTransLocked}));

    const struct {
        const char* what;
        std::function<void(TDataDirectoryLocks&, TDataTableLocks&)> fn;
        // The expected code follows the call that was refused, not the byte in its way: A's
        // transaction byte gives VELQOR_TRANSLOCK to TransLock but VELQOR_WRITELOCK to
        // WriteLock(true).
        int outcome;
    } cases[] = {
        {"a restricted transaction", [](TDataDirectoryLocks&, TDataTableLocks& a) { a.TransLock(); },
         Short(VELQOR_TRANSLOCK)},
        {"a write outside transactions", [](TDataDirectoryLocks&, TDataTableLocks& a) { a.WriteLock(true); },
         Short(VELQOR_WRITELOCK)},
        {"a full transaction", [](TDataDirectoryLocks& d, TDataTableLocks&) { d.TransLockDataDirectory(); },
         Short(VELQOR_TRANSLOCK)},
        {"a reader", [](TDataDirectoryLocks&, TDataTableLocks& a) { a.ReadLock(); }, 0},
        {"a write inside its own transaction on another table",
         [](TDataDirectoryLocks& d, TDataTableLocks&) {
             // Each table has a transaction byte of its own, so a restricted transaction on B runs
             // beside the one on A. The full transaction above needs A's byte as well and is
             // refused.
             TDataTableLocks& b = d.AddDataTable("B");
             b.TransLock();
             b.WriteLock(true);
         },
         0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OtherProcess(c.fn), c.outcome) << c.what;

    A().TransUnlock();
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.WriteLock(true); }), 0);

    // A full transaction holds every table's byte, and its commit every
    // table's range.
    locks->TransLockDataDirectory();
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.WriteLock(true); }),
              Short(VELQOR_WRITELOCK));
    // Until the commit takes the write ranges, a full transaction stops writers only; after
    // TransWriteLockDataDirectory the same read is refused.
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.ReadLock(); }), 0);
    locks->TransWriteLockDataDirectory();
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.ReadLock(); }),
              Short(VELQOR_READLOCK));
    locks->TransWriteUnlockDataDirectory();
    locks->TransUnlockDataDirectory();
    EXPECT_EQ(OtherProcess([](TDataDirectoryLocks&, TDataTableLocks& a) { a.WriteLock(true); }), 0);
}

TEST_F(TableLocks, DatabaseWideLocksMarkEveryEntry) {
    locks->TransLockDataDirectory();
    // No lock call was made on this entry: the database-wide call sets the states of the entries
    // itself, and later clears them the same way.
    EXPECT_EQ(A().LockStates(), States({lsTransLocked}));
    // An entry that joins meanwhile is covered as well.
    TDataTableLocks& c = locks->AddDataTable("C");
    EXPECT_EQ(c.LockStates(), States({lsTransLocked}));
    locks->TransWriteLockDataDirectory();
    EXPECT_EQ(B().LockStates(), States({lsTransLocked, lsWriteLocked}));
    EXPECT_FALSE(B().ReadLock());
    locks->TransWriteUnlockDataDirectory();
    locks->TransUnlockDataDirectory();
    EXPECT_TRUE(A().LockStates().Empty());
    EXPECT_TRUE(c.LockStates().Empty());
}

// Classic POSIX record locks never conflict within one process, so locks of that kind alone could
// not produce the refusals expected here between two objects.
TEST_F(TableLocks, TwoDatabaseObjectsOfOneProcessExcludeEachOther) {
    auto other = OpenLocks();
    TDataTableLocks& otherA = other->AddDataTable("A");

    ASSERT_TRUE(A().ReadLock());
    EXPECT_TRUE(otherA.ReadLock()); // readers coexist
    otherA.ReadUnlock();
    EXPECT_EQ(Outcome([&] { otherA.WriteLock(true); }), Short(VELQOR_WRITELOCK));
    EXPECT_TRUE(otherA.LockStates().Empty());
    A().ReadUnlock();

    ASSERT_TRUE(A().WriteLock(true));
    EXPECT_EQ(Outcome([&] { otherA.ReadLock(); }), Short(VELQOR_READLOCK));
    EXPECT_EQ(Outcome([&] { otherA.TransLock(); }), Short(VELQOR_TRANSLOCK));
    EXPECT_EQ(Outcome([&] { other->TransLockDataDirectory(); }), Short(VELQOR_TRANSLOCK));
    // A refused database-wide lock reports the folder as the database name, whereas the refused
    // table lock further down reports the table name.
    EXPECT_EQ(engine.LastErrorDatabaseName(), folder.Path());
    A().WriteUnlock(true);

    other->TransLockDataDirectory();
    EXPECT_EQ(Outcome([&] { A().WriteLock(true); }), Short(VELQOR_WRITELOCK));
    EXPECT_EQ(engine.LastErrorTableName(), "A");
    other->TransUnlockDataDirectory();
    EXPECT_TRUE(A().WriteLock(true));
    A().WriteUnlock(true);
}

TEST_F(TableLocks, AnObjectThatGoesAwayGivesBackWhatItHeld) {
    {
        // This object's locker keeps the file open meanwhile.
        auto holder = OpenLocks();
        holder->AddDataTable("A").WriteLock(false);
        holder->AddDataTable("B").ReadLock();
        holder->TransLockDataDirectory();
    }
    // With no retries, a lock given back late shows up as a failure instead of being waited out.
    engine.SetWriteLockRetries(0);
    engine.SetTransLockRetries(0);
    locks->TransLockDataDirectory();
    locks->TransUnlockDataDirectory();
    // The full transaction has to be released before this. With the byte still held,
    // WriteLock(true) would return false, as in the idempotence test.
    EXPECT_TRUE(A().WriteLock(true));
    EXPECT_TRUE(B().WriteLock(true));
}

TEST_F(TableLocks, AKilledHoldersLocksAreFreeAtOnce) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        try {
            testing::TakeOwnEngine();
            auto own = OpenLocks();
            own->AddDataTable("A").WriteLock(false);
            own->AddDataTable("B").ReadLock();
            own->TransLockDataDirectory();
            // The byte is sent only once all three locks are held, so the parent never tests too
            // early. The child then sleeps until it is killed; the _exit(1) below is reached only
            // when something failed.
            if (::write(ready[1], "x", 1) == 1) ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char x;
    // The parent has closed its own write end, so a child that dies before reporting gives end of
    // file here, and holding becomes false instead of the read blocking.
    const bool holding = ::read(ready[0], &x, 1) == 1;
    ::close(ready[0]);
    if (holding) {
        EXPECT_EQ(Outcome([&] { A().ReadLock(); }), Short(VELQOR_READLOCK));
        EXPECT_EQ(Outcome([&] { B().WriteLock(false); }), Short(VELQOR_WRITELOCK));
        EXPECT_EQ(Outcome([&] { locks->TransLockDataDirectory(); }), Short(VELQOR_TRANSLOCK));
    }
    ::kill(pid, SIGKILL);
    // Reaping the child first makes sure that it has ended before the attempts without retries
    // below. The check of holding comes after this, so a failed start does not leave the child
    // unreaped.
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    ASSERT_TRUE(holding);

    engine.SetReadLockRetries(0);
    engine.SetWriteLockRetries(0);
    engine.SetTransLockRetries(0);
    EXPECT_EQ(Outcome([&] {
                  A().WriteLock(false);
                  B().WriteLock(false);
                  locks->TransLockDataDirectory();
              }),
              0);
    EXPECT_TRUE(A().LockStates().Contains(lsWriteLocked));
    EXPECT_TRUE(B().LockStates().Contains(lsWriteLocked));
}

TEST_F(TableLocks, AWriterThatKeepsRetakingTheLockDoesNotStarveOneAlreadyWaiting) {
    // The other process holds A's write lock for 5 ms at a time and takes it
    // back at once after each release, until told to stop: its lock is free
    // only for microseconds, which a waiter that sleeps between tries would
    // almost never see.
    int ready[2], stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        int rounds = 0;
        try {
            testing::TakeOwnEngine();
            // The child gets many short tries because it must also wait whenever the parent holds
            // the lock; running out of them would end its loop early.
            GetDataEngine().SetWriteLockRetries(1000);
            GetDataEngine().SetWriteLockWaitTime(1);
            auto own = OpenLocks();
            TDataTableLocks& a = own->AddDataTable("A");
            pollfd told{stop[0], POLLIN, 0};
            // The limit keeps the child from looping for ever if it is not told to stop: 2000
            // rounds of at least 5 ms are 10 seconds or more, and reaching the limit gives exit
            // status 1.
            for (bool stopped = false; !stopped && rounds < 2000; ++rounds) {
                a.WriteLock(true);
                if (rounds == 0 && ::write(ready[1], "x", 1) != 1) break;
                // The parent sends nothing through this pipe. Closing its write end is the signal,
                // which poll reports as a hang-up even though only POLLIN was asked for. This
                // works because the child closed its own copy of that end.
                stopped = ::poll(&told, 1, 0) != 0;
                ::usleep(5000);
                a.WriteUnlock(true);
            }
        } catch (...) {
        }
        ::_exit(rounds < 2000 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char x;
    const bool started = ::read(ready[0], &x, 1) == 1;
    ::close(ready[0]);
    engine.SetWriteLockRetries(30);
    engine.SetWriteLockWaitTime(10);
    // The value -1 stands for a child that never reported its first lock, so the later comparison
    // with 0 fails without the lock being tried.
    const int outcome = started ? Outcome([&] { A().WriteLock(true); }) : -1;
    ::close(stop[1]);
    // The lock is released before waitpid because the child may be waiting for it in WriteLock and
    // can see the stop signal only after getting it.
    if (outcome == 0) A().WriteUnlock(true);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace velqor
