// A record window's chain on the benchmark fleet (bench_fleet.h): a query,
// a provider on it and a client dataset bound by name.
//
// ProviderOpen: the list of the first 20,000 fuellings joined with their
// vehicle, fuel type and supplier, opened through the provider and the
// client dataset (Velqor); beside it the same query opened by TVELQORQuery
// and read through its fields (Query), and SQLite's same join read into
// rows in memory (Sqlite).
//
// ApplyOne: one edited fuelling applied through the chain, the provider's
// transaction committed with a forced flush (Velqor); the same UPDATE by key
// run by a prepared TVELQORQuery inside a database transaction committed
// the same way (Query); SQLite's UPDATE by key in its own transaction under
// synchronous FULL (Sqlite). Each side writes to a copy of the fleet's
// tables of its own.
//
// Run with --benchmark_filter='ProviderOpen/|ApplyOne/'.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"

namespace {

using namespace velqor;

const long kListRows = 20000;
const char* const kTables[] = {"T04_VEIC", "T05_COMB", "T07_ABAS", "T10_FORN"};

std::string ListSQL(long Rows) {
    return "SELECT a.T07_NumAbastec, a.T07_Data, v.T04_Veiculo, c.T05_Combustivel, f.T10_Fornecedor, "
           "a.T07_Km, a.T07_Litros, a.T07_Valor, a.T07_Obs "
           "FROM T07_ABAS a, T04_VEIC v, T05_COMB c, T10_FORN f "
           "WHERE a.T07_NumAbastec <= " +
           std::to_string(Rows) +
           " AND v.T04_NumVeiculo = a.T07_NumVeiculo AND c.T05_NumCombust = a.T07_NumCombust "
           "AND f.T10_NumFornec = a.T07_NumFornec";
}

// The database "Fleet" on the kept fleet or, for a run that writes, on a
// copy of its four tables in a folder of the run's own.
class TFleet {
  public:
    explicit TFleet(bool Writable) {
        const std::filesystem::path fleet = bench::FleetFolder(1);
        std::string path = fleet.string();
        if (Writable) {
            for (const auto& entry : std::filesystem::directory_iterator(fleet))
                for (const char* table : kTables)
                    if (entry.path().stem() == table)
                        std::filesystem::copy(entry.path(), folder / entry.path().filename().string());
            path = folder.Path();
        }
        database.SetDatabaseName("Fleet");
        database.SetDirectory(path);
        database.Open();
    }

    TComponentsStart start;
    bench::TBenchFolder folder;
    TVELQORDatabase database;
};

// The window's chain on SQL, owned by Owner.
struct TChain {
    TComponent Owner;
    TVELQORQuery* Query1;
    TDataSetProvider* DSprovider1;
    TClientDataSet* ClientDS1;

    explicit TChain(const std::string& SQL) {
        Query1 = new TVELQORQuery(&Owner);
        Query1->SetName("Query1");
        Query1->SetDatabaseName("Fleet");
        Query1->SetSQL(SQL);
        Query1->AfterOpen = [](TDataSet* DataSet) {
            DataSet->Fields()[0]->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        };
        DSprovider1 = new TDataSetProvider(&Owner);
        DSprovider1->SetName("DSprovider1");
        DSprovider1->SetDataSet(Query1);
        DSprovider1->SetOptions({poAutoRefresh});
        ClientDS1 = new TClientDataSet(&Owner);
        ClientDS1->SetName("ClientDS1");
        ClientDS1->SetProviderName("DSprovider1");
    }
};

// The SQLite copy of the four tables, made once.
bench::TSqliteDatabase& SqliteFleet() {
    static std::unique_ptr<bench::TSqliteDatabase> copy = [] {
        auto db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart start;
        bench::CopyFleetToSqlite(db->db, bench::FleetFolder(1), {std::begin(kTables), std::end(kTables)});
        return db;
    }();
    return *copy;
}

// ---- ProviderOpen ----

void ProviderOpenVelqor(benchmark::State& state) {
    TFleet fleet(false);
    const long rows = bench::Scaled(kListRows);
    TChain chain(ListSQL(rows));
    for (auto _ : state) {
        chain.ClientDS1->Open();
        benchmark::DoNotOptimize(chain.ClientDS1->RecordCount());
        state.PauseTiming();
        if (chain.ClientDS1->RecordCount() < rows * 9 / 10) state.SkipWithError("short list");
        chain.ClientDS1->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ProviderOpenVelqor)->Name("ProviderOpen/Velqor")->Unit(benchmark::kMillisecond);

void ProviderOpenQuery(benchmark::State& state) {
    TFleet fleet(false);
    const long rows = bench::Scaled(kListRows);
    TVELQORQuery query;
    query.SetDatabaseName("Fleet");
    query.SetSQL(ListSQL(rows));
    std::vector<Variant> values;
    for (auto _ : state) {
        query.Open();
        long count = 0;
        for (query.First(); !query.Eof(); query.Next()) {
            for (int32_t i = 0; i < query.FieldCount(); ++i)
                values.push_back(query.Fields()[i]->Value());
            ++count;
        }
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        values.clear();
        query.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ProviderOpenQuery)->Name("ProviderOpen/Query")->Unit(benchmark::kMillisecond);

struct TListRow {
    int64_t Number;
    double Date;
    std::string Vehicle, Fuel, Supplier;
    int64_t Km;
    double Litres, Amount;
    std::string Notes;
};

std::string Text(sqlite3_stmt* Statement, int Column) {
    const unsigned char* text = sqlite3_column_text(Statement, Column);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

void ProviderOpenSqlite(benchmark::State& state) {
    bench::TSqliteDatabase& fleet = SqliteFleet();
    const long rows = bench::Scaled(kListRows);
    bench::TSqliteStatement list(fleet.db, ListSQL(rows).c_str());
    std::vector<TListRow> read;
    for (auto _ : state) {
        while (sqlite3_step(list.st) == SQLITE_ROW)
            read.push_back({sqlite3_column_int64(list.st, 0), sqlite3_column_double(list.st, 1),
                            Text(list.st, 2), Text(list.st, 3), Text(list.st, 4),
                            sqlite3_column_int64(list.st, 5), sqlite3_column_double(list.st, 6),
                            sqlite3_column_double(list.st, 7), Text(list.st, 8)});
        sqlite3_reset(list.st);
        benchmark::DoNotOptimize(read.size());
        state.PauseTiming();
        read.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ProviderOpenSqlite)->Name("ProviderOpen/Sqlite")->Unit(benchmark::kMillisecond);

// ---- ApplyOne ----

const long kEditedRows = 100;

void ApplyOneVelqor(benchmark::State& state) {
    TFleet fleet(true);
    TChain chain("SELECT * FROM T07_ABAS WHERE T07_NumAbastec <= " + std::to_string(kEditedRows));
    TClientDataSet& client = *chain.ClientDS1;
    client.Open();
    TField* amount = client.FieldByName("T07_Valor");
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        client.RecNo() < client.RecordCount() ? client.Next() : client.First();
        state.ResumeTiming();
        client.Edit();
        amount->SetAsFloat(100.0 + static_cast<double>(++n % 1000) / 4);
        client.Post();
        if (client.ApplyUpdates(0) != 0) state.SkipWithError("not applied");
    }
}
BENCHMARK(ApplyOneVelqor)->Name("ApplyOne/Velqor")->Unit(benchmark::kMillisecond);

void ApplyOneQuery(benchmark::State& state) {
    TFleet fleet(true);
    TVELQORQuery update;
    update.SetDatabaseName("Fleet");
    update.SetSQL("UPDATE T07_ABAS SET T07_Valor = :Valor WHERE T07_NumAbastec = :Num");
    update.Prepare();
    long n = 0;
    for (auto _ : state) {
        ++n;
        fleet.database.StartTransaction();
        update.Params().ParamByName("Valor")->SetAsFloat(100.0 + static_cast<double>(n % 1000) / 4);
        update.Params().ParamByName("Num")->SetAsInteger(static_cast<int32_t>(n % kEditedRows + 1));
        update.ExecSQL();
        fleet.database.Commit(true);
        if (update.RowsAffected() != 1) state.SkipWithError("not updated");
    }
}
BENCHMARK(ApplyOneQuery)->Name("ApplyOne/Query")->Unit(benchmark::kMillisecond);

void ApplyOneSqlite(benchmark::State& state) {
    bench::TSqliteDatabase& fleet = SqliteFleet();
    sqlite3_exec(fleet.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    bench::TSqliteStatement update(fleet.db, "UPDATE T07_ABAS SET T07_Valor = ? WHERE T07_NumAbastec = ?");
    long n = 0;
    for (auto _ : state) {
        ++n;
        fleet.Exec("BEGIN");
        sqlite3_bind_double(update.st, 1, 100.0 + static_cast<double>(n % 1000) / 4);
        sqlite3_bind_int64(update.st, 2, n % kEditedRows + 1);
        sqlite3_step(update.st);
        sqlite3_reset(update.st);
        fleet.Exec("COMMIT");
    }
}
BENCHMARK(ApplyOneSqlite)->Name("ApplyOne/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
