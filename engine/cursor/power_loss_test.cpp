// Power cuts at every point of a run of commits, forced and not, a writer's
// crash and the replay of its journal, an optimize and a repair: after each
// cut, what the disk may hold opens and verifies, every forced commit
// acknowledged before the cut is there, and every commit is whole or absent.
//
// The run goes in two forked children (the first dies inside a commit, the
// second opens the folder after it), whose file events stream to a log; the
// test then rebuilds the folder's durable image at the chosen events in
// fresh folders and checks them.
//
// VELQOR_POWER_CUTS sets how many cuts are checked (spread over the events;
// past their number, several seeds per event), VELQOR_POWER_COMMITS the
// length of the run.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/test_rebuilt_tables.h"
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
enum TMark : int32_t { kReady = 0, kAckForced = 1, kAckUnforced = 2 };

int32_t FromEnvironment(const char* Name, int32_t Default) {
    const char* text = std::getenv(Name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : Default;
}

// Commit C puts RowsOf(C) rows into A and, unless it is an implicit one,
// one into B; every row's Litros is C.
bool Implicit(int32_t C) {
    return C % 5 == 4;
}
int32_t RowsOf(int32_t C) {
    return Implicit(C) ? 1 : 1 + C % 3;
}

class TPowerRun {
  public:
    explicit TPowerRun(const std::string& Folder) : FWorld(Folder) {
        FWorld.engine.SetTempTablesInDataDirectory(true);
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

// The rows of a table by commit, or a text saying why they cannot be had.
std::string CountRows(TDataDirectory& Directory, const std::string& Name, std::map<int32_t, int32_t>& Rows) {
    if (!testing::NewCursor(Directory, Name, true)->RepairTable(true, false, false, false, false, false))
        return Name + " does not verify";
    auto cursor = testing::NewCursor(Directory, Name);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        int32_t value = 0;
        bool blank = false;
        cursor->Layout().GetField(3, record.data(), reinterpret_cast<uint8_t*>(&value), blank);
        ++Rows[value];
    }
    cursor->CloseCursor();
    return {};
}

// What is wrong with the folder against the rule; empty when nothing.
std::string CheckCut(const std::string& Folder, const std::vector<int32_t>& AckedForced) {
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

    const std::vector<TLoggedEvent> events = testing::ReadEventLog(log);
    size_t ready = 0;
    while (ready < events.size() && events[ready].Mark != kReady)
        ++ready;
    ASSERT_LT(ready, events.size());
    const size_t span = events.size() - ready;
    TDurableImage image(testing::TFileEventLog::Full(data.Path()));
    std::vector<int32_t> ackedForced;
    int32_t checked = 0;
    int32_t broken = 0;
    std::string faults;
    size_t next = 0; // the next event to apply
    for (int32_t cut = 0; cut < cuts; ++cut) {
        // Evenly over the events after the tables were made; past their
        // number, round after round with other seeds.
        const auto index = static_cast<size_t>(cut);
        const size_t at = index < span && static_cast<size_t>(cuts) <= span
                              ? ready + index * span / static_cast<size_t>(cuts)
                              : ready + index % span;
        if (at < next) {
            image = TDurableImage(testing::TFileEventLog::Full(data.Path()));
            ackedForced.clear();
            next = 0;
        }
        for (; next <= at; ++next) {
            const TLoggedEvent& event = events[next];
            if (event.Mark == kAckForced) ackedForced.push_back(event.Value);
            if (event.Mark < 0) image.Apply(event.File);
        }
        std::mt19937 random(static_cast<uint32_t>(cut * 7919 + at));
        testing::TempFolder target;
        image.Materialise(target.Path() + "/", random);
        const std::string fault = CheckCut(target.Path(), ackedForced);
        ++checked;
        if (fault.empty()) continue;
        ++broken;
        if (broken <= 10)
            faults += "cut after event " + std::to_string(at) + " of " + std::to_string(events.size()) +
                      ": " + fault + "\n";
    }
    EXPECT_EQ(broken, 0) << broken << " of " << checked << " cuts broke the rule:\n" << faults;
}

} // namespace
} // namespace velqor
