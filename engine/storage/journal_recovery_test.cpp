#include "engine/storage/journal_recovery.h"

#include "engine/storage/redo_journal.h"
#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/write_capture.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace velqor {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing_files::JournalFiles;
using testing_files::kCrashExit;
using testing_files::TCrashPointJournalIO;
using testing_files::TFailingJournalIO;
using testing_files::TTwoFileCommit;

// Leaves the commit's complete journal in folder, as a writer that died
// before writing in place would, with the files still old.
std::string LeaveJournal(const std::string& folder, const TTwoFileCommit& commit) {
    TFailingJournalIO io(2);
    EXPECT_EQ(testing::RaisedCode([&] { TRedoJournal(folder, io).Commit(commit.Entries(), false); }),
              VELQOR_WRITEERR);
    const std::vector<std::string> journals = JournalFiles(folder);
    EXPECT_EQ(journals.size(), 1u);
    return journals.empty() ? std::string() : journals[0];
}

// The commit in a forked child whose IO ends it right after its k-th write;
// the child's exit status, kCrashExit when it was stopped.
int CommitInChild(const std::string& folder, const TTwoFileCommit& commit, bool forced, int k, bool torn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int result = 0;
        try {
            TCrashPointJournalIO io(k);
            io.Torn = torn;
            TRedoJournal(folder, io).Commit(commit.Entries(), forced);
        } catch (...) {
            result = 99;
        }
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int CrashRuns() {
    const char* runs = std::getenv("VELQOR_CRASH_RUNS");
    return runs != nullptr ? std::atoi(runs) : 10;
}

class JournalRecovery : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }
    testing::TempFolder folder;
};

// Killed after any write, whole or torn, forced or not, with the blocks
// copied into the capture or gathered from memory of their own (a torn
// gathered write stops inside a piece): once recovered, both files hold all
// the old content or all the new, and agree.
TEST_F(JournalRecovery, AKillAtAnyWriteLeavesBothFilesAllOldOrAllNew) {
    for (const bool forced : {false, true}) {
        for (const bool torn : {false, true}) {
            for (const bool gathered : {false, true}) {
                bool sawOld = false, sawNew = false;
                for (int k = 1;; ++k) {
                    ASSERT_LT(k, 100) << "the commit never finished";
                    const std::string sub = folder / (std::to_string(forced) + std::to_string(torn) +
                                                      std::to_string(gathered) + std::to_string(k));
                    std::filesystem::create_directory(sub);
                    const TTwoFileCommit commit(sub, 1, 4, gathered);
                    commit.WriteOld();
                    const int status = CommitInChild(sub, commit, forced, k, torn);
                    ASSERT_TRUE(status == kCrashExit || status == 0) << "k=" << k << " status " << status;
                    RecoverJournals(sub);
                    const bool old = commit.HoldsOld(), renewed = commit.HoldsNew();
                    EXPECT_TRUE(old || renewed)
                        << "forced " << forced << " torn " << torn << " gathered " << gathered << " k=" << k;
                    EXPECT_TRUE(JournalFiles(sub).empty()) << "k=" << k;
                    sawOld = sawOld || old;
                    sawNew = sawNew || renewed;
                    if (status == 0) break;
                }
                EXPECT_EQ(sawOld, torn) << "only a torn journal leaves the old content";
                EXPECT_TRUE(sawNew);
            }
        }
    }
}

// More shapes and crash points, as many as VELQOR_CRASH_RUNS asks.
TEST_F(JournalRecovery, RandomCrashesLeaveBothFilesAllOldOrAllNew) {
    std::random_device device;
    const uint32_t base = device();
    for (int run = 0; run < CrashRuns(); ++run) {
        const uint32_t seed = base + static_cast<uint32_t>(run);
        std::mt19937 random(seed);
        const std::string sub = folder / std::to_string(run);
        std::filesystem::create_directory(sub);
        const int blocks = 2 + static_cast<int>(random() % 40);
        const TTwoFileCommit commit(sub, seed, blocks, random() % 2 == 0);
        commit.WriteOld();
        // The journal is one write; the ones in place follow.
        const int k = 1 + static_cast<int>(random() % (commit.Entries().Entries.size() + 2));
        const int status = CommitInChild(sub, commit, random() % 2 == 0, k, random() % 2 == 0);
        ASSERT_TRUE(status == kCrashExit || status == 0) << "seed " << seed;
        RecoverJournals(sub);
        EXPECT_TRUE(commit.HoldsOld() || commit.HoldsNew()) << "seed " << seed << " k=" << k;
        EXPECT_TRUE(JournalFiles(sub).empty()) << "seed " << seed;
    }
}

TEST_F(JournalRecovery, ALiveWritersJournalIsLeftAloneUntilItDies) {
    const TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stops, alive and holding its journal, once the journal is written.
        TCrashPointJournalIO io(1, [&] {
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1 || ::read(hold[0], &c, 1) >= 0) ::_exit(kCrashExit);
        });
        TRedoJournal(folder.Path(), io).Commit(commit.Entries(), true);
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const TJournalRecoveryCounts alive = RecoverJournals(folder.Path());
    EXPECT_EQ(alive.Skipped, 1);
    EXPECT_EQ(alive.Replayed + alive.Discarded, 0);
    EXPECT_TRUE(commit.HoldsOld());
    EXPECT_EQ(JournalFiles(folder.Path()).size(), 1u);

    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
    const TJournalRecoveryCounts dead = RecoverJournals(folder.Path());
    EXPECT_EQ(dead.Replayed, 1);
    EXPECT_TRUE(commit.HoldsNew());
    EXPECT_TRUE(JournalFiles(folder.Path()).empty());
}

// A journal is made under a hidden name and moved to its own only once held:
// a writer that died in between leaves the hidden name, which no replay
// lists. It goes with the next recovery; that of a live writer stays.
TEST_F(JournalRecovery, HiddenJournalsOfDeadWritersGoAndThoseOfLiveOnesStay) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(gone, &status, 0), gone);
    const std::string dead = folder / (".velqor." + std::to_string(gone) + ".7.jnl");
    PutFileBytes(dead, std::vector<uint8_t>(40, 'j'));

    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        // Makes its hidden journal and stays, holding it, until told.
        const std::string name = folder / (".velqor." + std::to_string(::getpid()) + ".1.jnl");
        const TFileHandle handle = CreateFileHandle(name, false, false);
        char c = handle == kInvalidFileHandle ? 'x' : 'r';
        if (::write(ready[1], &c, 1) != 1 || ::read(hold[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ASSERT_GT(live, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');
    const std::string held = folder / (".velqor." + std::to_string(live) + ".1.jnl");

    const TJournalRecoveryCounts counts = RecoverJournals(folder.Path());
    EXPECT_EQ(counts.Discarded, 1);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(held));

    ASSERT_EQ(::write(hold[1], &c, 1), 1);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);
    EXPECT_EQ(RecoverJournals(folder.Path()).Discarded, 1);
    EXPECT_FALSE(std::filesystem::exists(held));
}

// Journals that a writer kept after commits without force replay in the
// order of its commits, whatever the order of their names' bytes: the 10th
// after the 9th.
TEST_F(JournalRecovery, KeptJournalsReplayInTheOrderOfTheirCommits) {
    const std::string name = folder / "t.dat";
    PutFileBytes(name, std::vector<uint8_t>(8, 'o'));
    const std::string prefix = "velqor." + std::to_string(::getpid()) + ".";
    for (const int sequence : {9, 10}) {
        const std::vector<uint8_t> bytes(8, static_cast<uint8_t>('0' + sequence % 10));
        TWriteCapture capture;
        capture.Record(name, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
        // Written under the sequence's name by a writer gone since.
        const std::string journal = folder / (prefix + std::to_string(sequence) + ".jnl");
        const TFileHandle handle = OSJournalIO().CreateJournal(journal);
        ASSERT_NE(handle, kInvalidFileHandle);
        ASSERT_TRUE(
            WriteJournalFile(OSJournalIO(), handle, capture.Entries(), folder.Path(), nullptr, journal));
        OSJournalIO().Close(handle);
    }
    // The files as a power loss may leave them: the last commit not written.
    PutFileBytes(name, std::vector<uint8_t>(8, '9'));
    EXPECT_EQ(RecoverJournals(folder.Path()).Replayed, 2);
    EXPECT_EQ(FileBytes(name), std::vector<uint8_t>(8, '0'));
    EXPECT_TRUE(JournalFiles(folder.Path()).empty());
}

// A journal file is recycled by moving it to a fresh name: its content,
// which names the file it was, is then no journal, and is never replayed
// over the commits written over the files since, whether its writer holds
// it (its files are none of its business) or is gone. A commit written
// over it later, shorter than what was there, replays alone.
TEST_F(JournalRecovery, AJournalMovedToAnotherNameIsNoJournal) {
    const std::string name = folder / "t.dat";
    PutFileBytes(name, std::vector<uint8_t>(8, 'o'));
    const std::vector<uint8_t> old(64, 'a');
    TWriteCapture capture;
    capture.Record(name, 0, old.data(), static_cast<int32_t>(old.size()));
    TRedoJournal journal(folder.Path());
    journal.Commit(capture, false);
    ASSERT_FALSE(journal.Kept().empty());
    const std::string moved = folder / ("velqor." + std::to_string(::getpid()) + ".999999.jnl");
    ASSERT_TRUE(OSJournalIO().Rename(journal.Kept(), moved));
    // Written over since.
    PutFileBytes(name, std::vector<uint8_t>(8, 'n'));

    OSJournalIO().Close(journal.KeptHandle());
    // Held by a writer that lives: no file of its is at work.
    int ready[2];
    int hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const TFileHandle handle = OSJournalIO().OpenFile(moved, false);
        char c = OSJournalIO().TryLock(handle) ? 'r' : 'x';
        if (::write(ready[1], &c, 1) != 1 || ::read(hold[0], &c, 1) != 1) ::_exit(1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');
    TJournalRecoveryCounts counts = RecoverJournals(folder.Path());
    EXPECT_EQ(counts.Skipped, 1);
    EXPECT_TRUE(counts.FilesLeft.empty());
    ASSERT_EQ(::write(hold[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    for (const int fd : {ready[0], ready[1], hold[0], hold[1]})
        ::close(fd);

    // Its writer gone: discarded, the files left as they are.
    counts = RecoverJournals(folder.Path());
    EXPECT_EQ(counts.Replayed, 0);
    EXPECT_EQ(counts.Discarded, 1);
    EXPECT_EQ(FileBytes(name), std::vector<uint8_t>(8, 'n'));
    EXPECT_FALSE(std::filesystem::exists(moved));

    // Written over under its new name by a shorter commit: that one is whole.
    const std::vector<uint8_t> shorter(4, 'b');
    const std::vector<uint8_t> longer(2000, 'z');
    TWriteCapture first;
    first.Record(name, 0, longer.data(), static_cast<int32_t>(longer.size()));
    TWriteCapture second;
    second.Record(name, 2, shorter.data(), static_cast<int32_t>(shorter.size()));
    TSpareJournal spare;
    journal.Commit(first, true, {}, &spare);
    ASSERT_FALSE(spare.Empty());
    const int64_t longSize = OSJournalIO().Size(spare.Handle);
    ASSERT_TRUE(OSJournalIO().Rename(spare.Name, moved));
    spare.Name = moved;
    journal.Commit(second, false, {}, &spare);
    ASSERT_EQ(journal.Kept(), moved);
    EXPECT_EQ(OSJournalIO().Size(journal.KeptHandle()), longSize) << "the tail stays";
    OSJournalIO().Close(journal.KeptHandle());
    std::vector<uint8_t> expected = longer;
    std::copy(shorter.begin(), shorter.end(), expected.begin() + 2);
    PutFileBytes(name, longer);
    EXPECT_EQ(RecoverJournals(folder.Path()).Replayed, 1);
    EXPECT_EQ(FileBytes(name), expected);
}

TEST_F(JournalRecovery, DamagedJournalsAreDiscardedAndTouchNothing) {
    const TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    const std::string journal = LeaveJournal(folder.Path(), commit);
    const std::vector<uint8_t> whole = FileBytes(journal);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t length = 0; length < whole.size(); length += 7)
        damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    for (size_t at = 0; at < whole.size(); at += 13) {
        damaged.push_back(whole);
        damaged.back()[at] ^= 0xFF;
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        PutFileBytes(journal, damaged[i]);
        const TJournalRecoveryCounts counts = RecoverJournals(folder.Path());
        EXPECT_EQ(counts.Discarded, 1) << "case " << i;
        EXPECT_EQ(counts.Replayed, 0) << "case " << i;
        EXPECT_TRUE(commit.HoldsOld()) << "case " << i;
        ASSERT_TRUE(JournalFiles(folder.Path()).empty()) << "case " << i;
    }
}

TEST_F(JournalRecovery, ReplayingTwiceGivesTheSameFiles) {
    const TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    const std::string journal = LeaveJournal(folder.Path(), commit);
    const std::vector<uint8_t> saved = FileBytes(journal);
    EXPECT_EQ(RecoverJournals(folder.Path()).Replayed, 1);
    PutFileBytes(journal, saved); // as if the first recoverer died before removing it
    EXPECT_EQ(RecoverJournals(folder.Path()).Replayed, 1);
    EXPECT_TRUE(commit.HoldsNew());
}

// BeforeReplay gets the target files and may refuse; AfterReplay follows
// every replay BeforeReplay let start, once the journal is gone or when the
// replay raised.
TEST_F(JournalRecovery, HooksFrameEveryReplay) {
    const TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    LeaveJournal(folder.Path(), commit);
    std::vector<std::string> seen;
    std::vector<std::string> events;
    TJournalRecoveryHooks hooks;
    bool allow = false;
    hooks.BeforeReplay = [&](const std::vector<std::string>& names) {
        seen = names;
        events.push_back("before");
        return allow;
    };
    hooks.AfterReplay = [&](const std::vector<std::string>& names) {
        EXPECT_EQ(names, seen);
        events.push_back(JournalFiles(folder.Path()).empty() && commit.HoldsNew() ? "after, done" : "after");
    };

    EXPECT_EQ(RecoverJournals(folder.Path(), hooks).Skipped, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{commit.DataName, commit.IndexName}));
    EXPECT_EQ(events, (std::vector<std::string>{"before"}));
    EXPECT_TRUE(commit.HoldsOld());

    allow = true;
    std::filesystem::rename(commit.IndexName, folder / "moved.idx");
    const auto [code, table] = testing::RaisedCodeAndTable([&] { RecoverJournals(folder.Path(), hooks); });
    EXPECT_EQ(code, VELQOR_WRITEERR);
    EXPECT_EQ(table, commit.IndexName);
    EXPECT_EQ(events, (std::vector<std::string>{"before", "before", "after"}));
    EXPECT_EQ(JournalFiles(folder.Path()).size(), 1u);

    std::filesystem::rename(folder / "moved.idx", commit.IndexName);
    EXPECT_EQ(RecoverJournals(folder.Path(), hooks).Replayed, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"before", "before", "after", "before", "after, done"}));
}

} // namespace
} // namespace velqor
