/*
 * Runs replacements in temporary folders and compares everything the folder then holds with two
 * fixed states, old and new. The Replacement helper supplies the states and one standard run,
 * which the tests drive with different journal IO objects: the system's own, one that logs its
 * calls to show the order of syncs and moves, and one that ends the process at a chosen step. The
 * last runs in a forked child, and the parent recovers the folder and checks it.
 */
#include "engine/storage/file_replacement.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/storage/journal_recovery.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;
using testing::TempFolder;
using testing_files::kCrashExit;
using testing_files::TCrashPointJournalIO;
using testing_files::TRecordingJournalIO;

// Two tables' files before and after a replacement: the first table's data
// and index files are replaced and its BLOB file goes, the second's data
// file is replaced and its old one kept as a backup (over an older backup).
class Replacement {
  public:
    explicit Replacement(const std::string& Folder) : folder(Folder) {}

    void WriteOld() const {
        for (const auto& [name, content] : Old())
            PutFileBytes(Path(name), content);
    }

    // Makes the new files and replaces; what a restore does.
    void Run(IJournalIO& io, bool forced) const {
        TFileReplacement replacement(folder, io);
        // The map yields A.dat, A.idx, B.dat in that order, and each Add takes a second number for
        // the old file. The new files thus get 1, 3 and 5, the old ones step aside to 2, 4 and 6,
        // and A.blb to 7.
        for (const auto& [name, content] : Fresh()) {
            const std::string temp = replacement.TempName();
            // Written without going through io, so these writes are neither logged nor counted as
            // crash points.
            PutFileBytes(temp, content);
            replacement.Add(temp, Path(name), name == "B.dat" ? Path("B.dbk") : std::string());
        }
        replacement.Remove(Path("A.blb"));
        replacement.Replace(forced);
    }

    // The folder's files and contents, journals and temporary files included.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        // A leftover record or temporary file becomes an extra key here, which makes the
        // comparison with either state fail.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::vector<uint8_t> bytes = FileBytes(entry.path().string());
            files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
        }
        return files;
    }

    static std::map<std::string, std::string> OldState() {
        return {{"A.dat", "old A data"}, {"A.idx", "old A index"}, {"A.blb", "old A blobs"},
                {"B.dat", "old B data"}, {"B.idx", "old B index"}, {"B.dbk", "older B backup"}};
    }
    // A.blb is gone and B.dbk holds the former B.dat instead of the older backup. B.idx takes part
    // in no move and must come through unchanged.
    static std::map<std::string, std::string> NewState() {
        return {{"A.dat", "new A data"},
                {"A.idx", "new A index"},
                {"B.dat", "new B data"},
                {"B.idx", "old B index"},
                {"B.dbk", "old B data"}};
    }

  private:
    static std::map<std::string, std::vector<uint8_t>>
    Bytes(const std::map<std::string, std::string>& texts) {
        std::map<std::string, std::vector<uint8_t>> bytes;
        for (const auto& [name, text] : texts)
            bytes[name] = std::vector<uint8_t>(text.begin(), text.end());
        return bytes;
    }
    static std::map<std::string, std::vector<uint8_t>> Old() { return Bytes(OldState()); }
    // These texts must agree with NewState, which expects them under the final names.
    static std::map<std::string, std::vector<uint8_t>> Fresh() {
        return Bytes({{"A.dat", "new A data"}, {"A.idx", "new A index"}, {"B.dat", "new B data"}});
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
};

TEST(FileReplacement, ReplacesKeepsAndRemovesAndLeavesNothingBehind) {
    TempFolder folder;
    const Replacement replacement(folder.Path());
    replacement.WriteOld();
    replacement.Run(OSJournalIO(), true);
    EXPECT_EQ(replacement.Files(), Replacement::NewState());
}

TEST(FileReplacement, OneGivenUpBeforeReplacingLeavesTheOldFilesAndNoTemporaryOnes) {
    TempFolder folder;
    const Replacement replacement(folder.Path());
    replacement.WriteOld();
    {
        // The inner scope ends the object before the folder is checked. The file was never passed
        // to Add, so this also shows that TempName alone is enough for the destructor to find it.
        TFileReplacement abandoned(folder.Path());
        PutFileBytes(abandoned.TempName(), {1, 2, 3});
    }
    EXPECT_EQ(replacement.Files(), Replacement::OldState());
}

// Forced, the new files reach the disk before the record that moves them in
// can, and the folder after the moves; unforced (a temporary table's files,
// which no crash keeps), nothing is synced.
TEST(FileReplacement, AForcedOneSyncsTheNewFilesBeforeItsRecordAndTheFolderAfterTheMoves) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        TempFolder folder;
        // Only A.dat has an old file, so the two replacements cover both a final name that is
        // taken and one that is free.
        PutFileBytes(folder / "A.dat", {1});
        TRecordingJournalIO io;
        std::vector<std::string> fresh;
        {
            TFileReplacement replacement(folder.Path(), io);
            for (const char* name : {"A.dat", "A.idx"}) {
                fresh.push_back(replacement.TempName());
                PutFileBytes(fresh.back(), {2, 3});
                replacement.Add(fresh.back(), folder / name);
            }
            replacement.Replace(forced);
        }
        // A line missing from the log gives the log's size, a position after every real one. The
        // checks below use that value to mean "never happened".
        const auto at = [&](const std::string& line) {
            return static_cast<size_t>(std::find(io.Log.begin(), io.Log.end(), line) - io.Log.begin());
        };
        const auto record = at("write journal@0");
        const auto lastMove = at("rename " + fresh.back().substr(fresh.back().rfind('/') + 1) + " A.idx");
        // Without this check a missing rename would start the folder search at the end of the log,
        // and the unforced case would pass without proving anything.
        ASSERT_LT(lastMove, io.Log.size());
        for (const std::string& name : fresh) {
            const auto sync = at("sync " + name.substr(name.rfind('/') + 1));
            if (forced)
                EXPECT_LT(sync, record) << name;
            else
                EXPECT_EQ(sync, io.Log.size()) << name;
        }
        // The search starts at the last move because a forced run also syncs the folder when it
        // writes the record, before any move.
        const auto folderSync = std::find(io.Log.begin() + lastMove, io.Log.end(), "sync folder");
        EXPECT_EQ(folderSync != io.Log.end(), forced);
    }
}

// Killed after every step, torn or whole, then recovered: the folder holds
// the old files or the new ones, never a mixture and never a leftover.
TEST(FileReplacement, AKilledReplacementIsFinishedOrUndoneByTheNextRecovery) {
    for (const bool torn : {false, true})
        for (const bool forced : {false, true}) {
            bool completed = false;
            // Each round crashes one step later, in a new folder, until the child gets through
            // without reaching its crash point. The bound of 100 stops the loop if that never
            // happens.
            for (int k = 1; !completed && k < 100; ++k) {
                TempFolder folder;
                const Replacement replacement(folder.Path());
                replacement.WriteOld();
                const pid_t child = ::fork();
                if (child == 0) {
                    TCrashPointJournalIO io(k);
                    io.Torn = torn;
                    // The child leaves by _exit on both paths, so the destructors of objects
                    // copied from the parent do not run in it; the folder is still needed by the
                    // parent.
                    try {
                        replacement.Run(io, forced);
                    } catch (...) {
                        ::_exit(1);
                    }
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                // A child ended by a signal fails here, and below any exit status other than 0 or
                // kCrashExit does too.
                ASSERT_TRUE(WIFEXITED(status));
                completed = WEXITSTATUS(status) == 0;
                ASSERT_TRUE(completed || WEXITSTATUS(status) == kCrashExit) << "k=" << k;
                // The child has been waited for, so its hold on the record ended with it. Recovery
                // also runs after a completed round, where it must change nothing.
                RecoverJournals(folder.Path());
                const auto files = replacement.Files();
                EXPECT_TRUE(files == Replacement::OldState() || files == Replacement::NewState())
                    << "k=" << k << " torn=" << torn << " forced=" << forced;
                // A killed run may end in either state, but one that completed has to show the new
                // files.
                if (completed) {
                    EXPECT_EQ(files, Replacement::NewState());
                }
            }
            // Fails when the loop ran out of rounds, since the later steps would then not have
            // been tried.
            EXPECT_TRUE(completed);
        }
}

} // namespace
} // namespace velqor
