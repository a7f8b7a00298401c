// The query component beside the bare engine statement doing the same work
// (its "?" values in a hand-built hand-over) and SQLite:
//
//   QueryInsert         100,000 runs of a prepared INSERT of three values
//                       (K the unique primary key, V under a second index,
//                       S a short text) inside one transaction: the query
//                       by ExecSQL with its parameters set, SQLite between
//                       BEGIN and COMMIT;
//   QueryPointOpen      a SELECT by key on a million rows reopened with a
//                       new key, its row read through fields (the statement
//                       and SQLite read the record's three columns), after
//                       one untimed pass over the same keys so that both
//                       sides read cached rows;
//   ReportPeriodSelect  the fuelling report's period SELECT (fuellings
//                       joined with vehicles, fuel types and suppliers,
//                       ordered by vehicle, date and reading) over the year
//                       2022 of the benchmark fleet, opened as the report
//                       opens it (not prepared beforehand: each opening
//                       prepares its statement) and every row read through
//                       fields; the statement is made, prepared and run the
//                       same way.
//
// Each has /Velqor (the query) and /Statement, the first two /Sqlite. Run with
// --benchmark_filter='QueryInsert|QueryPointOpen|ReportPeriodSelect'.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_components.h"
#include "bench/bench_cursor_rows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_integer_params.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "components/velqor_query.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"

namespace {

using namespace velqor;

// The two row counts go through bench::Scaled before use, while kPointOpens is taken as it stands,
// both for the untimed warming pass and for the fixed iteration count of the timed loops.
const long kInserts = 100000;
const long kPointRows = 1000000;
const int kPointOpens = 10000;

// A repeatable spread of values from 0 to 99999: i = 1 gives 35761 and i = 2 gives 71522. The
// product is taken in 64 bits, because in 32 it would wrap from i = 2 on. The multiplier shares no
// factor with 100000, so any 100000 consecutive rows hold each value once, in scattered order, and
// the second index gets its entries out of sequence.
int32_t ValueOf(long i) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % 100000);
}

// "Placa " and three digits: every text fits the engine's 16 characters.
void TextOf(long i, char (&Text)[17]) {
    const int n = static_cast<int>(i % 1000);
    // Ten bytes are the nine characters and the closing zero. The rest of Text is left as it was,
    // so a caller that copies all 17 bytes must start from a zeroed array.
    std::memcpy(Text, "Placa 000", 10);
    // The three zeros are overwritten with the digits of i modulo 1000: i = 1234 leaves n = 234
    // and the text "Placa 234". Texts therefore repeat every 1000 rows.
    Text[6] = static_cast<char>('0' + n / 100);
    Text[7] = static_cast<char>('0' + n / 10 % 10);
    Text[8] = static_cast<char>('0' + n % 10);
}

std::unique_ptr<TVELQORQuery> MakeQuery(const char* SQL) {
    auto query = std::make_unique<TVELQORQuery>();
    // The query is tied to its database by name only, so callers make their connection first and
    // declare the query after it, which also destroys the query first.
    query->SetDatabaseName("Bench");
    query->SetSQL(SQL);
    return query;
}

// The statement works on the database's handle directly and must not outlive it. Live plays the
// part of the query's SetRequestLive, so a benchmark pair has to pass the same choice on both
// sides to compare equal work.
std::unique_ptr<TQueryStatement> MakeStatement(TVELQORDatabase& Database, const char* SQL, bool Live) {
    auto statement = std::make_unique<TQueryStatement>(*Database.Handle());
    statement->SetWantLiveResult(Live);
    statement->PrepareStatement(SQL, 1, 1);
    return statement;
}

// ---- QueryInsert ----

const char* const kInsertSQL = "INSERT INTO T_INS (K, V, S) VALUES (:K, :V, :S)";

// A fresh folder with the empty table, K under the unique primary index
// and V under "ByV".
class InsertTable {
  public:
    InsertTable() : connection(folder.Path()) {
        // The cursor that creates the table is local to the constructor, so its exclusive use is
        // over before a benchmark opens the table for inserting.
        TDataCursor cursor(*connection.database.Handle());
        cursor.SetTableName("T_INS");
        cursor.SetExclusive(true);
        TCursorCreateParams create = bench::BenchTable({bench::BenchField(1, "K", dtInteger, 0, 0),
                                                        bench::BenchField(2, "V", dtInteger, 0, 0),
                                                        bench::BenchField(3, "S", dtString, 16, 0)},
                                                       {bench::KeyOn("", 1, true), bench::KeyOn("ByV", 2)});
        cursor.CreateTable(create);
    }
    // The folder is declared before the connection because members are built in that order and the
    // connection takes its path. They are destroyed in reverse, the connection before its folder.
    bench::TBenchFolder folder;
    bench::TComponentsDatabase connection;
};

// The three values of the bare statement: two integers and a text of 16.
class InsertValues {
  public:
    // Lays the values out one after another, each behind a leading byte set to 1. The offsets come
    // out as 0, 5 and 10, so the data starts at 1, 6 and 11 and ends with byte 27, filling the 28
    // bytes of FBuffer exactly.
    InsertValues() {
        const uint8_t types[3] = {dtInteger, dtInteger, dtString};
        // The text takes 17 bytes, its 16 characters and the closing zero.
        const uint16_t sizes[3] = {4, 4, 17};
        uint16_t offset = 0;
        for (int i = 0; i < 3; ++i) {
            FDefinitions[i].DataType = types[i];
            FDefinitions[i].DataSize = sizes[i];
            FDefinitions[i].Offset = offset;
            FPointers[i] = &FDefinitions[i];
            FBuffer[offset] = 1;
            offset = static_cast<uint16_t>(offset + sizes[i] + 1);
        }
        Params.ParamCount = 3;
        Params.ParamDefinitions = FPointers;
        Params.RecordBuffer = FBuffer;
        Params.RecordBufferSize = sizeof FBuffer;
    }
    // Only the data bytes change from row to row; definitions, pointers and leading bytes stay as
    // the constructor left them. The positions 1, 6 and 11 are written out by hand, so a change of
    // the types or sizes above has to be carried over here.
    void Set(long i, const char (&Text)[17]) {
        PutLE<int32_t>(FBuffer + 1, static_cast<int32_t>(i + 1));
        PutLE<int32_t>(FBuffer + 6, ValueOf(i));
        std::memcpy(FBuffer + 11, Text, 17);
    }
    // Holds pointers into this same object's private arrays. A copied or moved InsertValues would
    // still point at the arrays of the first one, so it is used in place.
    TStatementParameters Params;

  private:
    TFieldDefinition FDefinitions[3];
    const TFieldDefinition* FPointers[3] = {};
    uint8_t FBuffer[4 + 4 + 17 + 3] = {};
};

void QueryInsertVelqor(benchmark::State& state) {
    InsertTable table;
    auto query = MakeQuery(kInsertSQL);
    query->Prepare();
    // The parameters are looked up once, after Prepare, so that the timed loop pays for setting
    // values and not for finding names.
    TVELQORParam* k = query->ParamByName("K");
    TVELQORParam* v = query->ParamByName("V");
    TVELQORParam* s = query->ParamByName("S");
    char text[17] = {};
    const long rows = bench::Scaled(kInserts);
    // Runs on across the iterations instead of starting again at 0: K is unique, and a second
    // iteration from key 1 would collide with the rows of the first.
    long next = 0;
    for (auto _ : state) {
        table.connection.database.StartTransaction();
        for (long i = 0; i < rows; ++i, ++next) {
            TextOf(next, text);
            k->SetAsInteger(static_cast<int32_t>(next + 1));
            v->SetAsInteger(ValueOf(next));
            s->SetAsString(text);
            query->ExecSQL();
        }
        // One commit closes the whole batch, without the forced flush, so its cost is shared by
        // all rows of the iteration.
        table.connection.database.Commit(false);
    }
    state.SetItemsProcessed(next);
}
// The iteration count is fixed because the table keeps growing: all three QueryInsert benchmarks
// must do the same number of inserts into a table of the same size to be comparable.
BENCHMARK(QueryInsertVelqor)->Name("QueryInsert/Velqor")->Unit(benchmark::kMillisecond)->Iterations(3);

void QueryInsertStatement(benchmark::State& state) {
    InsertTable table;
    auto statement =
        MakeStatement(table.connection.database, "INSERT INTO T_INS (K, V, S) VALUES (?, ?, ?)", false);
    InsertValues values;
    char text[17] = {};
    TDataCursor* result = nullptr;
    std::string plan;
    const long rows = bench::Scaled(kInserts);
    long next = 0;
    for (auto _ : state) {
        table.connection.database.StartTransaction();
        for (long i = 0; i < rows; ++i, ++next) {
            TextOf(next, text);
            values.Set(next, text);
            // The hand-over is the same object at every run; the statement finds the new row
            // because Set has rewritten the buffer it points to.
            statement->ExecuteStatement(result, values.Params, false, plan, false, false, false);
        }
        table.connection.database.Commit(false);
    }
    state.SetItemsProcessed(next);
}
BENCHMARK(QueryInsertStatement)->Name("QueryInsert/Statement")->Unit(benchmark::kMillisecond)->Iterations(3);

void QueryInsertSqlite(benchmark::State& state) {
    bench::TSqliteDatabase db({.CacheMiB = bench::LargeCacheMiB});
    // An INTEGER PRIMARY KEY is SQLite's own row id, so k needs no separate index and tv is the
    // only extra one to maintain.
    db.Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, s TEXT)");
    db.Exec("CREATE INDEX tv ON t(v)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db.db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    char text[17] = {};
    const long rows = bench::Scaled(kInserts);
    long next = 0;
    for (auto _ : state) {
        db.Exec("BEGIN");
        for (long i = 0; i < rows; ++i, ++next) {
            TextOf(next, text);
            sqlite3_bind_int(insert, 1, static_cast<int>(next + 1));
            sqlite3_bind_int(insert, 2, ValueOf(next));
            // SQLITE_STATIC spares SQLite a copy of the text. It holds because the buffer is not
            // rewritten until the row has been stepped and the statement reset.
            sqlite3_bind_text(insert, 3, text, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement must be reset before it takes new values; the next binds would
            // be refused otherwise.
            sqlite3_reset(insert);
        }
        db.Exec("COMMIT");
    }
    // The statement has to be finalized before db closes at the end of the function.
    sqlite3_finalize(insert);
    state.SetItemsProcessed(next);
}
BENCHMARK(QueryInsertSqlite)->Name("QueryInsert/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- QueryPointOpen ----

// A million rows (K 1.., V, S) placed once for the run, K under the unique
// primary index.
class PointRows {
  public:
    explicit PointRows(long Rows) {
        // This connection lasts only for the constructor. The benchmarks open their own on the
        // same folder, whereas the SQLite database stays open as a member and keeps its cache.
        bench::TComponentsDatabase connection(folder.Path());
        TDataCursor cursor(*connection.database.Handle());
        cursor.SetTableName("T_POINT");
        cursor.SetExclusive(true);
        TCursorCreateParams create = bench::BenchTable({bench::BenchField(1, "K", dtInteger, 0, 0),
                                                        bench::BenchField(2, "V", dtInteger, 0, 0),
                                                        bench::BenchField(3, "S", dtString, 16, 0)},
                                                       {bench::KeyOn("", 1, true)});
        cursor.CreateTable(create);
        cursor.OpenCursor();
        std::vector<uint8_t> row(cursor.RecordSize());
        char text[17] = {};
        bench::PlaceRows(cursor, Rows, {0}, [&](long i) {
            // One row buffer serves all rows, so it is cleared first to keep anything of the
            // previous record out of the next.
            std::fill(row.begin(), row.end(), 0);
            bench::PutInteger(cursor, row, 1, static_cast<int32_t>(i + 1));
            bench::PutInteger(cursor, row, 2, ValueOf(i));
            TextOf(i, text);
            bench::PutText(cursor, row, 3, text);
            return row;
        });
        cursor.CloseCursor();
        sqlite.Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER, s TEXT)");
        sqlite.Insert("INSERT INTO t VALUES(?, ?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            TextOf(i, text);
            sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(st, 2, ValueOf(i));
            // Here SQLite takes its own copy, since the stepping is done inside Insert and the
            // text buffer is reused for each row.
            sqlite3_bind_text(st, 3, text, -1, SQLITE_TRANSIENT);
        });
    }
    bench::TBenchFolder folder;
    bench::TSqliteDatabase sqlite{{.CacheMiB = bench::LargeCacheMiB}};
};

// Built at the first call and shared by the three QueryPointOpen benchmarks, so a run filtered to
// other benchmarks does not place the rows. The callers make that first call before their timed
// loop.
PointRows& Points() {
    static PointRows rows(bench::Scaled(kPointRows));
    return rows;
}

// A different key each time, spread over the table.
int32_t NextKey(int64_t& Step) {
    // The step shares no factor with a million, so at that size every row is visited before one
    // repeats. From Step = 0 the keys are 7920, 15839 and so on; the 127th step passes the end,
    // 1005713 becoming 5713, which is key 5714. Adding 1 keeps the result within the K values 1 to
    // the row count.
    Step = (Step + 7919) % bench::Scaled(kPointRows);
    return static_cast<int32_t>(Step + 1);
}

// Runs Open once for each key the timed opens will use, and starts Step
// again: a connection of the benchmark starts with cold caches, SQLite's
// were filled when its rows were placed.
template <class TOpen> void WarmPointKeys(const TOpen& Open, int64_t& Step) {
    for (int i = 0; i < kPointOpens; ++i)
        Open();
    // Back at 0, the timed loop draws the very keys just read. This works only while its iteration
    // count is no higher than kPointOpens.
    Step = 0;
}

void QueryPointOpenVelqor(benchmark::State& state) {
    // Points() is evaluated before the connection is constructed, so the connection used for
    // placing the rows is already closed by then.
    bench::TComponentsDatabase connection(Points().folder.Path());
    auto query = MakeQuery("select K, V, S from T_POINT where K = :K");
    query->SetRequestLive(true);
    query->Prepare();
    TVELQORParam* key = query->ParamByName("K");
    int64_t step = 0, sum = 0;
    const auto open = [&] {
        key->SetAsInteger(NextKey(step));
        query->Open();
        sum += query->FieldByName("K")->AsInteger();
        sum += query->FieldByName("V")->AsInteger();
        benchmark::DoNotOptimize(query->FieldByName("S")->AsString());
        // Each opening is closed again so that the next Open runs with the new key.
        query->Close();
    };
    WarmPointKeys(open, step);
    for (auto _ : state)
        open();
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(QueryPointOpenVelqor)
    ->Name("QueryPointOpen/Velqor")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kPointOpens);

void QueryPointOpenStatement(benchmark::State& state) {
    bench::TComponentsDatabase connection(Points().folder.Path());
    auto statement = MakeStatement(connection.database, "select K, V, S from T_POINT where K = ?", true);
    bench::TIntegerParams params(1);
    std::vector<uint8_t> row;
    std::string plan;
    uint8_t number[4];
    char text[17];
    bool blank = false;
    int64_t step = 0, sum = 0;
    const auto open = [&] {
        params.Set(0, NextKey(step));
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result, params.Params, false, plan, false, false, false);
        row.resize(result->RecordSize());
        // GetNextRecord returns 0 for as long as it delivers a record. The key is unique, so the
        // loop body runs once and a second call finds the end, as the second step does in the
        // SQLite version.
        while (result->GetNextRecord(row.data()) == 0) {
            for (uint16_t field = 1; field <= 2; ++field) {
                result->Layout().GetField(field, row.data(), number, blank);
                sum += GetLE<int32_t>(number);
            }
            // S is 16 characters wide, and the 17 bytes of text leave room for the closing zero
            // that std::string needs.
            result->Layout().GetField(3, row.data(), reinterpret_cast<uint8_t*>(text), blank);
            benchmark::DoNotOptimize(std::string(text));
        }
    };
    WarmPointKeys(open, step);
    for (auto _ : state)
        open();
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(QueryPointOpenStatement)
    ->Name("QueryPointOpen/Statement")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kPointOpens);

void QueryPointOpenSqlite(benchmark::State& state) {
    sqlite3* db = Points().sqlite.db;
    sqlite3_stmt* point = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, v, s FROM t WHERE k = ?", -1, &point, nullptr);
    // Starting from 0 without a warming pass gives the same keys in the same order as the other
    // two benchmarks.
    int64_t step = 0, sum = 0;
    for (auto _ : state) {
        sqlite3_bind_int(point, 1, NextKey(step));
        while (sqlite3_step(point) == SQLITE_ROW) {
            sum += sqlite3_column_int(point, 0) + sqlite3_column_int(point, 1);
            // The column's pointer is valid only until the next step or reset. Making a string of
            // it also matches the string the other two sides build.
            benchmark::DoNotOptimize(
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(point, 2))));
        }
        sqlite3_reset(point);
    }
    // The connection belongs to Points() and outlives this function, so the statement must be
    // released here.
    sqlite3_finalize(point);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(QueryPointOpenSqlite)
    ->Name("QueryPointOpen/Sqlite")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kPointOpens);

// ---- ReportPeriodSelect ----

const char* const kPeriodSQL =
    "Select T07_NumVeiculo, T07_Data, T07_Km, T07_Litros, T07_Valor, T07_Obs, \n"
    "       0 as qKmRodado, 0.00 as qKmLitro, 0 as qDiasAbastec, T04_Veiculo, \n"
    "       T07_Litros as qLitros, T07_NumAbastec, T05_Combustivel, T10_Fornecedor \n"
    "  From T07_ABAS, T04_VEIC, T05_COMB, T10_FORN \n"
    "Where \n"
    "T07_NumVeiculo = T04_NumVeiculo and \n"
    "T07_NumCombust = T05_NumCombust and \n"
    "T07_NumFornec  = T10_NumFornec  and \n"
    "T04_Desativado = False and \n"
    "T04_Horimetro  = False and \n"
    "T07_Exclusao  is Null  and \n"
    "T07_Data      >= :P00  and \n"
    "T07_Data      <= :P01      \n"
    "Order By T04_Veiculo, T07_Data, T07_Km";

// The outcome of the encoding is not passed on: a date that does not exist would leave the
// starting value 0. The callers give fixed, valid dates.
TDateTime Day(int32_t Year, int32_t Month, int32_t DayOfMonth) {
    TDateTime date = 0;
    TryEncodeDate(Year, Month, DayOfMonth, date);
    return date;
}

// The same day as a whole number, the form in which the bare statement takes its dtDate
// parameters.
int32_t DayNumber(int32_t Year, int32_t Month, int32_t DayOfMonth) {
    int32_t number = 0;
    TryEncodeDayNumber(Year, Month, DayOfMonth, number);
    return number;
}

// A field's value as its type gives it.
void ReadField(const TField& Field) {
    switch (Field.DataType()) {
    case ftString:
        benchmark::DoNotOptimize(Field.AsString());
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        benchmark::DoNotOptimize(Field.AsInteger());
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        benchmark::DoNotOptimize(Field.AsDateTime());
        break;
    // Every type not listed above is read as a float, so a column of a type that has no such
    // reading needs a case of its own.
    default:
        benchmark::DoNotOptimize(Field.AsFloat());
        break;
    }
}

void ReportPeriodSelectVelqor(benchmark::State& state) {
    bench::TComponentsDatabase connection(bench::FleetFolder());
    auto query = MakeQuery(kPeriodSQL);
    // The parameters exist as soon as the SQL is set, without Prepare. Item 0 is :P00, the first
    // day, and item 1 is :P01, the last; both days are included, and the values hold for all
    // openings.
    query->Params().Items(0)->SetAsDate(Day(2022, 1, 1));
    query->Params().Items(1)->SetAsDate(Day(2022, 12, 31));
    long rows = 0;
    for (auto _ : state) {
        query->Open();
        // The field pointers are gathered after each Open, once per opening, which keeps the
        // lookup by index out of the row loop.
        std::vector<TField*> fields;
        for (int32_t i = 0; i < query->FieldCount(); ++i)
            fields.push_back(query->Fields()[i]);
        for (; !query->Eof(); query->Next(), ++rows)
            for (TField* field : fields)
                ReadField(*field);
        query->Close();
    }
    // The rows are summed over all openings, so the division gives the rows of one period, a
    // figure that should agree with the Statement version's.
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(ReportPeriodSelectVelqor)->Name("ReportPeriodSelect/Velqor")->Unit(benchmark::kMillisecond);

void ReportPeriodSelectStatement(benchmark::State& state) {
    bench::TComponentsDatabase connection(bench::FleetFolder());
    std::string text = kPeriodSQL;
    // Each name is four characters long and occurs once. A name missing from the SQL would make
    // find return npos and replace throw. The question marks keep the order of the names, so
    // parameter 0 stays the first day.
    for (const char* name : {":P00", ":P01"})
        text.replace(text.find(name), 4, "?");
    bench::TIntegerParams params(2, dtDate);
    params.Set(0, DayNumber(2022, 1, 1));
    params.Set(1, DayNumber(2022, 12, 31));
    // GetField is given no buffer size, so value must be at least as large as the widest column of
    // the SELECT.
    std::vector<uint8_t> row, value(600);
    std::string plan;
    bool blank = false;
    long rows = 0;
    for (auto _ : state) {
        // As the query opened without Prepare: a statement of its own for
        // each opening.
        auto statement = MakeStatement(connection.database, text.c_str(), false);
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result, params.Params, false, plan, false, false, false);
        row.resize(result->RecordSize());
        while (result->GetNextRecord(row.data()) == 0) {
            ++rows;
            // Field numbers start at 1 here, unlike the query's Fields(), which count from 0.
            for (uint16_t field = 1; field <= result->FieldCount(); ++field) {
                result->Layout().GetField(field, row.data(), value.data(), blank);
                benchmark::DoNotOptimize(value.data());
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(ReportPeriodSelectStatement)->Name("ReportPeriodSelect/Statement")->Unit(benchmark::kMillisecond);

} // namespace
