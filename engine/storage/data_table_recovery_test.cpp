// Recovery of journals as tables are opened and read: a process that only
// recovers journals never disturbs another's commit, no process reads a
// table while another is still replaying a journal into it, and a journal
// that names files outside its folder changes nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/data_directory.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/journal_recovery.h"
#include "engine/storage/table_record.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CreateWithRecords;
using testing::FolderEntries;
using testing::InChildProcess;
using testing::RandomCaseCount;
using testing::TableWorld;
using testing::TempFolder;

// A table with Count records, IDs 1 to Count, written.
void MakeTable(const std::string& Folder, int32_t Count) {
    TableWorld world(Folder);
    CreateWithRecords(world, "T07_ABAS", Count);
}

// A forked child that calls Round over and over until Stop; Stop gives the
// child's exit status: 0 when every round returned true, 1 when one returned
// false, 2 when one raised.
class TChildLooping {
  public:
    explicit TChildLooping(const std::function<bool()>& Round) {
        if (::pipe(FStop) != 0) return;
        FChild = ::fork();
        if (FChild == 0) {
            ::close(FStop[1]);
            ::fcntl(FStop[0], F_SETFL, O_NONBLOCK);
            int result = 0;
            char c = 0;
            // The parent closing its end ends the loop.
            while (::read(FStop[0], &c, 1) < 0) {
                try {
                    if (!Round() && result == 0) result = 1;
                } catch (...) {
                    result = 2;
                }
            }
            ::_exit(result);
        }
        ::close(FStop[0]);
    }
    ~TChildLooping() { Stop(); }
    TChildLooping(const TChildLooping&) = delete;
    TChildLooping& operator=(const TChildLooping&) = delete;

    int Stop() {
        if (FChild <= 0) return -1;
        ::close(FStop[1]);
        int status = 0;
        const bool exited = ::waitpid(FChild, &status, 0) == FChild && WIFEXITED(status);
        FChild = -1;
        return exited ? WEXITSTATUS(status) : -1;
    }

  private:
    int FStop[2] = {-1, -1};
    pid_t FChild = -1;
};

// A process that does nothing but recover journals, as every reader that
// notices another's commit does, must never make that commit fail: it may
// not take a journal whose writer is still alive.
TEST(RecoveryBetweenProcesses, ARecovererNeverFailsAnotherProcesssCommit) {
    TempFolder folder;
    MakeTable(folder.Path(), 0);
    const int commits = RandomCaseCount("VELQOR_JOURNAL_RACE_COMMITS", 500);
    TChildLooping recoverer([&] {
        const TJournalRecoveryCounts counts = RecoverJournals(folder.Path());
        return counts.Replayed == 0 && counts.Discarded == 0;
    });

    int failed = 0;
    std::string first;
    {
        TableWorld world(folder.Path());
        TDataTable& table = world.Open("T07_ABAS");
        for (int32_t id = 1; id <= commits && failed == 0; ++id) {
            table.WriteLockTable();
            try {
                AppendRecord(table, id);
                table.FlushBuffers(false, false, false, false, false);
            } catch (const EVELQOREngineError& e) {
                ++failed;
                first = std::string(e.what()) + " (OS error " + std::to_string(e.OSErrorCode) + ")";
            }
            table.WriteUnlockTable();
        }
        EXPECT_EQ(failed, 0) << first;
        EXPECT_EQ(recoverer.Stop(), 0) << "the recoverer took a live writer's journal, or failed";
        if (failed == 0) {
            EXPECT_EQ(table.RecordCount(), commits);
        }
    }
    // The writer's last commits keep their journals until it settles them
    // or a recoverer does; once it has closed, none is left.
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
}

// A forked child that runs Prepare, tells the parent it is ready, waits for
// Go and then runs Work, whose result is its exit status.
class TChildInSteps {
  public:
    TChildInSteps(const std::function<void()>& Prepare, const std::function<int()>& Work) {
        if (::pipe(FReady) != 0 || ::pipe(FGo) != 0) return;
        FChild = ::fork();
        if (FChild == 0) {
            int result = 99;
            char c = 1;
            try {
                Prepare();
                c = 0;
                (void)!::write(FReady[1], &c, 1);
                if (::read(FGo[0], &c, 1) == 1) result = Work();
            } catch (...) {
                (void)!::write(FReady[1], &c, 1);
            }
            ::_exit(result);
        }
    }
    ~TChildInSteps() { Wait(); }
    TChildInSteps(const TChildInSteps&) = delete;
    TChildInSteps& operator=(const TChildInSteps&) = delete;

    bool Ready() {
        char c = 1;
        return FChild > 0 && ::read(FReady[0], &c, 1) == 1 && c == 0;
    }
    void Go() {
        const char c = 0;
        (void)!::write(FGo[1], &c, 1);
    }
    // The exit status, -1 when the child did not exit.
    int Wait() {
        if (FChild <= 0) return -1;
        for (int fd : {FReady[1], FGo[1]})
            ::close(fd);
        int status = 0;
        const bool exited = ::waitpid(FChild, &status, 0) == FChild && WIFEXITED(status);
        FChild = -1;
        for (int fd : {FReady[0], FGo[0]})
            ::close(fd);
        return exited ? WEXITSTATUS(status) : -1;
    }

  private:
    int FReady[2] = {-1, -1};
    int FGo[2] = {-1, -1};
    pid_t FChild = -1;
};

// The IDs of the records the table holds, read as a reader would.
std::vector<int32_t> RecordIDs(TDataTable& Table) {
    std::vector<int32_t> ids;
    for (int32_t n = 1; n <= Table.RecordCount(); ++n) {
        TBuffer* buffer = nullptr;
        if (!Table.GetRecord(nullptr, n, false, 0, buffer)) break;
        ids.push_back(static_cast<TRecord*>(buffer)->ID());
        Table.PutRecord(buffer);
    }
    return ids;
}

// Writes in place, the first of them followed by a long pause (first told
// through Started): a replay that takes longer than anyone waits by habit.
class TSlowReplayIO : public TOSJournalIO {
  public:
    explicit TSlowReplayIO(int Started) : FStarted(Started) {}
    bool Write(TFileHandle handle, int64_t offset, const void* buffer, size_t count) override {
        const bool done = TOSJournalIO::Write(handle, offset, buffer, count);
        if (FWrites++ == 0) {
            const char c = 0;
            (void)!::write(FStarted, &c, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        return done;
    }

  private:
    int FStarted;
    int FWrites = 0;
};

// A writer dies half-way through writing its commit in place. One reader
// replays its journal slowly, holding only its read lock; a third process
// that notices the change meanwhile waits for the replay instead of reading
// the table half replayed.
TEST(RecoveryBetweenProcesses, NoReaderSeesATableHalfReplayed) {
    TempFolder folder;
    MakeTable(folder.Path(), 2);
    const std::vector<int32_t> committed{1, 2, 10, 11, 12};
    int started[2];
    ASSERT_EQ(::pipe(started), 0);

    std::unique_ptr<TableWorld> world;
    TDataTable* table = nullptr;
    const auto open = [&](const char* name) {
        world = std::make_unique<TableWorld>(folder.Path(), name);
        table = &world->Open("T07_ABAS");
    };
    TSlowReplayIO slow(started[1]);
    TChildInSteps replayer(
        [&] {
            open("Replayer");
            world->directory->SetJournalIO(&slow);
        },
        [&] {
            table->ReadLockTable();
            return RecordIDs(*table) == committed ? 0 : 1;
        });
    ASSERT_TRUE(replayer.Ready());
    TChildInSteps third(
        [&] {
            open("Third");
            // Waits for a replay as long as for a writer: long enough here.
            world->engine.SetReadLockRetries(2000);
            world->engine.SetReadLockWaitTime(5);
        },
        [&] {
            table->ReadLockTable();
            return RecordIDs(*table) == committed ? 0 : 1;
        });
    ASSERT_TRUE(third.Ready());

    // The writer dies with its journal whole and the first header in place.
    const int status = InChildProcess([&] {
        TableWorld writer(folder.Path(), "Writer");
        testing_files::TCrashPointJournalIO io(2);
        writer.directory->SetJournalIO(&io);
        TDataTable& theirs = writer.Open("T07_ABAS");
        theirs.WriteLockTable();
        for (int32_t id = 10; id <= 12; ++id)
            AppendRecord(theirs, id);
        theirs.FlushBuffers(false, false, false, false, false);
        return 0;
    });
    ASSERT_EQ(status, testing_files::kCrashExit);

    replayer.Go();
    char c = 0;
    ASSERT_EQ(::read(started[0], &c, 1), 1) << "the replay never began";
    third.Go();
    EXPECT_EQ(third.Wait(), 0) << "the third process read the table half replayed";
    EXPECT_EQ(replayer.Wait(), 0);
    ::close(started[0]);
    ::close(started[1]);
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
}

// A whole journal, sealed as a writer seals it, of one entry per file:
// Steps[i] applies to Names[i] (a write of "XXXX" at 0, or a removal that
// steps aside to the last name).
std::vector<uint8_t> JournalNaming(const std::vector<std::string>& Names,
                                   const std::vector<TJournalStep>& Steps) {
    std::vector<uint8_t> body;
    const auto put = [&](auto value) {
        uint8_t bytes[sizeof value];
        PutLE(bytes, value);
        body.insert(body.end(), bytes, bytes + sizeof value);
    };
    const char* magic = "VQJOURNL";
    body.insert(body.end(), magic, magic + 8);
    put(kJournalVersion);
    put(static_cast<uint32_t>(Names.size()));
    put(static_cast<uint32_t>(Steps.size()));
    for (const std::string& name : Names) {
        put(static_cast<uint16_t>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
    }
    for (uint32_t file = 0; file < Steps.size(); ++file) {
        const bool remove = Steps[file] == TJournalStep::Remove;
        put(static_cast<uint8_t>(Steps[file]));
        put(file);
        put(int64_t{0});
        put(uint32_t{remove ? 8u : 4u});
        if (remove) {
            put(file);
            put(static_cast<uint32_t>(Names.size() - 1));
        } else {
            body.insert(body.end(), 4, 'X');
        }
    }
    return testing_files::SealedJournal(std::move(body));
}

bool LogLine(void* Lines, const std::string& Message) {
    static_cast<std::vector<std::string>*>(Lines)->push_back(Message);
    return true;
}

// Recovery touches only the files of its own folder: a journal that names a
// file elsewhere, in a folder part, through "..", or by an absolute path, is
// set aside and reported, never replayed, and the table opens as it was.
TEST(RecoveryBetweenProcesses, AJournalNamingFilesOutsideItsFolderChangesNothing) {
    TempFolder root;
    const std::string db = root / "db";
    const std::string victim = root / "other/victim.txt";
    const std::string inner = db + "/other/victim.txt";
    const struct {
        const char* Name;
        std::vector<std::string> Names;
        std::vector<TJournalStep> Steps;
    } cases[] = {
        {"up and over", {"../other/victim.txt"}, {TJournalStep::Write}},
        {"absolute", {victim}, {TJournalStep::Write}},
        {"into a folder", {"other/victim.txt"}, {TJournalStep::Write}},
        {"with '\\'", {"..\\other\\victim.txt"}, {TJournalStep::Write}},
        {"removed", {"../other/victim.txt", "aside.tmp"}, {TJournalStep::Remove}},
        {"removed, absolute", {victim, "aside.tmp"}, {TJournalStep::Remove}},
        {"beside a table's own file",
         {"T07_ABAS.dat", "../other/victim.txt"},
         {TJournalStep::Write, TJournalStep::Write}},
    };
    const std::vector<uint8_t> secret{'s', 'e', 'c', 'r', 'e', 't'};
    for (const auto& c : cases) {
        std::filesystem::remove_all(db);
        std::filesystem::remove_all(root / "other");
        std::filesystem::create_directories(db + "/other");
        std::filesystem::create_directories(root / "other");
        MakeTable(db, 2);
        testing::PutFileBytes(victim, secret);
        testing::PutFileBytes(inner, secret);
        const std::vector<uint8_t> table = testing::FileBytes(db + "/T07_ABAS.dat");
        const std::string journal = db + "/velqor.1.1.jnl";
        testing::PutFileBytes(journal, JournalNaming(c.Names, c.Steps));

        // Relative names would have been taken from the working folder: the
        // database folder itself, here.
        const int status = InChildProcess([&] {
            if (::chdir(db.c_str()) != 0) return 10;
            TableWorld world(db, "Alvo");
            std::vector<std::string> lines;
            world.directory->SetLogCallback(&lines, LogLine);
            TDataTable& opened = world.Open("T07_ABAS");
            if (RecordIDs(opened) != std::vector<int32_t>{1, 2}) return 11;
            if (lines.size() != 1 || lines[0].find(journal) == std::string::npos) return 12;
            return 0;
        });
        EXPECT_EQ(status, 0) << c.Name;
        EXPECT_EQ(testing::FileBytes(victim), secret) << c.Name;
        EXPECT_EQ(testing::FileBytes(inner), secret) << c.Name;
        EXPECT_EQ(FolderEntries(root.Path()), (std::vector<std::string>{"db", "other"})) << c.Name;
        EXPECT_EQ(FolderEntries(root / "other"), std::vector<std::string>{"victim.txt"}) << c.Name;
        EXPECT_EQ(FolderEntries(db + "/other"), std::vector<std::string>{"victim.txt"}) << c.Name;
        EXPECT_EQ(testing::FileBytes(db + "/T07_ABAS.dat"), table) << c.Name;
        EXPECT_TRUE(testing_files::JournalFiles(db).empty()) << c.Name;
        EXPECT_TRUE(std::filesystem::exists(journal + kSetAsideSuffix)) << c.Name;
    }
}

} // namespace
} // namespace velqor
