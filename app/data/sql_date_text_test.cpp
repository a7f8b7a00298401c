/*
 * Checks the date text twice: as a string against fixed expectations, and as a literal in SQL run
 * on installed tables, where the engine itself must read it as the intended day.
 */
#include "app/data/sql_date_text.h"

#include <gtest/gtest.h>

#include "app/install/test_installed_tables.h"

namespace quelmaro {
namespace {

// A date that cannot be encoded fails the test here, rather than passing on as 0.
velqor::TDateTime Date(int32_t Year, int32_t Month, int32_t Day) {
    velqor::TDateTime date = 0;
    EXPECT_TRUE(velqor::TryEncodeDate(Year, Month, Day, date));
    return date;
}

TEST(FormataDataSQLTest, YearMonthAndDayArePaddedAroundTheSeparator) {
    struct TCase {
        std::string Separator;
        velqor::TDateTime Date;
        std::string Text;
    };
    // The cases cover padding of year, month and day, an empty separator, a leap day and a number
    // beyond the calendar, which gives the empty text.
    const TCase cases[] = {
        {"-", Date(2023, 1, 5), "2023-01-05"},   {"/", Date(2001, 12, 31), "2001/12/31"},
        {"", Date(2024, 2, 29), "20240229"},     {"-", Date(987, 3, 4), "0987-03-04"},
        {"-", Date(1899, 12, 30), "1899-12-30"}, {"-", 99999999.0, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormataDataSQL(c.Separator, c.Date), c.Text) << c.Text;
}

using FormataDataSQLTableTest = testing::InstalledTablesTest;

// With one row on 5 January and one on 6 January, "=" finds 1, ">=" finds 2, and ">" finds only
// vehicle 2's row.
TEST_F(FormataDataSQLTableTest, ASelectComparingADateColumnWithTheTextFindsTheRow) {
    auto database = Connect();
    const std::string day = FormataDataSQL("-", Date(2023, 1, 5));
    const std::string next = FormataDataSQL("-", Date(2023, 1, 6));
    testing::RunSql(*database, "insert into T07_ABAS (T07_NumVeiculo, T07_Data) values (1, '" + day + "')");
    testing::RunSql(*database, "insert into T07_ABAS (T07_NumVeiculo, T07_Data) values (2, '" + next + "')");
    EXPECT_EQ(testing::RunSql(*database, "select * from T07_ABAS where T07_Data = '" + day + "'"), 1);
    EXPECT_EQ(testing::RunSql(*database, "select * from T07_ABAS where T07_Data >= '" + day + "'"), 2);
    EXPECT_EQ(testing::RunSql(*database,
                              "select * from T07_ABAS where T07_Data > '" + day + "' and T07_NumVeiculo = 2"),
              1);
}

} // namespace
} // namespace quelmaro
