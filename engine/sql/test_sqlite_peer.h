/*
 * Keeps one SQLite connection open for the object's lifetime, so tables made through Run last
 * until destruction. Insert writes rows out as SQL literals and sends them through Run, and Select
 * turns a result back into rows of cells. Errors in Run and Select become gtest failures, while
 * Succeeds only returns the outcome, for statements that may be refused.
 */
#pragma once
// Test helper: the SQLite peer of the differential SELECT tests, an
// in-memory database with case-sensitive LIKE whose rows come back as the
// cells the engine's results are read into.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

class TSqliteTable {
  public:
    TSqliteTable() {
        sqlite3_open(":memory:", &FDatabase);
        Run("PRAGMA case_sensitive_like = ON");
    }
    ~TSqliteTable() { sqlite3_close(FDatabase); }

    // ASSERT_EQ leaves only Run, so a caller such as Insert carries on after a failed statement.
    void Run(const std::string& Text) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(FDatabase, Text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message != nullptr ? message : "") << "\n"
            << Text;
    }

    // Whether the statement runs; a refused one changes nothing.
    bool Succeeds(const std::string& Text) {
        return sqlite3_exec(FDatabase, Text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    void Insert(const std::string& Table, const std::vector<TRow>& Rows) {
        Run("BEGIN");
        for (const TRow& row : Rows) {
            std::string text = "INSERT INTO " + Table + " VALUES (";
            for (size_t i = 0; i < row.size(); ++i) {
                if (i > 0) text += ", ";
                // Null is tested first, so a null cell becomes NULL whatever its type; a null and
                // a text a give VALUES (NULL, 'a').
                if (row[i].Null)
                    text += "NULL";
                else if (row[i].IsText)
                    text += "'" + row[i].Text + "'";
                else
                    text += std::to_string(row[i].Number);
            }
            Run(text + ")");
        }
        Run("COMMIT");
    }

    std::vector<TRow> Select(const std::string& Text) {
        std::vector<TRow> rows;
        sqlite3_stmt* statement = nullptr;
        // EXPECT_EQ is used because ASSERT_EQ cannot return from a non-void function; after a
        // failure the statement stays null and the result is empty.
        EXPECT_EQ(sqlite3_prepare_v2(FDatabase, Text.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(FDatabase);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            TRow row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                switch (sqlite3_column_type(statement, i)) {
                case SQLITE_NULL:
                    row.push_back({});
                    break;
                case SQLITE_TEXT:
                    // The string copies the text, as SQLite's pointer lasts only until the next
                    // step.
                    row.push_back(TCell::Of(
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)))));
                    break;
                default:
                    // Integers are read as doubles too, so 3 and 3.0 give the same cell.
                    row.push_back(TCell::Of(sqlite3_column_double(statement, i)));
                    break;
                }
            }
            rows.push_back(row);
        }
        // An unfinalized statement would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    sqlite3* FDatabase = nullptr;
};

} // namespace velqor::testing
