#pragma once
// The engine side of the SQL benchmarks beside SQLite: a file database in a
// temporary folder, which is also the private folder that canned results
// are written to, with caches large enough for a million rows (512 MB of
// data and 512 MB of index cache); tables filled by placing their rows, and
// statements run with every row of their result read. The tables are
// shared, so that every execution detects other processes' changes; with
// KeepTablesOpen false the session closes them between statements, as the
// program's sessions do.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"

namespace velqor::bench {

class TSqlBenchDatabase {
  public:
    explicit TSqlBenchDatabase(bool KeepTablesOpen = true) {
        engine.Initialize("velqor.lck");
        UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), KeepTablesOpen, false, false);
        session.SetPrivateDirectory(folder.Path());
    }
    ~TSqlBenchDatabase() { session.CloseDataDirectory(directory, false); }
    TSqlBenchDatabase(const TSqlBenchDatabase&) = delete;
    TSqlBenchDatabase& operator=(const TSqlBenchDatabase&) = delete;

    // The table with rows 0 .. Rows - 1 placed and keyed in Indexes;
    // Fill(cursor, row, i) fills each row after it is cleared.
    template <class TFill>
    void MakeTable(const char* Name, TCursorCreateParams Create, long Rows,
                   std::initializer_list<uint8_t> Indexes, TFill Fill) {
        TDataCursor maker(*directory);
        maker.SetTableName(Name);
        maker.SetExclusive(true);
        maker.CreateTable(Create);
        maker.OpenCursor();
        std::vector<uint8_t> row(maker.RecordSize());
        PlaceRows(maker, Rows, Indexes, [&](long i) {
            std::fill(row.begin(), row.end(), 0);
            Fill(maker, row, i);
            return row;
        });
        maker.CloseCursor();
    }

    std::unique_ptr<TQueryStatement> Prepare(const char* Text) {
        auto statement = std::make_unique<TQueryStatement>(*directory);
        statement->PrepareStatement(Text, 1, 1);
        return statement;
    }

    // Runs the statement and hands every row of its result to
    // Read(cursor, record).
    template <class TRead>
    void RunAndRead(TQueryStatement& Statement, const TStatementParameters& Params, TRead Read) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, Params, false, plan, false, false, false);
        FRow.resize(result->RecordSize());
        while (result->GetNextRecord(FRow.data()) == 0)
            Read(*result, FRow.data());
    }

    TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;

  private:
    std::vector<uint8_t> FRow;
};

} // namespace velqor::bench
