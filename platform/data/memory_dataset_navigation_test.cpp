// Navigation on a memory dataset of 0, 1 and 3 rows: each case runs a few
// moves from the first row and checks where the dataset stands.
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velqor {
namespace {

struct TNavigationCase {
    int Rows;
    const char* Moves; // "First", "Last", "Next", "Prior", "MoveBy:n", blank-separated
    int Id;            // current row's ID, 0 for none
    bool Bof;
    bool Eof;
    int RecNo;
    int Scrolls;    // AfterScroll events during the moves
    int LastMoveBy; // what the last MoveBy answered (0 without one)
};

class NavigationTest : public ::testing::TestWithParam<TNavigationCase> {};

TEST_P(NavigationTest, EndsOnTheExpectedRow) {
    const TNavigationCase& c = GetParam();
    auto table = MakeNumberedTable(c.Rows);
    int scrolls = 0;
    table->AfterScroll = [&](TDataSet*) { ++scrolls; };
    int moved = 0;
    std::istringstream moves(c.Moves);
    std::string move;
    while (moves >> move) {
        if (move == "First")
            table->First();
        else if (move == "Last")
            table->Last();
        else if (move == "Next")
            table->Next();
        else if (move == "Prior")
            table->Prior();
        else
            moved = table->MoveBy(std::stoi(move.substr(move.find(':') + 1)));
    }
    SCOPED_TRACE(std::to_string(c.Rows) + " rows: " + c.Moves);
    EXPECT_EQ(CurrentId(*table), c.Id);
    EXPECT_EQ(table->Bof(), c.Bof);
    EXPECT_EQ(table->Eof(), c.Eof);
    EXPECT_EQ(table->RecNo(), c.RecNo);
    EXPECT_EQ(table->RecordCount(), c.Rows);
    EXPECT_EQ(scrolls, c.Scrolls);
    EXPECT_EQ(moved, c.LastMoveBy);
}

INSTANTIATE_TEST_SUITE_P(
    MemoryDataSet, NavigationTest,
    ::testing::Values(
        // Empty: Bof and Eof stay up; First and Last still scroll, moves do nothing.
        TNavigationCase{0, "", 0, true, true, 0, 0, 0}, TNavigationCase{0, "First", 0, true, true, 0, 1, 0},
        TNavigationCase{0, "Last", 0, true, true, 0, 1, 0},
        TNavigationCase{0, "Last Next", 0, true, true, 0, 1, 0},
        TNavigationCase{0, "First Prior", 0, true, true, 0, 1, 0},
        TNavigationCase{0, "MoveBy:2", 0, true, true, 0, 0, 0},
        // One row: Last sets Eof on it; Next there moves nothing; Prior after Last clears Eof.
        TNavigationCase{1, "", 1, true, false, 1, 0, 0}, TNavigationCase{1, "Last", 1, false, true, 1, 1, 0},
        TNavigationCase{1, "Last Next", 1, false, true, 1, 1, 0},
        TNavigationCase{1, "Next", 1, false, true, 1, 1, 0},
        TNavigationCase{1, "Prior", 1, true, false, 1, 0, 0},
        TNavigationCase{1, "Last Prior", 1, true, false, 1, 2, 0},
        TNavigationCase{1, "MoveBy:2", 1, false, true, 1, 1, 0},
        TNavigationCase{1, "Last MoveBy:-1", 1, true, false, 1, 2, 0},
        // Three rows.
        TNavigationCase{3, "First", 1, true, false, 1, 1, 0},
        TNavigationCase{3, "Last", 3, false, true, 3, 1, 0},
        TNavigationCase{3, "Last Next", 3, false, true, 3, 1, 0},
        TNavigationCase{3, "First Prior", 1, true, false, 1, 1, 0},
        TNavigationCase{3, "Next", 2, false, false, 2, 1, 0},
        TNavigationCase{3, "Next Next Next", 3, false, true, 3, 3, 0},
        TNavigationCase{3, "Last Prior", 2, false, false, 2, 2, 0},
        // The record windows' step: after Last, Prior then Next ends on the last row with Eof down.
        TNavigationCase{3, "Last Prior Next", 3, false, false, 3, 3, 0},
        TNavigationCase{3, "MoveBy:2", 3, false, false, 3, 1, 2},
        TNavigationCase{3, "MoveBy:5", 3, false, true, 3, 1, 2},
        TNavigationCase{3, "Last MoveBy:-1", 2, false, false, 2, 2, -1},
        TNavigationCase{3, "Last MoveBy:-5", 1, true, false, 1, 2, -2},
        TNavigationCase{3, "MoveBy:0", 1, true, false, 1, 0, 0}));

TEST(MemoryDataSetNavigation, RecNoMovesToTheNumberedRowAndRefusesOthers) {
    auto table = MakeNumberedTable(3);
    table->SetRecNo(3);
    EXPECT_EQ(CurrentId(*table), 3);
    EXPECT_FALSE(table->Eof());
    EXPECT_THROW(table->SetRecNo(4), EDatabaseError);
    EXPECT_THROW(table->SetRecNo(0), EDatabaseError);
    EXPECT_EQ(CurrentId(*table), 3);
}

TEST(MemoryDataSetNavigation, AClosedDatasetRefusesToMove) {
    auto table = MakeNumberedTable(2);
    table->Close();
    try {
        table->Next();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Table: Cannot perform this operation on a closed dataset");
    }
}

} // namespace
} // namespace velqor
