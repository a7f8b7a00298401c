// The start of the differential harness against SQLite: generated SELECTs
// parse here and their translations prepare in SQLite. Running both and
// comparing the rows joins when queries run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "engine/sql/test_select_generator.h"
#include "engine/sql/test_sql_world.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

// Keeps one in-memory SQLite connection with the empty tables t1 and t2 for the whole test. Texts
// are only prepared, never stepped, so a check covers SQLite's syntax and its table and column
// names, not rows.
class TSqlitePeer {
  public:
    TSqlitePeer() {
        sqlite3_open(":memory:", &FDatabase);
        Run("CREATE TABLE t1 (a INTEGER, b INTEGER, s TEXT)");
        Run("CREATE TABLE t2 (a INTEGER, c INTEGER, s TEXT)");
        // SQLite's LIKE ignores the case of ASCII letters by default; this setting lasts as long
        // as the connection.
        Run("PRAGMA case_sensitive_like = ON");
    }
    ~TSqlitePeer() { sqlite3_close(FDatabase); }

    // "" when the text prepares, else SQLite's message.
    std::string PrepareError(const std::string& Text) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(FDatabase, Text.c_str(), -1, &statement, nullptr);
        // A failed prepare leaves the pointer null, and finalizing null does nothing, so one call
        // serves both outcomes and the error message is still there to read.
        sqlite3_finalize(statement);
        return rc == SQLITE_OK ? std::string() : sqlite3_errmsg(FDatabase);
    }

  private:
    // ASSERT_EQ returns from the function it stands in and needs a void one, so a constructor
    // cannot use it directly. After a failure the constructor still goes on to its next call.
    void Run(const char* Text) {
        ASSERT_EQ(sqlite3_exec(FDatabase, Text, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3* FDatabase = nullptr;
};

TEST(SqliteDifferentialTest, GeneratedSelectsParseHereAndPrepareInSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_SQL_DIFF_COUNT", 500);
    testing::TSelectGenerator generator(7001);
    testing::TSqlWorld world;
    TSqlitePeer peer;
    for (int i = 0; i < count; ++i) {
        const testing::TSelectPair pair = generator.Next();
        SCOPED_TRACE(pair.Velqor + "\n" + pair.Sqlite);
        const testing::TRaised raised = world.PrepareError(pair.Velqor);
        ASSERT_EQ(raised.Code, 0) << raised.Message;
        ASSERT_EQ(peer.PrepareError(pair.Sqlite), "");
        // Empties the list in each round, so it does not grow with the case count.
        world.Statements.clear();
    }
}

TEST(SqliteDifferentialTest, TranslationsFollowTheSharedSemantics) {
    testing::TSelectGenerator generator(11);
    // The flags gather over all 300 pairs; the test fails if one of the three forms never turns
    // up.
    bool sawIs = false, sawLimit = false, sawCoalesce = false;
    for (int i = 0; i < 300; ++i) {
        const testing::TSelectPair pair = generator.Next();
        sawIs |= pair.Sqlite.find(" IS ") != std::string::npos;
        // Both halves must hold in the same pair: the row limit is written as top here and as
        // LIMIT for SQLite.
        sawLimit |= pair.Sqlite.find(" LIMIT ") != std::string::npos &&
                    pair.Velqor.find(" top ") != std::string::npos;
        sawCoalesce |= pair.Sqlite.find("COALESCE(") != std::string::npos;
        EXPECT_EQ(pair.Velqor.find(" LIMIT "), std::string::npos);
    }
    EXPECT_TRUE(sawIs && sawLimit && sawCoalesce);
}

} // namespace
} // namespace velqor
