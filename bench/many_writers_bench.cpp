// Several writer processes on one database folder, each making small
// transactions of random inserts, updates and deletes, with a reader process
// beside them looking up random keys until they are done; commits per second
// of all writers together.
//
// The engine side commits each full transaction with a forced flush
// ("ManyWriters") or without force ("ManyWritersNoForce"). The SQLite side
// runs the same transactions in WAL mode (BEGIN IMMEDIATE, a busy wait)
// under synchronous FULL, and NORMAL beside the commits without force.
// Every writer works on keys of its own, so that no change waits for a
// record another writer holds; the transactions still take turns on the
// folder.
//
// Run with --benchmark_filter='ManyWriters' to see the pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

constexpr int kWriters = 4;
// Each writer's keys start at its number times this.
constexpr int32_t kKeySpan = 10000000;
const long kCommitsPerWriter = bench::Scaled(250);

TFieldDefinition Field(uint16_t Num, const std::string& Name, uint8_t Type, uint16_t Length) {
    TFieldDefinition field;
    field.FieldNum = Num;
    field.FieldName = Name;
    field.DataType = Type;
    field.Length = Length;
    return field;
}

// One transaction's work of a writer: two inserts, an update and a delete
// of keys it inserted before, chosen at random.
struct TWriterSteps {
    explicit TWriterSteps(int Writer)
        : next(Writer * kKeySpan + 1), random(static_cast<uint32_t>(Writer + 7)) {}

    int32_t Insert() {
        keys.push_back(next);
        return next++;
    }
    int32_t Pick() { return keys[random() % keys.size()]; }
    // A key taken out of the writer's list; 0 when it has too few left.
    int32_t Remove() {
        if (keys.size() < 4) return 0;
        const size_t at = random() % keys.size();
        const int32_t key = keys[at];
        keys[at] = keys.back();
        keys.pop_back();
        return key;
    }

    int32_t next;
    std::vector<int32_t> keys;
    std::mt19937 random;
};

// The flag the parent raises for the reader when the writers are done, in
// memory the forked children share.
class TStopFlag {
  public:
    TStopFlag() {
        void* memory = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        FFlag = new (memory) std::atomic<int>(0);
    }
    ~TStopFlag() { ::munmap(FFlag, sizeof(std::atomic<int>)); }
    TStopFlag(const TStopFlag&) = delete;
    TStopFlag& operator=(const TStopFlag&) = delete;

    void Raise() { FFlag->store(1); }
    bool Raised() const { return FFlag->load() != 0; }

  private:
    std::atomic<int>* FFlag = nullptr;
};

// Runs Body in a forked child that exits with 0, or 1 when Body fails.
template <class TBody> pid_t Forked(TBody Body) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int status = 0;
    try {
        status = Body() ? 0 : 1;
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

bool Finished(pid_t Pid) {
    int status = -1;
    return ::waitpid(Pid, &status, 0) == Pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Forks the writers and the reader, waits for the writers and then stops
// the reader; false when any of them failed.
template <class TWriter, class TReader> bool RunProcesses(TWriter Writer, TReader Reader) {
    TStopFlag stop;
    const pid_t reader = Forked([&] { return Reader(stop); });
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(Forked([&] { return Writer(w); }));
    bool ok = true;
    for (const pid_t pid : writers)
        ok = Finished(pid) && ok;
    stop.Raise();
    return Finished(reader) && ok;
}

// ---- The engine ---------------------------------------------------------

// One process's engine on the folder, with the table open shared.
class TVelqorSide {
  public:
    explicit TVelqorSide(const std::string& Folder) : session(engine) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", Folder, false, false, false);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("MOVIMENTO");
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
        row.resize(cursor->RecordSize());
    }
    ~TVelqorSide() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }

    static void Create(const std::string& Folder) {
        TDataEngine engine;
        engine.Initialize("velqor.lck");
        TDataSession session(engine);
        TDataDirectory* directory = session.OpenDataDirectory("Frota", Folder, false, false, false);
        {
            TDataCursor maker(*directory);
            maker.SetTableName("MOVIMENTO");
            maker.SetExclusive(true);
            TCursorCreateParams create = bench::BenchTable(
                {Field(1, "K", dtInteger, 0), Field(2, "A", dtInteger, 0), Field(3, "S", dtString, 20)},
                {bench::KeyOn("", 1, true), bench::KeyOn("A", 2)});
            maker.CreateTable(create);
        }
        session.CloseDataDirectory(directory, false);
    }

    void Fill(int32_t K, int32_t A) {
        cursor->Layout().InitRecord(row.data());
        bench::PutInteger(*cursor, row, 1, K);
        bench::PutInteger(*cursor, row, 2, A);
        bench::PutText(*cursor, row, 3, "Abastecimento " + std::to_string(A % 100));
    }
    bool Seek(int32_t K) {
        Fill(K, 0);
        return cursor->Find(false, row.data(), 1, false, 0, row.data());
    }
    void Insert(int32_t K, int32_t A) {
        Fill(K, A);
        cursor->AppendRecord(row.data(), false, true, false, false, false);
    }
    void Update(int32_t K, int32_t A) {
        if (!Seek(K) || cursor->GetCurrentRecord(row.data(), true) != 0) return;
        bench::PutInteger(*cursor, row, 2, A);
        cursor->ModifyRecord(row.data(), true, false, false);
    }
    void Delete(int32_t K) {
        if (Seek(K)) cursor->DeleteRecord(row.data(), false);
    }

    TDataEngine engine;
    TDataSession session;
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    std::vector<uint8_t> row;
};

void ManyWritersVelqor(benchmark::State& state, bool Forced) {
    std::unique_ptr<bench::TBenchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder = std::make_unique<bench::TBenchFolder>();
        TVelqorSide::Create(folder->Path());
        state.ResumeTiming();
        const bool ok = RunProcesses(
            [&](int Writer) {
                TVelqorSide side(folder->Path());
                TWriterSteps steps(Writer);
                for (long c = 0; c < kCommitsPerWriter; ++c) {
                    side.directory->StartTransaction(false);
                    side.Insert(steps.Insert(), static_cast<int32_t>(c));
                    side.Insert(steps.Insert(), static_cast<int32_t>(c + 1));
                    side.Update(steps.Pick(), static_cast<int32_t>(c + 2));
                    if (const int32_t key = steps.Remove()) side.Delete(key);
                    side.directory->CommitTransaction(Forced, true, false);
                }
                return true;
            },
            [&](const TStopFlag& Stop) {
                TVelqorSide side(folder->Path());
                std::mt19937 random(3);
                do
                    side.Seek(1 + static_cast<int32_t>(random() % kWriters) * kKeySpan +
                              static_cast<int32_t>(random() % 64));
                while (!Stop.Raised());
                return true;
            });
        if (!ok) state.SkipWithError("a writer or the reader failed");
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(kWriters * kCommitsPerWriter),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(ManyWritersVelqor, Forced, true)
    ->Name("ManyWriters/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ManyWritersVelqor, NoForce, false)
    ->Name("ManyWritersNoForce/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- SQLite -------------------------------------------------------------

sqlite3* OpenWal(const std::string& Path, bool Full) {
    sqlite3* db = nullptr;
    sqlite3_open(Path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    return db;
}

// Runs a prepared statement once with its bound values; false on failure.
bool Step(sqlite3_stmt* Statement) {
    const int result = sqlite3_step(Statement);
    sqlite3_reset(Statement);
    return result == SQLITE_DONE || result == SQLITE_ROW;
}

void ManyWritersSqlite(benchmark::State& state, bool Full) {
    std::unique_ptr<bench::TBenchFolder> folder;
    for (auto _ : state) {
        state.PauseTiming();
        folder = std::make_unique<bench::TBenchFolder>();
        const std::string path = *folder / "frota.db";
        {
            sqlite3* db = OpenWal(path, Full);
            sqlite3_exec(db, "CREATE TABLE movimento(k INTEGER PRIMARY KEY, a INTEGER, s TEXT)", nullptr,
                         nullptr, nullptr);
            sqlite3_exec(db, "CREATE INDEX movimento_a ON movimento(a)", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        state.ResumeTiming();
        const bool ok = RunProcesses(
            [&](int Writer) {
                sqlite3* db = OpenWal(path, Full);
                bench::TSqliteStatement begin(db, "BEGIN IMMEDIATE");
                bench::TSqliteStatement insert(db, "INSERT INTO movimento(k, a, s) VALUES(?, ?, ?)");
                bench::TSqliteStatement update(db, "UPDATE movimento SET a = ? WHERE k = ?");
                bench::TSqliteStatement remove(db, "DELETE FROM movimento WHERE k = ?");
                bench::TSqliteStatement commit(db, "COMMIT");
                TWriterSteps steps(Writer);
                bool done = true;
                const auto add = [&](int32_t K, int32_t A) {
                    const std::string text = "Abastecimento " + std::to_string(A % 100);
                    sqlite3_bind_int(insert.st, 1, K);
                    sqlite3_bind_int(insert.st, 2, A);
                    sqlite3_bind_text(insert.st, 3, text.c_str(), -1, SQLITE_TRANSIENT);
                    done = Step(insert.st) && done;
                };
                for (long c = 0; c < kCommitsPerWriter && done; ++c) {
                    done = Step(begin.st);
                    add(steps.Insert(), static_cast<int32_t>(c));
                    add(steps.Insert(), static_cast<int32_t>(c + 1));
                    sqlite3_bind_int(update.st, 1, static_cast<int32_t>(c + 2));
                    sqlite3_bind_int(update.st, 2, steps.Pick());
                    done = Step(update.st) && done;
                    if (const int32_t key = steps.Remove()) {
                        sqlite3_bind_int(remove.st, 1, key);
                        done = Step(remove.st) && done;
                    }
                    done = Step(commit.st) && done;
                }
                sqlite3_close_v2(db);
                return done;
            },
            [&](const TStopFlag& Stop) {
                sqlite3* db = OpenWal(path, Full);
                bench::TSqliteStatement find(db, "SELECT a, s FROM movimento WHERE k = ?");
                std::mt19937 random(3);
                do {
                    sqlite3_bind_int(find.st, 1,
                                     1 + static_cast<int32_t>(random() % kWriters) * kKeySpan +
                                         static_cast<int32_t>(random() % 64));
                    Step(find.st);
                } while (!Stop.Raised());
                sqlite3_close_v2(db);
                return true;
            });
        if (!ok) state.SkipWithError("a writer or the reader failed");
    }
    state.counters["commits/s"] = benchmark::Counter(static_cast<double>(kWriters * kCommitsPerWriter),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(ManyWritersSqlite, Full, true)
    ->Name("ManyWriters/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ManyWritersSqlite, Normal, false)
    ->Name("ManyWritersNoForce/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
