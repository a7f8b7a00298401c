#pragma once
// The benchmark fleet's tables copied into an SQLite database, for the pairs
// that run the application's statements on both: same table and column
// names, integers (booleans as 0 and 1), floats, texts, and dates and times
// as the engine's TDateTime numbers.
#include <sqlite3.h>

#include <string>
#include <vector>

namespace velqor::bench {

// Creates each table of Tables in Db and copies the fleet's rows into it,
// in one transaction; the primary key of an engine table is the SQLite
// table's INTEGER PRIMARY KEY. The components must be started.
void CopyFleetToSqlite(sqlite3* Db, const std::string& FleetFolder, const std::vector<std::string>& Tables);

// Creates in Db the install step's indexes (app/schema.sql) of the tables
// it holds, then gathers SQLite's statistics (ANALYZE).
void CreateInstallIndexes(sqlite3* Db);

} // namespace velqor::bench
