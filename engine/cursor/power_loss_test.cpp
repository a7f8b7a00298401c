// Power cuts at every point of a run of commits, forced and not, a writer's
// crash and the replay of its journal, an optimize and a repair, and of a
// run that makes tables (with MEMO values and without) and renames them:
// after each cut, what the disk may hold opens and verifies, every forced
// commit acknowledged before the cut is there, every commit is whole or
// absent, a table made is whole or absent (absent only before its creation
// was acknowledged), and a table renamed is whole under one of its names.
//
// The runs go in forked children, whose file events stream to a log; the
// test then rebuilds the folder's durable image at the chosen events in
// fresh folders and checks them.
//
// Also two writer processes that take turns on the same tables, and
// sessions of one process that do, writing their journals over the file of
// the process's last forced commit, and sessions of one process that commit
// side by side on threads beside another writer process.
//
// VELQOR_POWER_CUTS sets how many cuts are checked (spread over the events;
// past their number, several seeds per event), VELQOR_POWER_COMMITS the
// length of the run of commits and VELQOR_POWER_TABLES the number of tables
// the other run makes; VELQOR_POWER_KEEP names a folder where a failing run
// leaves what it checked.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/cursor/test_side_by_side.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_power_cut.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::TDurableImage;
using testing::TEventStream;
using testing::TLoggedEvent;

// The run's marks in the log.
enum TMark : int32_t { kReady = 0, kAckForced = 1, kAckUnforced = 2, kAckCreated = 3, kAckRenamed = 4 };

int32_t FromEnvironment(const char* Name, int32_t Default) {
    const char* text = std::getenv(Name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : Default;
}

// Commit C puts RowsOf(C) rows into A and, unless it is an implicit one,
// one into B; every row's Litros is C.
using testing::Implicit;
using testing::RowsOf;

class TPowerRun {
  public:
    explicit TPowerRun(const std::string& Folder) : FWorld(Folder) {
        FWorld.engine.SetTempTablesInDataDirectory(true);
        // Sync points every few commits, and kept journals recycled as fresh
        // ones at each, within a short run.
        FWorld.directory->SetKeptJournalLimit(4);
    }

    void Create() {
        testing::CreateTable(*FWorld.directory, "A", testing::FuelTable());
        testing::CreateTable(*FWorld.directory, "B", testing::FuelTable());
    }
    void Open() {
        FA = testing::NewCursor(*FWorld.directory, "A");
        FB = testing::NewCursor(*FWorld.directory, "B");
        FA->OpenCursor();
        FB->OpenCursor();
    }
    void Close() {
        FA->CloseCursor();
        FB->CloseCursor();
    }

    // Commit C, forced or not; a crash IO makes it the writer's last.
    void Commit(int32_t C, bool Forced, TEventStream& Stream) {
        const std::string note = C % 4 == 0 ? std::string(200 + C, char('a' + C % 26)) : std::string();
        if (Implicit(C)) {
            testing::AddFuel(*FA, "P" + std::to_string(C % 7), C * 10, C, note);
            Stream.Mark(kAckUnforced, C);
            return;
        }
        FWorld.directory->StartTransaction(false);
        for (int32_t j = 0; j < RowsOf(C); ++j)
            testing::AddFuel(*FA, "P" + std::to_string((C + j) % 7), C * 10 + j, C, note);
        testing::AddFuel(*FB, "Q" + std::to_string(C % 3), C, C, note);
        FWorld.directory->CommitTransaction(Forced, true, false);
        Stream.Mark(Forced ? kAckForced : kAckUnforced, C);
    }

    void Optimize(const std::string& Name) {
        Close();
        testing::NewCursor(*FWorld.directory, Name, true)->OptimizeTable("", true, false);
        Open();
    }
    void Repair(const std::string& Name) {
        Close();
        testing::NewCursor(*FWorld.directory, Name, true)
            ->RepairTable(false, false, false, false, true, false);
        Open();
    }

    TDataDirectory& Directory() { return *FWorld.directory; }

  private:
    testing::TableWorld FWorld;
    std::unique_ptr<TDataCursor> FA;
    std::unique_ptr<TDataCursor> FB;
};

// Runs Body in a forked child whose events go to the log; its exit status.
template <typename TBody> int InChild(const std::string& LogName, TBody Body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            TEventStream stream(LogName);
            Body(stream);
        } catch (...) {
            status = 3;
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes the tables with their first forced commit in a child, which closes
// them: the exit status of the child.
int MakeTablesInChild(const std::string& Folder, const std::string& LogName) {
    return InChild(LogName, [&](TEventStream& Stream) {
        TPowerRun run(Folder);
        run.Create();
        run.Open();
        run.Commit(0, true, Stream);
        run.Close();
        Stream.Mark(kReady, 0);
    });
}

using testing::CountRows;

// The values of the marks of Kind acknowledged before the cut.
std::vector<int32_t> Acked(const std::vector<TLoggedEvent>& Marks, TMark Kind) {
    std::vector<int32_t> values;
    for (const TLoggedEvent& mark : Marks)
        if (mark.Mark == Kind) values.push_back(mark.Value);
    return values;
}

bool Contains(const std::vector<int32_t>& Values, int32_t Value) {
    return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

// What is wrong with the folder of the run of commits; empty when nothing.
std::string CheckCommitsCut(const std::string& Folder, const std::vector<TLoggedEvent>& Marks) {
    const std::vector<int32_t> AckedForced = Acked(Marks, kAckForced);
    try {
        testing::TableWorld world(Folder);
        std::map<int32_t, int32_t> a;
        std::map<int32_t, int32_t> b;
        std::string fault = CountRows(*world.directory, "A", a);
        if (fault.empty()) fault = CountRows(*world.directory, "B", b);
        if (!fault.empty()) return fault;
        for (const int32_t c : AckedForced)
            if (a[c] == 0) return "forced commit " + std::to_string(c) + " lost";
        for (const auto& [c, count] : a) {
            const bool whole = count == RowsOf(c) && b[c] == (Implicit(c) ? 0 : 1);
            if (count != 0 && !whole)
                return "commit " + std::to_string(c) + " in part: " + std::to_string(count) + " rows in A, " +
                       std::to_string(b[c]) + " in B";
        }
        for (const auto& [c, count] : b)
            if (count != 0 && a[c] == 0) return "commit " + std::to_string(c) + " in B alone";
        return {};
    } catch (const EVELQOREngineError& error) {
        return "error " + std::to_string(error.ErrorCode) + " " + error.ErrorTableName;
    } catch (const std::exception& error) {
        return error.what();
    }
}

// When VELQOR_POWER_KEEP names a folder, a failing run leaves there (under
// a folder of its own) the writers' folder, the log and the image at the
// first broken cut, for examination.
void KeepForExamination(const std::string& Data, const std::string& LogName, size_t At,
                        const std::function<void(const std::string&)>& MaterialiseImage) {
    const char* keep = std::getenv("VELQOR_POWER_KEEP");
    if (keep == nullptr || *keep == 0) return;
    namespace fs = std::filesystem;
    const fs::path into = fs::path(keep) / ("run-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::create_directories(into, ignored);
    fs::copy(Data, into / "data", fs::copy_options::recursive, ignored);
    const fs::path image = into / ("image-" + std::to_string(At));
    fs::create_directories(image, ignored);
    MaterialiseImage(image.string() + "/");
    fs::copy_file(LogName, into / "events.log", ignored);
    std::fprintf(stderr, "kept the failing run in %s\n", into.c_str());
}

// Cuts the power at Cuts events of the log after its Ready mark (evenly;
// past their number, round after round with other seeds) and expects Check
// (the folder the disk may hold, the run's marks before the cut) to find
// nothing wrong.
void CheckEveryCut(
    const std::string& Data, const std::string& LogName, int32_t Cuts,
    const std::function<std::string(const std::string&, const std::vector<TLoggedEvent>&)>& Check) {
    const std::vector<TLoggedEvent> events = testing::ReadEventLog(LogName);
    size_t ready = 0;
    while (ready < events.size() && events[ready].Mark != kReady)
        ++ready;
    ASSERT_LT(ready, events.size());
    const size_t span = events.size() - ready;
    TDurableImage image(testing::TFileEventLog::Full(Data));
    std::vector<TLoggedEvent> marks;
    int32_t checked = 0;
    int32_t broken = 0;
    std::string faults;
    size_t next = 0; // the next event to apply
    for (int32_t cut = 0; cut < Cuts; ++cut) {
        const auto index = static_cast<size_t>(cut);
        const size_t at = index < span && static_cast<size_t>(Cuts) <= span
                              ? ready + index * span / static_cast<size_t>(Cuts)
                              : ready + index % span;
        if (at < next) {
            image = TDurableImage(testing::TFileEventLog::Full(Data));
            marks.clear();
            next = 0;
        }
        for (; next <= at; ++next) {
            const TLoggedEvent& event = events[next];
            if (event.Mark >= 0)
                marks.push_back(event);
            else
                image.Apply(event.File);
        }
        std::mt19937 random(static_cast<uint32_t>(cut * 7919 + at));
        testing::TempFolder target;
        image.Materialise(target.Path() + "/", random);
        const std::string fault = Check(target.Path(), marks);
        ++checked;
        if (fault.empty()) continue;
        ++broken;
        if (broken == 1)
            KeepForExamination(Data, LogName, at, [&](const std::string& Into) {
                std::mt19937 again(static_cast<uint32_t>(cut * 7919 + at));
                image.Materialise(Into, again);
            });
        if (broken <= 10)
            faults += "cut after event " + std::to_string(at) + " of " + std::to_string(events.size()) +
                      ": " + fault + "\n";
    }
    EXPECT_EQ(broken, 0) << broken << " of " << checked << " cuts broke the rule:\n" << faults;
}

// Cuts the power at every event of the log after its Ready mark (or at the
// environment's count of cuts where that is more) and checks the commits.
void CheckCommitsCutAtEveryEvent(const std::string& Data, const std::string& LogName) {
    const std::vector<TLoggedEvent> events = testing::ReadEventLog(LogName);
    const auto ready = std::find_if(events.begin(), events.end(),
                                    [](const TLoggedEvent& Event) { return Event.Mark == kReady; });
    const auto span = static_cast<int32_t>(events.end() - ready);
    CheckEveryCut(Data, LogName, std::max(span, FromEnvironment("VELQOR_POWER_CUTS", 40)), CheckCommitsCut);
}

TEST(PowerLoss, EveryCutLeavesTablesThatVerifyWithEveryForcedCommitAndNoneInPart) {
    const int32_t commits = FromEnvironment("VELQOR_POWER_COMMITS", 24);
    const int32_t cuts = FromEnvironment("VELQOR_POWER_CUTS", 40);
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    std::mt19937 choose(2026);
    std::vector<bool> forced(commits + 1);
    for (int32_t c = 1; c <= commits; ++c)
        forced[c] = choose() % 3 == 0;
    const int32_t crashAt = commits / 2;

    // The first writer: tables, commits, an optimize, and a crash inside a commit.
    const int first = InChild(log, [&](TEventStream& Stream) {
        TPowerRun run(data.Path());
        run.Create();
        run.Open();
        run.Commit(0, true, Stream);
        Stream.Mark(kReady, 0);
        for (int32_t c = 1; c < crashAt; ++c) {
            run.Commit(c, forced[c], Stream);
            if (c == crashAt / 2) run.Optimize("A");
        }
        testing_files::TCrashPointJournalIO crash(4);
        run.Directory().SetJournalIO(&crash);
        run.Commit(crashAt, forced[crashAt], Stream);
        ::_exit(testing_files::kCrashExit);
    });
    ASSERT_EQ(first, testing_files::kCrashExit);
    // The next one replays what the first left, then goes on, with a repair.
    const int second = InChild(log, [&](TEventStream& Stream) {
        TPowerRun run(data.Path());
        run.Open();
        for (int32_t c = crashAt + 1; c <= commits; ++c) {
            run.Commit(c, forced[c], Stream);
            if (c == crashAt + (commits - crashAt) / 2) run.Repair("B");
        }
        run.Close();
    });
    ASSERT_EQ(second, 0);

    CheckEveryCut(data.Path(), log, cuts, CheckCommitsCut);
}

// Two writer processes with the folder open together take turns: commit C
// is made by writer C % 2, forced or not, and implicit ones among them.
// Each learns of the other's journals only from the count they share.
TEST(PowerLoss, TwoWritersTakingTurnsLeaveEveryForcedCommitAndNoneInPart) {
    const int32_t commits = FromEnvironment("VELQOR_POWER_COMMITS", 24);
    const int32_t cuts = FromEnvironment("VELQOR_POWER_CUTS", 40);
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    std::mt19937 choose(2027);
    std::vector<bool> forced(commits + 1);
    for (int32_t c = 1; c <= commits; ++c)
        forced[c] = choose() % 3 == 0;

    ASSERT_EQ(MakeTablesInChild(data.Path(), log), 0);
    // turn[w]: writer w may make its next commit; ready: both have opened.
    int turn[2][2];
    int ready[2];
    ASSERT_EQ(::pipe(turn[0]), 0);
    ASSERT_EQ(::pipe(turn[1]), 0);
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        if (writers[w] != 0) continue;
        int status = 0;
        try {
            TEventStream stream(log);
            TPowerRun run(data.Path());
            run.Open();
            char c = 0;
            (void)!::write(ready[1], &c, 1);
            for (int32_t commit = 1; commit <= commits; ++commit) {
                if (commit % 2 != w) continue;
                if (::read(turn[w][0], &c, 1) != 1) break;
                run.Commit(commit, forced[commit], stream);
                (void)!::write(turn[1 - w][1], &c, 1);
            }
            run.Close();
        } catch (...) {
            status = 3;
            const char c = 0;
            (void)!::write(turn[1 - w][1], &c, 1);
        }
        ::_exit(status);
    }
    char c = 0;
    for (int w = 0; w < 2; ++w)
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
    (void)!::write(turn[1][1], &c, 1);
    for (int w = 0; w < 2; ++w) {
        int status = -1;
        ::waitpid(writers[w], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
    }
    for (int* ends : {turn[0], turn[1], ready})
        for (int i = 0; i < 2; ++i)
            ::close(ends[i]);

    CheckEveryCut(data.Path(), log, cuts, CheckCommitsCut);
}

// Two sessions of one writer process take turns: commit C is made by
// session C % 2, mostly forced, each written over the journal of the last
// forced commit, whichever session made it; the writer dies at the end with
// both left. Cuts at every event of the run.
TEST(PowerLoss, TwoSessionsOfOneWriterReusingTheirJournalsLeaveEveryForcedCommitAndNoneInPart) {
    // Half the other runs' length: every event is cut.
    const int32_t commits = std::max(2, FromEnvironment("VELQOR_POWER_COMMITS", 24) / 2);
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    std::mt19937 choose(2028);
    std::vector<bool> forced(commits + 1);
    for (int32_t c = 1; c <= commits; ++c)
        forced[c] = choose() % 3 != 0;

    const int status = InChild(log, [&](TEventStream& Stream) {
        TPowerRun first(data.Path());
        first.Create();
        first.Open();
        first.Commit(0, true, Stream);
        TPowerRun second(data.Path());
        second.Open();
        Stream.Mark(kReady, 0);
        for (int32_t c = 1; c <= commits; ++c)
            (c % 2 == 0 ? first : second).Commit(c, forced[c], Stream);
        ::_exit(testing_files::kCrashExit);
    });
    ASSERT_EQ(status, testing_files::kCrashExit);

    CheckCommitsCutAtEveryEvent(data.Path(), log);
}

// Three sessions of one writer process, chosen at random for each commit,
// forced or not, so that one keeps journals of commits without force while
// the others write over the process's last forced commit's; one of them
// closes half-way and opens again, leaving that journal to the others. The
// writer dies at the end. Cuts at every event of the run.
TEST(PowerLoss, SessionsOfOneWriterSharingTheirJournalAtRandomLeaveEveryForcedCommitAndNoneInPart) {
    const int32_t commits = std::max(4, FromEnvironment("VELQOR_POWER_COMMITS", 24) / 2);
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    std::mt19937 choose(2029);
    std::vector<bool> forced(commits + 1);
    std::vector<int> session(commits + 1);
    for (int32_t c = 1; c <= commits; ++c) {
        forced[c] = choose() % 2 == 0;
        session[c] = static_cast<int>(choose() % 3);
    }

    const int status = InChild(log, [&](TEventStream& Stream) {
        std::unique_ptr<TPowerRun> runs[3];
        runs[0] = std::make_unique<TPowerRun>(data.Path());
        runs[0]->Create();
        runs[0]->Open();
        runs[0]->Commit(0, true, Stream);
        for (int i = 1; i < 3; ++i) {
            runs[i] = std::make_unique<TPowerRun>(data.Path());
            runs[i]->Open();
        }
        Stream.Mark(kReady, 0);
        for (int32_t c = 1; c <= commits; ++c) {
            runs[session[c]]->Commit(c, forced[c], Stream);
            if (c != commits / 2) continue;
            runs[session[c]]->Close();
            runs[session[c]] = std::make_unique<TPowerRun>(data.Path());
            runs[session[c]]->Open();
        }
        ::_exit(testing_files::kCrashExit);
    });
    ASSERT_EQ(status, testing_files::kCrashExit);

    CheckCommitsCutAtEveryEvent(data.Path(), log);
}

// Sessions of one writer process commit side by side on threads, mostly
// forced, taking the process's spare journal in turn or writing journals of
// their own while another has it; a second writer process commits beside
// them on the same tables, settling or recovering their journals. Commit C is made by party C % 4 (parties 0
// to 2 the sessions, 3 the other process); both writers die at the end with their journals left. Cuts at
// every event of the run.
TEST(PowerLoss, SessionsCommittingSideBySideBesideAnotherWriterLeaveEveryForcedCommitAndNoneInPart) {
    const int32_t commits = std::max(8, FromEnvironment("VELQOR_POWER_COMMITS", 24));
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    std::mt19937 choose(2030);
    std::vector<bool> forced(commits + 1);
    for (int32_t c = 1; c <= commits; ++c)
        forced[c] = choose() % 4 != 0;

    ASSERT_EQ(MakeTablesInChild(data.Path(), log), 0);
    testing::TSideBySideRun run;
    run.Folder = data.Path();
    run.Forced = forced;
    run.LogName = log;
    run.ForcedMark = kAckForced;
    run.UnforcedMark = kAckUnforced;
    ASSERT_EQ(testing::RunSideBySide(run), "");

    CheckCommitsCutAtEveryEvent(data.Path(), log);
}

// The run of tables: table i is made, gets RowsPerTable rows of Litros i in
// one forced commit (with MEMO values when i is odd, without when it is
// even, so that its BLOB file keeps only what its creation wrote), and all
// but every third are renamed.
constexpr int32_t kRowsPerTable = 2;

std::string MadeName(int32_t I) {
    return "N" + std::to_string(I);
}
std::string RenamedName(int32_t I) {
    return "R" + std::to_string(I);
}
bool Renamed(int32_t I) {
    return I % 3 != 2;
}

// The files of table Name in Folder, by extension.
std::vector<std::string> FilesOf(const std::string& Folder, const std::string& Name) {
    std::vector<std::string> present;
    for (const char* extension : {".dat", ".idx", ".blb"})
        if (std::filesystem::exists(Folder + "/" + Name + extension)) present.push_back(extension);
    return present;
}

// What is wrong with the folder of the run of tables; empty when nothing.
std::string CheckTablesCut(const std::string& Folder, int32_t Tables,
                           const std::vector<TLoggedEvent>& Marks) {
    const std::vector<int32_t> created = Acked(Marks, kAckCreated);
    const std::vector<int32_t> forced = Acked(Marks, kAckForced);
    const std::vector<int32_t> renamed = Acked(Marks, kAckRenamed);
    try {
        testing::TableWorld world(Folder);
        // Opening a table first finishes what the run left half made.
        std::map<int32_t, int32_t> base;
        std::string fault = CountRows(*world.directory, "A", base);
        if (!fault.empty()) return fault;
        for (int32_t i = 0; i < Tables; ++i) {
            const std::string made = MadeName(i);
            const std::string moved = RenamedName(i);
            const size_t madeFiles = FilesOf(Folder, made).size();
            const size_t movedFiles = FilesOf(Folder, moved).size();
            if (madeFiles > 0 && movedFiles > 0) return made + " split between both names";
            if (madeFiles == 0 && movedFiles == 0) {
                if (Contains(created, i)) return made + " lost after it was made";
                continue;
            }
            const std::string& name = madeFiles > 0 ? made : moved;
            if (madeFiles > 0 && Contains(renamed, i)) return made + " not renamed after the rename";
            if (std::max(madeFiles, movedFiles) != 3) return name + " has only some of its files";
            std::map<int32_t, int32_t> rows;
            fault = CountRows(*world.directory, name, rows);
            if (!fault.empty()) return fault;
            if (Contains(forced, i) && rows[i] != kRowsPerTable) return "forced commit of " + name + " lost";
            if (rows[i] != 0 && rows[i] != kRowsPerTable) return "commit of " + name + " in part";
        }
        return {};
    } catch (const EVELQOREngineError& error) {
        return "error " + std::to_string(error.ErrorCode) + " " + error.ErrorTableName;
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(PowerLoss, EveryCutLeavesNewTablesWholeOrAbsentAndRenamedTablesUnderOneName) {
    const int32_t tables = FromEnvironment("VELQOR_POWER_TABLES", 6);
    const int32_t cuts = FromEnvironment("VELQOR_POWER_CUTS", 40);
    testing::TempFolder data;
    testing::TempFolder logFolder;
    const std::string log = logFolder / "events.log";
    const int status = InChild(log, [&](TEventStream& Stream) {
        testing::TableWorld world(data.Path());
        TDataDirectory& directory = *world.directory;
        testing::CreateTable(directory, "A", testing::FuelTable());
        Stream.Mark(kReady, 0);
        for (int32_t i = 0; i < tables; ++i) {
            testing::CreateTable(directory, MadeName(i), testing::FuelTable());
            Stream.Mark(kAckCreated, i);
            {
                auto cursor = testing::NewCursor(directory, MadeName(i));
                cursor->OpenCursor();
                directory.StartTransaction(false);
                for (int32_t j = 0; j < kRowsPerTable; ++j)
                    testing::AddFuel(*cursor, "P" + std::to_string(j), j, i,
                                     i % 2 == 1 ? std::string(300 + i, 'n') : std::string());
                directory.CommitTransaction(true, true, false);
                Stream.Mark(kAckForced, i);
                cursor->CloseCursor();
            }
            if (!Renamed(i)) continue;
            testing::NewCursor(directory, MadeName(i), true)->RenameTable(RenamedName(i));
            Stream.Mark(kAckRenamed, i);
        }
    });
    ASSERT_EQ(status, 0);
    CheckEveryCut(data.Path(), log, cuts,
                  [&](const std::string& Folder, const std::vector<TLoggedEvent>& Marks) {
                      return CheckTablesCut(Folder, tables, Marks);
                  });
}

} // namespace
} // namespace velqor
