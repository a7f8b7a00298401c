/*
 * Copies tables from a fleet folder into SQLite through the engine's own components, one prepared
 * insert per table run once for each row, and builds indexes in a separate call. A field's type
 * picks both the declared column type and the bind call, so the two stay in step. Copy before
 * indexing, since an index needs its table.
 */
#include "bench/bench_fleet_sqlite.h"

#include <sstream>

#include "bench/bench_fleet.h"

#include "components/velqor_database.h"
#include "components/velqor_table.h"
#include "platform/data/field.h"

namespace velqor::bench {

namespace {

const char* SqliteType(TFieldType Type) {
    switch (Type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftAutoInc:
    case ftLargeint:
        return "INTEGER";
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return "REAL";
    default:
        return "TEXT";
    }
}

void Bind(sqlite3_stmt* Statement, int Column, const TField& Field) {
    if (Field.IsNull()) {
        sqlite3_bind_null(Statement, Column);
        return;
    }
    const std::string type = SqliteType(Field.DataType());
    if (type == "INTEGER") {
        sqlite3_bind_int64(Statement, Column,
                           Field.DataType() == ftBoolean ? Field.AsBoolean() : Field.AsLargeInt());
    } else if (type == "REAL") {
        sqlite3_bind_double(Statement, Column, Field.AsFloat());
    } else {
        const std::string text = Field.AsString();
        // SQLITE_TRANSIENT makes SQLite take its own copy, because text is destroyed on leaving
        // this block, before the statement is stepped.
        sqlite3_bind_text(Statement, Column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
}

void CopyTable(sqlite3* Db, TVELQORTable& Table) {
    std::string create = "CREATE TABLE " + Table.TableName() + " (";
    std::string insert = "INSERT INTO " + Table.TableName() + " VALUES (";
    for (int32_t i = 0; i < Table.FieldCount(); ++i) {
        const TField* field = Table.Fields()[i];
        // An ftAutoInc field Id followed by a text field Nome in table T gives "CREATE TABLE T (Id
        // INTEGER PRIMARY KEY, Nome TEXT)" and "INSERT INTO T VALUES (?, ?)".
        create += (i ? ", " : "") + field->FieldName() + " " + SqliteType(field->DataType());
        if (field->DataType() == ftAutoInc) create += " PRIMARY KEY";
        insert += i ? ", ?" : "?";
    }
    sqlite3_exec(Db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db, (insert + ")").c_str(), -1, &statement, nullptr);
    for (Table.First(); !Table.Eof(); Table.Next()) {
        // SQLite numbers parameters from 1, the fields count from 0.
        for (int32_t i = 0; i < Table.FieldCount(); ++i)
            Bind(statement, i + 1, *Table.Fields()[i]);
        sqlite3_step(statement);
        // A stepped statement must be reset before it takes new values; the old bindings survive
        // that, so nulls are bound explicitly too.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

} // namespace

void CopyFleetToSqlite(sqlite3* Db, const std::string& FleetFolder, const std::vector<std::string>& Tables) {
    TVELQORDatabase database;
    database.SetDatabaseName("FleetCopy");
    database.SetDirectory(FleetFolder);
    database.Open();
    // Without an open transaction each insert would commit on its own.
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& name : Tables) {
        TVELQORTable table;
        table.SetDatabaseName("FleetCopy");
        table.SetTableName(name);
        table.Open();
        CopyTable(Db, table);
        table.Close();
    }
    sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
}

void CreateInstallIndexes(sqlite3* Db) {
    std::istringstream script(SchemaScript());
    // Works line by line, so an index statement must begin its line and fit on it whole.
    for (std::string line; std::getline(script, line);) {
        // An index on a table not copied is refused, and left out.
        if (line.rfind("CREATE INDEX ", 0) == 0) sqlite3_exec(Db, line.c_str(), nullptr, nullptr, nullptr);
    }
    // Runs last so that the statistics cover the new indexes.
    sqlite3_exec(Db, "ANALYZE", nullptr, nullptr, nullptr);
}

} // namespace velqor::bench
