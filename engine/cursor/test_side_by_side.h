#pragma once
// Test support for writers committing side by side on tables A and B of one
// folder: sessions of one writer process on threads, and a second writer
// process beside them. Commit C puts RowsOf(C) rows into A and, unless it is
// an implicit one, one into B (with a MEMO note every fourth commit); every
// row's Litros is C. Commit C is made by party C % 4: parties 0 to 2 are the
// sessions, 3 the other process. Both writers die at the end with their
// journals left, as a crash would leave them.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_power_cut.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/engine_error.h"

namespace velqor::testing {

inline bool Implicit(int32_t C) {
    return C % 5 == 4;
}
inline int32_t RowsOf(int32_t C) {
    return Implicit(C) ? 1 : 1 + C % 3;
}

// Body, tried again while another session or process holds a lock it needs.
template <typename TBody> void WhenFree(TBody Body) {
    for (int attempt = 0;; ++attempt) {
        try {
            Body();
            return;
        } catch (const EVELQOREngineError&) {
            if (attempt == 20000) throw;
            ::usleep(200);
        }
    }
}

// Commit C made as a transaction whatever C, its start and its commit tried
// again while another session or process holds a lock they need; Acknowledge (when given) is
// told of it once it is made.
inline void CommitSideBySide(TDataDirectory& Directory, TDataCursor& A, TDataCursor& B, int32_t C,
                             bool Forced,
                             const std::function<void(int32_t C, bool Forced)>& Acknowledge = {}) {
    const std::string note = C % 4 == 0 ? std::string(200 + C, char('a' + C % 26)) : std::string();
    // A write refused a lock after the engine's retries (on a loaded
    // machine, beside busy writers) leaves the transaction to be rolled back
    // and made again; only its commit counts.
    for (int attempt = 0;; ++attempt) {
        WhenFree([&] { Directory.StartTransaction(false); });
        try {
            for (int32_t j = 0; j < RowsOf(C); ++j)
                AddFuel(A, "P" + std::to_string((C + j) % 7), C * 10 + j, C, note);
            if (!Implicit(C)) AddFuel(B, "Q" + std::to_string(C % 3), C, C, note);
            break;
        } catch (const EVELQOREngineError&) {
            Directory.RollbackTransaction(false);
            if (attempt == 1000) throw;
            ::usleep(500);
        }
    }
    // A commit refused its write locks (readers beside it) stays open, to
    // be tried again.
    WhenFree([&] { Directory.CommitTransaction(Forced, true, false); });
    if (Acknowledge) Acknowledge(C, Forced);
}

// The rows of a table by commit, or a text saying why they cannot be had.
inline std::string CountRows(TDataDirectory& Directory, const std::string& Name,
                             std::map<int32_t, int32_t>& Rows) {
    if (!NewCursor(Directory, Name, true)->RepairTable(true, false, false, false, false, false))
        return Name + " does not verify";
    auto cursor = NewCursor(Directory, Name);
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

struct TSideBySideRun {
    std::string Folder;
    // Forced[C] for commits 1 to Forced.size() - 1.
    std::vector<bool> Forced;
    // The event log both writers stream their file events to (none when
    // empty), and the marks that acknowledge forced and other commits in it.
    std::string LogName;
    int32_t ForcedMark = 1;
    int32_t UnforcedMark = 2;
    // Run in the caller once both writers made all their commits, before
    // they die.
    std::function<void()> WhileAlive;
    // Processes that open A and B, read them through and close them again
    // and again while the writers commit: each open finishes the journals
    // it finds beside the writers.
    int Readers = 0;
};

constexpr int kSideBySideSessions = 3;

namespace side_by_side {

// Ends the forked writer with status, once the caller lets it (when it made
// all its commits): done tells the caller, die closes when it may go.
[[noreturn]] inline void Finish(int Status, int Done, int Die) {
    const char byte = Status == testing_files::kCrashExit ? 'k' : 'f';
    (void)!::write(Done, &byte, 1);
    char ignored = 0;
    if (Status == testing_files::kCrashExit) (void)!::read(Die, &ignored, 1);
    ::_exit(Status);
}

// The writer's part: the commits of Parties, each on a thread and a
// session of its own.
inline int Commit(const TSideBySideRun& Run, const std::vector<int>& Parties) {
    std::optional<TEventStream> stream;
    if (!Run.LogName.empty()) stream.emplace(Run.LogName);
    const auto acknowledge = [&](int32_t C, bool Forced) {
        if (stream) stream->Mark(Forced ? Run.ForcedMark : Run.UnforcedMark, C);
    };
    const auto commits = static_cast<int32_t>(Run.Forced.size()) - 1;
    std::vector<std::unique_ptr<TableWorld>> worlds;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
    for (size_t s = 0; s < Parties.size(); ++s) {
        worlds.push_back(std::make_unique<TableWorld>(Run.Folder));
        for (const char* name : {"A", "B"}) {
            cursors.push_back(NewCursor(*worlds.back()->directory, name));
            WhenFree([&] { cursors.back()->OpenCursor(); });
        }
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (size_t s = 0; s < Parties.size(); ++s)
        threads.emplace_back([&, s] {
            try {
                for (int32_t c = 1; c <= commits; ++c)
                    if (c % (kSideBySideSessions + 1) == Parties[s])
                        CommitSideBySide(*worlds[s]->directory, *cursors[2 * s], *cursors[2 * s + 1], c,
                                         Run.Forced[c], acknowledge);
            } catch (const EVELQOREngineError& error) {
                std::fprintf(stderr, "party %d: error %d %s\n", Parties[s], error.ErrorCode,
                             error.ErrorTableName.c_str());
                failed = true;
            } catch (...) {
                failed = true;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return failed ? 3 : testing_files::kCrashExit;
}

// Forks a writer that makes the commits of Parties.
inline pid_t Fork(const TSideBySideRun& Run, const std::vector<int>& Parties, int Done[2], int Die[2],
                  const std::vector<int>& Others) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(Done[0]);
    ::close(Die[1]);
    for (const int other : Others)
        ::close(other);
    int status = 3;
    try {
        status = Commit(Run, Parties);
    } catch (...) {
    }
    Finish(status, Done[1], Die[0]);
}

// Forks a reader that opens, reads and closes A and B until stop closes.
inline pid_t ForkReader(const TSideBySideRun& Run, int Stop[2]) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(Stop[1]);
    int status = testing_files::kCrashExit;
    try {
        TableWorld world(Run.Folder);
        for (;;) {
            pollfd stop{Stop[0], POLLIN, 0};
            if (::poll(&stop, 1, 0) != 0) break;
            for (const char* name : {"A", "B"}) {
                auto cursor = NewCursor(*world.directory, name);
                WhenFree([&] { cursor->OpenCursor(); });
                std::vector<uint8_t> record(cursor->RecordSize());
                cursor->SetToBegin();
                while (cursor->GetNextRecord(record.data()) == 0) {
                }
                cursor->CloseCursor();
            }
            ::usleep(1000);
        }
    } catch (const EVELQOREngineError& error) {
        std::fprintf(stderr, "reader: error %d %s\n", error.ErrorCode, error.ErrorTableName.c_str());
        status = 3;
    } catch (...) {
        status = 3;
    }
    ::_exit(status);
}

inline std::string StatusText(int Status) {
    if (WIFEXITED(Status))
        return WEXITSTATUS(Status) == testing_files::kCrashExit
                   ? std::string()
                   : "exit " + std::to_string(WEXITSTATUS(Status));
    return WIFSIGNALED(Status) ? "signal " + std::to_string(WTERMSIG(Status)) : "status unknown";
}

} // namespace side_by_side

// Runs the commits: the other writer process and the sessions' process,
// forked. Empty when both made every commit; otherwise what went wrong.
inline std::string RunSideBySide(const TSideBySideRun& Run) {
    using namespace side_by_side;
    int stop[2];
    if (::pipe(stop) != 0) return "no pipes";
    std::vector<pid_t> readers;
    for (int r = 0; r < Run.Readers; ++r)
        readers.push_back(ForkReader(Run, stop));
    ::close(stop[0]);
    int die[2];
    int otherDone[2];
    if (::pipe(die) != 0 || ::pipe(otherDone) != 0) return "no pipes";
    const pid_t other = Fork(Run, {kSideBySideSessions}, otherDone, die, {stop[1]});
    int sessionsDone[2];
    if (::pipe(sessionsDone) != 0) return "no pipes";
    std::vector<int> parties;
    for (int s = 0; s < kSideBySideSessions; ++s)
        parties.push_back(s);
    const pid_t sessions = Fork(Run, parties, sessionsDone, die, {otherDone[0], otherDone[1], stop[1]});
    ::close(otherDone[1]);
    ::close(sessionsDone[1]);
    ::close(die[0]);
    // Each writer says it is done, or closes its end by dying.
    bool done = true;
    for (const int end : {otherDone[0], sessionsDone[0]}) {
        char byte = 0;
        done = ::read(end, &byte, 1) == 1 && byte == 'k' && done;
        ::close(end);
    }
    ::close(stop[1]);
    std::string fault;
    for (const pid_t reader : readers) {
        int status = -1;
        ::waitpid(reader, &status, 0);
        if (const std::string text = StatusText(status); !text.empty()) fault += "reader: " + text + " ";
    }
    if (done && Run.WhileAlive) Run.WhileAlive();
    ::close(die[1]);
    int otherStatus = -1;
    int sessionsStatus = -1;
    ::waitpid(other, &otherStatus, 0);
    ::waitpid(sessions, &sessionsStatus, 0);
    if (const std::string text = StatusText(otherStatus); !text.empty())
        fault += "other writer: " + text + " ";
    if (const std::string text = StatusText(sessionsStatus); !text.empty()) fault += "sessions: " + text;
    return fault;
}

} // namespace velqor::testing
