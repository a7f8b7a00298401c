#include "engine/storage/redo_journal.h"

#include "engine/storage/journal_recovery.h"
#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/os_errors.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/file.h>

namespace velqor {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing_files::JournalFiles;
using testing_files::TFailingJournalIO;
using testing_files::TRecordingJournalIO;
using testing_files::TTwoFileCommit;

class RedoJournal : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }
    testing::TempFolder folder;
};

// Journal first and durable, headers before blocks, files durable before the
// journal goes (its removal made durable before any later write in place);
// without force, the journal durable first too, no syncs of
// the files, and the journal kept for the sync point that syncs them.
TEST_F(RedoJournal, WritesAndSyncsInTheOrderThatSurvivesAPowerLoss) {
    // Loses the exclusive lock when asked to turn it shared, as the OS may
    // when that fails.
    class TLockLosingJournalIO : public TRecordingJournalIO {
      public:
        bool LoseSharedLock = false;
        bool LockShared(TFileHandle handle) override {
            if (!LoseSharedLock) return TRecordingJournalIO::LockShared(handle);
            ::flock(handle, LOCK_UN);
            SetLastOSError(EINTR);
            return false;
        }
    };
    struct TCase {
        bool Forced;
        bool LoseSharedLock;
        std::vector<std::string> Log;
    };
    const TCase cases[] = {
        {true,
         false,
         {"write journal@0", "sync journal", "sync folder", "write data.dat@0", "write data.idx@0",
          "write data.dat@64", "write data.idx@96", "write data.dat@80", "sync data.dat", "sync data.idx",
          "settle kept", "delete journal", "sync folder"}},
        {false,
         false,
         {"write journal@0", "sync journal", "sync folder", "write data.dat@0", "write data.idx@0",
          "write data.dat@64", "write data.idx@96", "write data.dat@80"}},
        // Without its lock the journal would be taken for a dead writer's:
        // it goes as a forced commit's does.
        {false,
         true,
         {"write journal@0", "sync journal", "sync folder", "write data.dat@0", "write data.idx@0",
          "write data.dat@64", "write data.idx@96", "write data.dat@80", "sync data.dat", "sync data.idx",
          "settle kept", "delete journal", "sync folder"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Forced ? "forced" : c.LoseSharedLock ? "not forced, the lock lost" : "not forced");
        PutFileBytes(folder / "data.dat", std::vector<uint8_t>(96, 'o'));
        PutFileBytes(folder / "data.idx", std::vector<uint8_t>(96, 'o'));
        const std::vector<uint8_t> block(16, 'n');
        TWriteCapture capture;
        capture.Record(folder / "data.dat", 64, block.data(), 16);
        capture.Record(folder / "data.dat", 0, block.data(), 8);
        capture.Record(folder / "data.idx", 0, block.data(), 8);
        capture.Record(folder / "data.idx", 96, block.data(), 16);
        capture.Record(folder / "data.dat", 80, block.data(), 16);
        TLockLosingJournalIO io;
        io.LoseSharedLock = c.LoseSharedLock;
        TRedoJournal journal(folder.Path(), io);
        journal.Commit(capture, c.Forced, [&] { io.Log.push_back("settle kept"); });
        EXPECT_EQ(io.Log, c.Log);
        const bool kept = !c.Forced && !c.LoseSharedLock;
        EXPECT_EQ(JournalFiles(folder.Path()),
                  kept ? std::vector<std::string>{journal.Kept()} : std::vector<std::string>{});
        EXPECT_EQ(journal.Kept().empty(), !kept);
        if (kept) {
            OSJournalIO().Delete(journal.Kept());
            OSJournalIO().Close(journal.KeptHandle());
        }
    }
}

// A header moves ahead only when that cannot change the result of replaying
// in order.
TEST_F(RedoJournal, HeadersGoFirstOnlyPastWritesThatLeaveThemAlone) {
    struct TCase {
        const char* Name;
        int64_t EarlierOffset; // an earlier write of 4 bytes, or a cut when Cut
        bool Cut;
        bool HeaderFirst;
    };
    const TCase cases[] = {
        {"write after the header's end", 8, false, true},
        {"write over the header", 4, false, false},
        {"cut at the header's end", 8, true, true},
        {"cut inside the header", 4, true, false},
    };
    for (const TCase& c : cases) {
        const std::string name = folder / "t.dat";
        std::vector<uint8_t> image(16, 'o');
        PutFileBytes(name, image);
        const std::vector<uint8_t> earlier(4, 'e'), header(8, 'h');
        TWriteCapture capture;
        if (c.Cut) {
            capture.Record(name, c.EarlierOffset, nullptr, 0);
            image.resize(static_cast<size_t>(c.EarlierOffset));
        } else {
            capture.Record(name, c.EarlierOffset, earlier.data(), 4);
            std::copy(earlier.begin(), earlier.end(), image.begin() + c.EarlierOffset);
        }
        capture.Record(name, 0, header.data(), 8);
        if (image.size() < 8) image.resize(8);
        std::copy(header.begin(), header.end(), image.begin());

        TRecordingJournalIO io;
        TRedoJournal(folder.Path(), io).Commit(capture, false);
        EXPECT_EQ(FileBytes(name), image) << c.Name;
        ASSERT_EQ(io.Log.size(), 5u) << c.Name;
        EXPECT_EQ(io.Log[3] == "write t.dat@0", c.HeaderFirst) << c.Name;
    }
}

TEST_F(RedoJournal, AJournalThatCannotBeWrittenLeavesEverythingAsItWas) {
    TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    for (const bool forced : {false, true}) {
        TFailingJournalIO io(1);
        uint16_t code = 0;
        std::string table;
        int32_t osError = 0;
        try {
            TRedoJournal(folder.Path(), io).Commit(commit.Entries(), forced);
        } catch (const EVELQOREngineError& e) {
            code = e.ErrorCode;
            table = e.ErrorTableName;
            osError = e.OSErrorCode;
        }
        EXPECT_EQ(code, VELQOR_WRITEERR);
        EXPECT_NE(table.find(".jnl"), std::string::npos) << table;
        EXPECT_EQ(osError, ENOSPC) << "the cause reaches the error";
        EXPECT_TRUE(commit.HoldsOld());
        EXPECT_TRUE(JournalFiles(folder.Path()).empty());
    }
}

// A journal name that files of a dead process with the same pid still take
// is passed over: the commit goes on under a new name.
TEST_F(RedoJournal, ATakenJournalNameIsPassedOver) {
    class TLosingFirstClaimIO : public TOSJournalIO {
      public:
        TFileHandle CreateJournal(const std::string& fileName) override {
            if (Claims++ > 0) return TOSJournalIO::CreateJournal(fileName);
            SetLastOSError(EEXIST);
            return kInvalidFileHandle;
        }
        int Claims = 0;
    };
    TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    TLosingFirstClaimIO io;
    TRedoJournal(folder.Path(), io).Commit(commit.Entries(), true);
    EXPECT_EQ(io.Claims, 2);
    EXPECT_TRUE(commit.HoldsNew());
    EXPECT_TRUE(JournalFiles(folder.Path()).empty());
}

TEST_F(RedoJournal, AFailureInPlaceLeavesTheJournalAndRecoveryFinishesTheCommit) {
    TTwoFileCommit commit(folder.Path());
    commit.WriteOld();
    TFailingJournalIO io(3); // the journal and one write in place go through
    const auto [code, table] =
        testing::RaisedCodeAndTable([&] { TRedoJournal(folder.Path(), io).Commit(commit.Entries(), true); });
    EXPECT_EQ(code, VELQOR_WRITEERR);
    EXPECT_TRUE(table == commit.DataName || table == commit.IndexName) << table;
    EXPECT_FALSE(commit.HoldsOld());
    ASSERT_EQ(JournalFiles(folder.Path()).size(), 1u);

    const TJournalRecoveryCounts counts = RecoverJournals(folder.Path());
    EXPECT_EQ(counts.Replayed, 1);
    EXPECT_TRUE(commit.HoldsNew());
    EXPECT_TRUE(JournalFiles(folder.Path()).empty());
}

// A forced commit given a spare leaves its journal there, held, and the next
// commit writes over it: no name made or removed, no folder sync, no cut
// (the journal ends at its trailer; the tail of the longer content before
// it stays, and means nothing).
TEST_F(RedoJournal, ASpareIsWrittenOverByTheNextCommitWithoutANewName) {
    PutFileBytes(folder / "data.dat", std::vector<uint8_t>(96, 'o'));
    const std::vector<uint8_t> first(64, 'a');
    const std::vector<uint8_t> second(8, 'b');
    TWriteCapture longer;
    longer.Record(folder / "data.dat", 0, first.data(), first.size());
    TWriteCapture shorter;
    shorter.Record(folder / "data.dat", 8, second.data(), second.size());
    TRecordingJournalIO io;
    TSpareJournal spare;
    TRedoJournal journal(folder.Path(), io);
    journal.Commit(longer, true, {}, &spare);
    ASSERT_FALSE(spare.Empty());
    EXPECT_EQ(JournalFiles(folder.Path()), std::vector<std::string>{spare.Name});
    const std::string name = spare.Name;
    const int64_t longSize = io.Size(spare.Handle);

    io.Log.clear();
    journal.Commit(shorter, true, {}, &spare);
    EXPECT_EQ(spare.Name, name);
    EXPECT_EQ(io.Log, (std::vector<std::string>{"write journal@0", "sync journal", "write data.dat@8",
                                                "sync data.dat"}));
    EXPECT_EQ(io.Size(spare.Handle), longSize);
    std::vector<uint8_t> expected = first;
    expected.resize(96, 'o');
    std::copy(second.begin(), second.end(), expected.begin() + 8);
    EXPECT_EQ(FileBytes(folder / "data.dat"), expected);

    // Its writer gone, the spare replays the latest commit alone: the same
    // bytes again.
    io.Close(spare.Handle);
    PutFileBytes(folder / "data.dat", std::vector<uint8_t>(96, 'o'));
    EXPECT_EQ(RecoverJournals(folder.Path()).Replayed, 1);
    std::vector<uint8_t> replayed(96, 'o');
    std::copy(second.begin(), second.end(), replayed.begin() + 8);
    EXPECT_EQ(FileBytes(folder / "data.dat"), replayed);
    EXPECT_TRUE(JournalFiles(folder.Path()).empty());
}

// A spare that a recoverer removed, or is settling (holding its lock), is
// not written over: the commit makes a journal under a new name, and the
// spare's content stays as the recoverer found it (the writer, giving it
// up, removes its name).
TEST_F(RedoJournal, ASpareRemovedOrHeldByARecovererIsLeftToIt) {
    for (const bool removed : {true, false}) {
        TTwoFileCommit commit(folder.Path());
        commit.WriteOld();
        TSpareJournal spare;
        TRedoJournal journal(folder.Path());
        journal.Commit(commit.Entries(), true, {}, &spare);
        ASSERT_FALSE(spare.Empty());
        const std::string name = spare.Name;
        std::vector<uint8_t> before = FileBytes(name);
        TFileHandle recoverer = kInvalidFileHandle;
        if (removed) {
            OSJournalIO().Delete(name);
        } else {
            recoverer = OSJournalIO().OpenFile(name, false);
            ASSERT_TRUE(OSJournalIO().TryLockShared(recoverer));
        }
        commit.WriteOld();
        journal.Commit(commit.Entries(), true, {}, &spare);
        EXPECT_TRUE(commit.HoldsNew());
        EXPECT_NE(spare.Name, name) << (removed ? "removed" : "held");
        if (!removed) {
            std::vector<uint8_t> found(before.size());
            EXPECT_EQ(OSJournalIO().Size(recoverer), static_cast<int64_t>(before.size()));
            ASSERT_TRUE(OSJournalIO().Read(recoverer, 0, found.data(), found.size()));
            EXPECT_EQ(found, before);
            OSJournalIO().Delete(name);
            OSJournalIO().Close(recoverer);
        }
        EXPECT_EQ(JournalFiles(folder.Path()), std::vector<std::string>{spare.Name});
        OSJournalIO().Delete(spare.Name);
        OSJournalIO().Close(spare.Handle);
    }
}

// Takes the writer's locks as the OS does, dropping the shared lock before
// it takes the exclusive one: Between runs in that gap (a recoverer comes in),
// BeforeShared before the shared lock is tried again (it lets go).
class TTurningJournalIO : public TOSJournalIO {
  public:
    std::function<void()> Between;
    std::function<void()> BeforeShared;
    bool TryLock(TFileHandle handle) override {
        if (Between) {
            ::flock(handle, LOCK_UN);
            std::exchange(Between, nullptr)();
        }
        return TOSJournalIO::TryLock(handle);
    }
    bool TryLockShared(TFileHandle handle) override {
        if (BeforeShared) std::exchange(BeforeShared, nullptr)();
        return TOSJournalIO::TryLockShared(handle);
    }
};

// Eight bytes of Byte at the start of File in folder, captured.
void CaptureBytes(TWriteCapture& Capture, const std::string& Folder, const char* File, char Byte) {
    const std::vector<uint8_t> bytes(8, static_cast<uint8_t>(Byte));
    Capture.Record(Folder + "/" + File, 0, bytes.data(), bytes.size());
}

// A writer whose spare holds its first commit ('a' over data.dat), with a
// commit of the same table by another session ('b') and a later one of its
// own of another table ('c') to make.
struct TSpareTurn {
    explicit TSpareTurn(const std::string& Folder) : writer(Folder, io) {
        PutFileBytes(Folder + "/data.dat", std::vector<uint8_t>(16, 'o'));
        PutFileBytes(Folder + "/other.dat", std::vector<uint8_t>(16, 'o'));
        CaptureBytes(first, Folder, "data.dat", 'a');
        CaptureBytes(second, Folder, "data.dat", 'b');
        CaptureBytes(third, Folder, "other.dat", 'c');
        writer.Commit(first, true, {}, &spare);
        name = spare.Name;
        folder = Folder;
    }
    // The other session's commit and the writer's later one are what the
    // files hold: nothing stale of the spare came back over them.
    void ExpectTheLaterCommitsInPlace() const {
        for (const auto& [file, byte] : {std::pair{"data.dat", 'b'}, std::pair{"other.dat", 'c'}}) {
            std::vector<uint8_t> expected(16, 'o');
            std::fill_n(expected.begin(), 8, static_cast<uint8_t>(byte));
            EXPECT_EQ(FileBytes(folder + "/" + file), expected) << file;
        }
    }
    TWriteCapture first, second, third;
    TTurningJournalIO io;
    TSpareJournal spare;
    TRedoJournal writer;
    std::string name;
    std::string folder;
};

// The OS turns a spare's shared lock into the exclusive one by dropping the
// first. A recoverer that comes in between, after another session of the
// process wrote the spare's table since, must neither replay the spare's
// stale content over that commit then, nor find the spare left unheld
// later: it is taken back, or removed.
TEST_F(RedoJournal, ARecovererWhileTheSpareIsTakenBackReplaysNothingStale) {
    for (const bool recovererHoldsOn : {false, true}) {
        SCOPED_TRACE(recovererHoldsOn ? "the recoverer holds on" : "the recoverer lets go");
        TSpareTurn turn(folder.Path());
        auto& [first, second, third, io, spare, writer, name, turnFolder] = turn;

        TJournalRecoveryCounts counts;
        TFileHandle recoverer = kInvalidFileHandle;
        io.Between = [&] {
            // Another session's commit of the same table, with a journal of
            // its own while the spare is out of its place.
            TRedoJournal(folder.Path()).Commit(second, true);
            counts = RecoverJournals(folder.Path());
            if (recovererHoldsOn) {
                recoverer = OSJournalIO().OpenFile(name, false);
                ASSERT_TRUE(OSJournalIO().TryLock(recoverer));
            }
        };
        writer.Commit(third, true, {}, &spare);
        EXPECT_EQ(counts.Replayed, 0);
        EXPECT_EQ(counts.Skipped, 1);
        EXPECT_EQ(spare.Name == name, !recovererHoldsOn);
        if (recoverer != kInvalidFileHandle) OSJournalIO().Close(recoverer);
        EXPECT_EQ(JournalFiles(folder.Path()), std::vector<std::string>{spare.Name});

        // The writer gone, what is left replays its latest commit alone.
        io.Close(spare.Handle);
        RecoverJournals(folder.Path());
        EXPECT_TRUE(JournalFiles(folder.Path()).empty());
        turn.ExpectTheLaterCommitsInPlace();
    }
}

// A recoverer that holds the spare's lock while the writer turns it, and
// lets go before the writer tries for its shared lock again, settles
// nothing: one that only counts the journals kept (a reader's), or one that
// met the taking mark and skipped the file. The writer, which gives the
// spare up, removes it: left at its name unheld, its stale content would
// replay over the commits made since.
TEST_F(RedoJournal, ASpareGivenUpIsRemovedWhoeverHeldItsLockMeanwhile) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "a recoverer that met the taking mark" : "a reader counting kept journals");
        TSpareTurn turn(folder.Path());
        auto& [first, second, third, io, spare, writer, name, turnFolder] = turn;

        TFileHandle recoverer = kInvalidFileHandle;
        io.Between = [&] {
            // Another session's commit of the same table while the spare is
            // out of its place.
            TRedoJournal(folder.Path()).Commit(second, true);
            recoverer = OSJournalIO().OpenFile(name, false);
            ASSERT_TRUE(exclusive ? OSJournalIO().TryLock(recoverer)
                                  : OSJournalIO().TryLockShared(recoverer));
        };
        io.BeforeShared = [&] { OSJournalIO().Close(recoverer); };
        writer.Commit(third, true, {}, &spare);
        EXPECT_NE(spare.Name, name);
        EXPECT_EQ(JournalFiles(folder.Path()), std::vector<std::string>{spare.Name});

        // A recoverer while the writer lives, then once it is gone: nothing
        // stale comes back.
        RecoverJournals(folder.Path());
        io.Close(spare.Handle);
        RecoverJournals(folder.Path());
        EXPECT_TRUE(JournalFiles(folder.Path()).empty());
        turn.ExpectTheLaterCommitsInPlace();
    }
}

} // namespace
} // namespace velqor
