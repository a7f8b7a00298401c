// Filters: index-served results against record-evaluated ones over random
// data and conditions; the bit sets kept current through appends, changes
// and deletes; the optimiser's levels, index choice, rewriting and costs;
// record reads; and a writer of another process getting in during a scan.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/cursor/filter_planning.h"
#include "engine/cursor/test_filter_world.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::BitsOf;
using testing::EnvCount;
using testing::InChildProcess;
using testing::MeasureRecord;
using testing::NewCursor;
using testing::RandomMeasure;
using testing::RecordEvaluated;
using testing::TableWorld;
using testing::TempFolder;
using testing::TMeasure;

constexpr const char* TableName = "T09_MEDIDAS";

// A cursor that counts the record slots it reads, and notes at each index
// page fetch the index it stands on, its tree's key and the index fetched.
class TCountingCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    int32_t Reads = 0;
    std::set<uint8_t> StoodOn;
    std::set<std::string> KeysLoaded;
    std::set<uint8_t> Fetched;
    bool GetDataRecord(int32_t RecordNum, bool ReadAhead, bool SetOriginalNumber, TRecord*& Record,
                       uint8_t Direction) override {
        ++Reads;
        return TDataCursor::GetDataRecord(RecordNum, ReadAhead, SetOriginalNumber, Record, Direction);
    }
    bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) override {
        StoodOn.insert(this->IndexPos());
        KeysLoaded.insert(Tree().Key().IndexName());
        Fetched.insert(IndexPos);
        return TDataCursor::GetIndexPage(IndexPos, PageNum, Page);
    }
    void ClearNotes() {
        StoodOn.clear();
        KeysLoaded.clear();
        Fetched.clear();
    }
};

class FilterTest : public ::testing::Test {
  protected:
    void Build(int32_t LocaleID, int32_t Records, uint32_t Seed, bool Exclusive = true) {
        world = std::make_unique<TableWorld>(folder.Path());
        TCursorCreateParams params = testing::MeasureTable(LocaleID);
        params.OverwriteExisting = true;
        testing::CreateTable(*world->directory, TableName, params);
        cursor = std::make_unique<TCountingCursor>(*world->directory);
        cursor->SetTableName(TableName);
        cursor->SetExclusive(Exclusive);
        cursor->OpenCursor();
        random.seed(Seed);
        for (int32_t id = 1; id <= Records; ++id) {
            auto record = MeasureRecord(*cursor, RandomMeasure(random, id));
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        // Deleted slots among the live ones.
        std::vector<uint8_t> buffer(cursor->RecordSize());
        for (int32_t k = 0; k < Records / 8; ++k) {
            cursor->SetIndexPos(0);
            cursor->SetToBegin();
            const int32_t steps = 1 + int32_t(random() % uint32_t(std::max(1, cursor->RecordCount() - 1)));
            for (int32_t i = 0; i < steps; ++i)
                cursor->GetNextRecord(buffer.data());
            if (cursor->GetCurrentRecord(buffer.data(), false) == 0)
                cursor->DeleteRecord(buffer.data(), false);
        }
    }

    // Adds and activates Text; returns the handle.
    int32_t Activate(const std::string& Text, bool Costs = false, bool UseExisting = false,
                     bool CaseInsensitive = false) {
        int32_t handle = 0;
        cursor->AddFilter(nullptr, Text.c_str(), nullptr, true, nullptr, UseExisting, Costs, CaseInsensitive,
                          false, handle);
        cursor->ActivateFilter(handle);
        return handle;
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    std::unique_ptr<TCountingCursor> cursor;
    std::mt19937 random;
};

// Random conditions by operator, over every column kind; the constants
// come from the same small domains as the data.
std::string RandomCondition(std::mt19937& Random, int32_t Depth) {
    auto pick = [&](int32_t N) { return int32_t(Random() % uint32_t(N)); };
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    static const char* const texts[] = {"'a'", "'ab'", "'B'", "'abc'", "'Ab'", "NULLIF('a', 'a')",
                                        "'c'", "''",   "'á'"};
    // A NULL of the column's type: a bare NULL only stands in comparisons.
    auto constant = [&](const std::string& Column, bool Bare = true) -> std::string {
        if (pick(8) == 0 && Bare) return "NULL";
        if (pick(8) == 0 && Column != "Dia") {
            const std::string value = Column == "Nome" || Column == "Sigla" ? "'a'" : "1";
            return "NULLIF(" + value + ", " + value + ")";
        }
        if (Column == "Nome" || Column == "Sigla") return texts[pick(9)];
        if (Column == "Preco") return std::to_string(double(pick(9) - 3) * 0.75);
        if (Column == "Valor") return std::to_string(double(pick(9) * 25 - 50) / 100.0);
        if (Column == "Dia")
            return "'" + std::string(pick(2) ? "2021-07-0" : "2021-06-2") + std::to_string(pick(9) + 1) + "'";
        return std::to_string(pick(12) - 2);
    };
    static const char* const columns[] = {"Nome", "Km", "Preco", "Dia", "Valor", "Sigla", "Obs"};
    const std::string column = columns[pick(7)];
    if (Depth > 0 && pick(3) == 0) {
        switch (pick(3)) {
        case 0:
            return "NOT (" + RandomCondition(Random, Depth - 1) + ")";
        case 1:
            return "(" + RandomCondition(Random, Depth - 1) + ") AND (" + RandomCondition(Random, Depth - 1) +
                   ")";
        default:
            return "(" + RandomCondition(Random, Depth - 1) + ") OR (" + RandomCondition(Random, Depth - 1) +
                   ")";
        }
    }
    switch (pick(9)) {
    case 0:
    case 1:
    case 2: {
        const std::string op = ops[pick(6)];
        if ((op == "=" || op == "<>") && pick(8) == 0)
            return column + (op == "=" ? " IS NULL" : " IS NOT NULL");
        return column + " " + op + " " + constant(column, false);
    }
    case 3:
        return column + (pick(2) ? " IN (" : " NOT IN (") + constant(column, false) + ", " +
               constant(column, false) + ", " + constant(column, false) + ")";
    case 4:
        return column + (pick(2) ? " BETWEEN " : " NOT BETWEEN ") + constant(column, false) + " AND " +
               constant(column, false);
    case 5:
        return std::string(pick(2) ? "Nome" : "Sigla") + (pick(2) ? " = " : " <> ") +
               (pick(2) ? "'ab*'" : "'A*'");
    case 6:
        return std::string("UPPER(Sigla) ") + ops[pick(6)] + " " +
               (pick(3) == 0 ? "'ab'"
                : pick(2)    ? "'AB'"
                             : "'B'");
    case 7:
        return pick(2) ? "1 = 1" : "2 > 3";
    default:
        return "Nome LIKE 'a%'";
    }
}

struct TPropertyCase {
    const char* Name;
    int32_t LocaleID;
};

class FilterPropertyTest : public FilterTest, public ::testing::WithParamInterface<TPropertyCase> {};

// Whatever serves a condition, the same records pass: an index-served bit
// set equals the one that reading every record gives.
TEST_P(FilterPropertyTest, IndexServedBitsEqualRecordEvaluatedBits) {
    const TPropertyCase& c = GetParam();
    if (c.LocaleID != 0 && !IsValidLocaleID(c.LocaleID)) GTEST_SKIP();
    const int32_t cases = EnvCount("VELQOR_FILTER_CASES", 150);
    Build(c.LocaleID, 160, 11 + uint32_t(c.LocaleID));
    int32_t served = 0;
    for (int32_t i = 0; i < cases; ++i) {
        const std::string text = RandomCondition(random, 2);
        SCOPED_TRACE(text);
        int32_t handle = 0;
        try {
            // Half of them with costs: demoted sides are read, not scanned.
            // and a third without regard to case.
            handle = Activate(text, i % 2 == 0, false, i % 3 == 0);
        } catch (const std::exception& e) {
            FAIL() << text << ": " << e.what();
        }
        TFilter& filter = cursor->FindFilter(handle);
        if (filter.OptimizeLevel() != olNone) ++served;
        const std::set<int32_t> expected = RecordEvaluated(*cursor, filter.FilterTokens());
        ASSERT_EQ(BitsOf(filter.Bitmap()), expected) << text;
        EXPECT_EQ(cursor->RecordCount(), int32_t(expected.size())) << text;
        cursor->DropFilter(handle);
    }
    // Most conditions are served by indexes at least in part.
    EXPECT_GT(served, cases / 3);
}

INSTANTIATE_TEST_SUITE_P(Locales, FilterPropertyTest,
                         ::testing::Values(TPropertyCase{"Bytes", 0}, TPropertyCase{"Brazil", 1046}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Conditions served by other indexes are costed, counted and scanned in
// trees of those indexes, the rest read by slot and a NOT's live records
// taken from keys, all while the cursor stands on its own index (or
// physical order) with its own key at every page fetch; the bits are the
// records' own.
TEST_F(FilterTest, ConditionsOnOtherIndexesLeaveTheCursorOnItsIndex) {
    Build(0, 120, 7);
    const char* const conditions[] = {
        "Km >= 2 AND Preco < 1",
        "Km BETWEEN 1 AND 6 AND Km < 4",
        "Dia IN ('2021-07-01', '2021-07-03') AND Obs = 2",
        "NOT (Valor > 0)",
        "Km <> 3 AND Obs < 3",
    };
    struct TOwn {
        uint8_t Index;
        const char* KeyName;
    };
    for (const TOwn own : {TOwn{1, "ByNome"}, TOwn{TDataCursor::PhysicalIndexPos, ""}}) {
        cursor->SetIndexPos(own.Index);
        for (const char* text : conditions) {
            SCOPED_TRACE(std::string(text) + " on index " + std::to_string(own.Index));
            cursor->ClearNotes();
            const int32_t handle = Activate(text, true);
            EXPECT_EQ(cursor->StoodOn, std::set<uint8_t>{own.Index});
            EXPECT_EQ(cursor->KeysLoaded, std::set<std::string>{own.KeyName});
            EXPECT_TRUE(std::any_of(cursor->Fetched.begin(), cursor->Fetched.end(),
                                    [&](uint8_t Index) { return Index != own.Index; }));
            EXPECT_EQ(cursor->IndexPos(), own.Index);
            TFilter& filter = cursor->FindFilter(handle);
            EXPECT_NE(filter.OptimizeLevel(), olNone);
            const std::set<int32_t> expected = RecordEvaluated(*cursor, filter.FilterTokens());
            EXPECT_EQ(BitsOf(filter.Bitmap()), expected);
            EXPECT_EQ(cursor->RecordCount(), int32_t(expected.size()));
            cursor->DropFilter(handle);
        }
    }
}

// After every change through the cursor with RefreshFilter, the bits, the
// count and the key list are what a fresh activation gives.
TEST_F(FilterTest, UpkeepEqualsAFreshActivation) {
    const int32_t steps = EnvCount("VELQOR_FILTER_CASES", 150);
    for (const bool ranged : {false, true}) {
        SCOPED_TRACE(ranged ? "with a range" : "without a range");
        Build(0, 60, 5, false);
        world->engine.SetFilterIndexThreshhold(30);
        auto fresh = NewCursor(*world->directory, TableName, false);
        fresh->OpenCursor();
        for (TDataCursor* c : {static_cast<TDataCursor*>(cursor.get()), fresh.get()}) {
            c->SetIndexPos(2);
            if (ranged) {
                TMeasure low, high;
                low.Km = 0;
                high.Km = 6;
                auto l = MeasureRecord(*c, low), h = MeasureRecord(*c, high);
                // The index is descending: its range runs from high to low.
                c->SetRange(false, h.data(), 1, l.data(), 1);
            }
        }
        const char* text = "(Nome >= 'ab' AND Obs < 3) OR Km = 4";
        Activate(text);
        int32_t freshHandle = 0;
        fresh->AddFilter(nullptr, text, nullptr, true, nullptr, false, false, false, false, freshHandle);
        std::vector<uint8_t> buffer(cursor->RecordSize());
        int32_t nextId = 1000;
        for (int32_t step = 0; step < steps; ++step) {
            const int32_t action = int32_t(random() % 3);
            if (action == 0 || cursor->RecordCount() == 0) {
                auto record = MeasureRecord(*cursor, RandomMeasure(random, nextId++));
                cursor->AppendRecord(record.data(), true, true, false, false, false);
            } else {
                cursor->SetToBegin();
                const int32_t n = 1 + int32_t(random() % uint32_t(cursor->RecordCount()));
                for (int32_t i = 0; i < n; ++i)
                    cursor->GetNextRecord(buffer.data());
                ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), action == 1), 0);
                if (action == 1) {
                    uint8_t id[4] = {};
                    bool blank = false;
                    cursor->Layout().GetField(testing::mfId, buffer.data(), id, blank);
                    TMeasure changed = RandomMeasure(random, GetLE<int32_t>(id));
                    auto record = MeasureRecord(*cursor, changed);
                    cursor->ModifyRecord(record.data(), true, true, false);
                } else {
                    cursor->DeleteRecord(buffer.data(), true);
                }
            }
            fresh->ActivateFilter(freshHandle);
            ASSERT_EQ(BitsOf(cursor->Filters().FilterBitmap()), BitsOf(fresh->Filters().FilterBitmap()))
                << "step " << step;
            ASSERT_EQ(cursor->RecordCount(), fresh->RecordCount()) << "step " << step;
            ASSERT_EQ(cursor->Filters().FilterKeyCount(), fresh->Filters().FilterKeyCount())
                << "step " << step;
        }
        fresh.reset();
        cursor.reset();
        world.reset();
    }
}

// The Ids a cursor shows, in its order, from the first record on.
std::vector<int32_t> VisibleIds(TDataCursor& Cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(buffer.data()) == 0) {
        uint8_t id[4] = {};
        bool blank = false;
        Cursor.Layout().GetField(testing::mfId, buffer.data(), id, blank);
        ids.push_back(GetLE<int32_t>(id));
    }
    return ids;
}

// Appends (into new slots and into slots freed by deletes), changes and
// deletes through a cursor with RefreshFilter leave it showing what a cursor
// opened afresh on the same order, range and filter shows: the same records
// in the same order, the same count and, in physical order, the same bits.
TEST_F(FilterTest, ChangesLeaveWhatAFreshCursorShows) {
    const int32_t steps = EnvCount("VELQOR_FILTER_CASES", 150);
    struct TCase {
        const char* Name;
        uint8_t Index;
        bool Ranged;
        const char* Filter;
    };
    const TCase cases[] = {
        {"physical order", TDataCursor::PhysicalIndexPos, false, nullptr},
        {"physical order, filtered", TDataCursor::PhysicalIndexPos, false, "Km >= 3 OR Nome = 'a'"},
        {"primary index", 0, false, nullptr},
        {"index with a range", 2, true, nullptr},
        {"index with a range, filtered", 2, true, "Obs < 5"},
    };
    const auto setUp = [](TDataCursor& C, const TCase& Case) {
        C.SetIndexPos(Case.Index);
        if (Case.Ranged) {
            TMeasure low, high;
            low.Km = 2;
            high.Km = 7;
            auto l = MeasureRecord(C, low), h = MeasureRecord(C, high);
            // The index is descending: its range runs from high to low.
            C.SetRange(false, h.data(), 1, l.data(), 1);
        }
        if (Case.Filter != nullptr) {
            int32_t handle = 0;
            C.AddFilter(nullptr, Case.Filter, nullptr, true, nullptr, false, false, false, false, handle);
            C.ActivateFilter(handle);
        }
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(0, 40, 7, false);
        setUp(*cursor, c);
        std::vector<uint8_t> buffer(cursor->RecordSize());
        int32_t nextId = 1000;
        for (int32_t step = 0; step < steps; ++step) {
            // Mostly appends, with deletes enough to leave free slots.
            const int32_t action = int32_t(random() % 5);
            if (action < 3 || cursor->RecordCount() == 0) {
                auto record = MeasureRecord(*cursor, RandomMeasure(random, nextId++));
                cursor->AppendRecord(record.data(), true, true, false, false, false);
            } else {
                cursor->SetToBegin();
                const int32_t n = 1 + int32_t(random() % uint32_t(cursor->RecordCount()));
                for (int32_t i = 0; i < n; ++i)
                    cursor->GetNextRecord(buffer.data());
                ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), action == 3), 0);
                if (action == 3) {
                    uint8_t id[4] = {};
                    bool blank = false;
                    cursor->Layout().GetField(testing::mfId, buffer.data(), id, blank);
                    auto record = MeasureRecord(*cursor, RandomMeasure(random, GetLE<int32_t>(id)));
                    cursor->ModifyRecord(record.data(), true, true, false);
                } else {
                    cursor->DeleteRecord(buffer.data(), true);
                }
            }
            auto fresh = NewCursor(*world->directory, TableName, false);
            fresh->OpenCursor();
            setUp(*fresh, c);
            ASSERT_EQ(cursor->RecordCount(), fresh->RecordCount()) << "step " << step;
            if (c.Index == TDataCursor::PhysicalIndexPos) {
                ASSERT_EQ(BitsOf(cursor->Filters().FilterBitmap()), BitsOf(fresh->Filters().FilterBitmap()))
                    << "step " << step;
            }
            ASSERT_EQ(VisibleIds(*cursor), VisibleIds(*fresh)) << "step " << step;
        }
        cursor.reset();
        world.reset();
    }
}

// The optimiser's decisions on a table whose records are known.
TEST_F(FilterTest, OptimiserLevelsIndexesRewritingAndCosts) {
    Build(0, 200, 3);
    struct TCase {
        const char* Text;
        bool Costs;
        TOptimizeLevel Level;
        bool Rewritten;
        const char* FirstColumn; // of the rewritten AND's left side
    };
    const TCase cases[] = {
        {"Km > 5", false, olFull, false, "Km"},
        {"Obs > 1", false, olNone, false, "Obs"},
        {"NOT (Nome = 'ab')", false, olPartial, false, nullptr},
        {"Nome = 'ab' AND Obs > 1", false, olPartial, false, "Nome"},
        {"Obs > 1 AND Nome = 'ab'", false, olPartial, true, "Nome"},
        {"Obs > 1 AND (Obs < 4 AND Km = 3)", false, olPartial, true, "Km"},
        {"Nome = 'ab' OR Obs > 1", false, olNone, false, nullptr},
        {"Nome = 'ab' OR Km < 0", false, olFull, false, nullptr},
        {"Nome <> 'a*'", false, olPartial, false, nullptr},
        {"Nome LIKE '%b'", false, olNone, false, nullptr},
        {"UPPER(Sigla) = 'AB'", false, olFull, false, nullptr},
        {"UPPER(Nome) = 'AB'", false, olNone, false, nullptr},
        {"Km IN (1, 2, 3)", false, olFull, false, nullptr},
        {"Km BETWEEN 1 AND NULLIF(1, 1)", false, olFull, false, nullptr},
        {"1 = 1", false, olFull, false, nullptr},
        // Costs: Id = 7 selects one record; reading it beats scanning Km's index.
        {"Km > -5 AND Id = 7", true, olPartial, true, "Id"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        int32_t handle = 0;
        cursor->AddFilter(nullptr, c.Text, nullptr, true, nullptr, false, c.Costs, false, false, handle);
        TFilter& filter = cursor->FindFilter(handle);
        EXPECT_EQ(filter.OptimizeLevel(), c.Level);
        EXPECT_EQ(filter.Rewritten(), c.Rewritten);
        TExpToken* root = filter.FilterTokens();
        if (c.FirstColumn != nullptr) {
            TExpToken* first = root->TokenOperator == eoAND ? root->LeftExpToken : root;
            ASSERT_NE(first->LeftExpToken, nullptr);
            EXPECT_EQ(first->LeftExpToken->FieldName, c.FirstColumn);
        }
        cursor->DropFilter(handle);
    }
    // The demoted side of the costed AND reads only the records of the other.
    int32_t handle = 0;
    cursor->AddFilter(nullptr, "Km > -5 AND Id = 7", nullptr, true, nullptr, false, true, false, false,
                      handle);
    TExpToken* root = cursor->FindFilter(handle).FilterTokens();
    EXPECT_EQ(root->LeftExpToken->OptimizeCount, 1);
    EXPECT_EQ(root->RightExpToken->OptimizeLevel, olNone);
    EXPECT_EQ(root->RightExpToken->OptimizeCount, 1);
    // One olFull and one olNone filter make the cursor's level partial.
    int32_t other = 0;
    cursor->AddFilter(nullptr, "Obs = 2", nullptr, true, nullptr, false, false, false, false, other);
    cursor->DropFilter(handle);
    cursor->AddFilter(nullptr, "Km = 2", nullptr, true, nullptr, false, false, false, false, handle);
    EXPECT_EQ(cursor->FilterOptimizeLevel(), olPartial);
    cursor->DropFilter(0);
    EXPECT_EQ(cursor->FilterOptimizeLevel(), olNone);
}

TEST_F(FilterTest, CountsMatchTheRecordsAndEndsOfTheOrderGiveEmptyRanges) {
    Build(0, 200, 9);
    const char* texts[] = {"Km > 5",          "Km < 2",           "Km >= 3",           "Km <= -1",
                           "Km <> 4",         "Km > 2147483647",  "Km < -2147483648",  "Km >= 2147483647",
                           "Preco < 0",       "Nome > 'ab'",      "Nome < 'b'",        "Nome = 'ab*'",
                           "Km IN (1, 1, 2)", "Km NOT IN (1, 2)", "Km BETWEEN 1 AND 4"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        int32_t handle = 0;
        cursor->AddFilter(nullptr, text, nullptr, true, nullptr, false, true, false, false, handle);
        TFilter& filter = cursor->FindFilter(handle);
        EXPECT_EQ(filter.OptimizeLevel(), olFull);
        const auto expected = RecordEvaluated(*cursor, filter.FilterTokens());
        // IN, NOT IN and BETWEEN are estimates from their parts' counts.
        if (std::string(text).find(" IN ") == std::string::npos &&
            std::string(text).find("BETWEEN") == std::string::npos) {
            EXPECT_EQ(filter.FilterTokens()->OptimizeCount, int32_t(expected.size()));
        }
        cursor->ActivateFilter(handle);
        EXPECT_EQ(BitsOf(filter.Bitmap()), expected);
        cursor->DropFilter(handle);
    }
}

TEST_F(FilterTest, IndexServedConditionsReadNoRecordAndUseExistingReadsOnlySurvivors) {
    Build(0, 300, 21);
    const int32_t served = Activate("(Km BETWEEN 1 AND 4 OR Nome IN ('a', 'abc')) AND NOT (Preco > 0)");
    TFilter& first = cursor->FindFilter(served);
    ASSERT_EQ(first.OptimizeLevel(), olPartial);
    cursor->Reads = 0;
    cursor->Filters().EvaluateFilter(first);
    EXPECT_EQ(cursor->Reads, 0);
    const int32_t passing = first.Bitmap().TotalBitsSet();
    ASSERT_GT(passing, 0);
    const int32_t second = Activate("Obs = 2", false, true);
    cursor->Reads = 0;
    cursor->Filters().EvaluateFilter(cursor->FindFilter(second));
    EXPECT_EQ(cursor->Reads, passing);
}

// The records a filter reads are read from the file in runs where they lie
// close together (a whole scan, a range of the slot order), and one at a
// time where they lie apart; each is read whole and once.
TEST_F(FilterTest, RecordsReadCloseTogetherComeInRunsAndScatteredOnesAlone) {
    Build(0, 1200, 5, false);
    std::string scattered = "(Id = 200";
    for (int32_t id = 220; id <= 800; id += 20)
        scattered += " OR Id = " + std::to_string(id);
    scattered += ") AND Id + 0 > 0";
    struct Case {
        const char* what;
        std::string text;
        bool alone;
    };
    const Case cases[] = {
        {"every record", "Id + 0 > 0", false},
        {"a range of the slot order", "Id <= 900 AND Id + 0 > 0", false},
        {"records far apart", scattered, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A cold cache: the table's files close with its last cursor, and
        // the engine keeps none of their blocks for the open that follows.
        cursor->CloseCursor();
        world->engine.KeptBlocks().Clear();
        cursor->OpenCursor();
        const TDataFile& file = cursor->DataTable()->DataFile();
        const int32_t readsBefore = file.Reads();
        const int64_t bytesBefore = file.TotalReads();
        const int32_t handle = Activate(c.text);
        TFilter& filter = cursor->FindFilter(handle);
        const int32_t passing = filter.Bitmap().TotalBitsSet();
        ASSERT_GT(passing, 20);
        if (c.alone) {
            EXPECT_EQ(file.Reads() - readsBefore, passing);
            EXPECT_EQ(file.TotalReads() - bytesBefore, int64_t{passing} * file.IOBlockSize());
        } else {
            EXPECT_LT(file.Reads() - readsBefore, passing / 10);
        }
        cursor->DropFilter(handle);
    }
}

// A join's filter: its constant comes from the outer record and takes the
// new value at every reset.
TEST_F(FilterTest, ResetTakesTheOuterRecordsValue) {
    Build(0, 120, 13);
    const int32_t handle = Activate("Km = 0");
    TFilter& filter = cursor->FindFilter(handle);
    TExpToken outerKm;
    outerKm.TokenType = etFIELD;
    outerKm.FieldNumber = testing::mfKm;
    outerKm.DataType = dtInteger;
    outerKm.SetDataSize(4);
    filter.FilterTokens()->RightExpToken->ParamExpToken = &outerKm;
    for (int32_t km : {3, 7, -2}) {
        TMeasure outer;
        outer.Km = km;
        const auto record = MeasureRecord(*cursor, outer);
        cursor->ResetFilter(handle, record.data(), &cursor->Layout(), &TFilterPlanning::FilterFieldValue, 0);
        const auto expected = RecordEvaluated(*cursor, filter.FilterTokens());
        EXPECT_EQ(BitsOf(filter.Bitmap()), expected) << km;
        EXPECT_EQ(cursor->RecordCount(), int32_t(expected.size()));
        EXPECT_FALSE(expected.empty()) << km;
    }
    filter.FilterTokens()->RightExpToken->ParamExpToken = nullptr;
}

bool FailingCallback(void*, TDataCursor&, int32_t, const uint8_t*, int32_t RecordNum) {
    if (RecordNum > 20) throw std::runtime_error("callback failed");
    return true;
}

TEST_F(FilterTest, AFailedActivationLeavesThatFilterInactiveAndTheOthersCombined) {
    Build(0, 80, 4);
    const int32_t good = Activate("Km > 3");
    const int32_t goodCount = cursor->RecordCount();
    int32_t bad = 0;
    cursor->AddFilter(nullptr, nullptr, nullptr, false, &FailingCallback, false, false, false, false, bad);
    EXPECT_THROW(cursor->ActivateFilter(bad), std::runtime_error);
    EXPECT_FALSE(cursor->FindFilter(bad).IsActive());
    EXPECT_TRUE(cursor->FindFilter(good).IsActive());
    EXPECT_EQ(cursor->RecordCount(), goodCount);
    EXPECT_EQ(BitsOf(cursor->Filters().FilterBitmap()), BitsOf(cursor->FindFilter(good).Bitmap()));
}

TEST_F(FilterTest, ErrorsOfAddingAndFindingFilters) {
    Build(0, 5, 1);
    auto codeOf = [&](const char* Text) {
        return testing::CodeOf([&] {
            int32_t handle = 0;
            cursor->AddFilter(nullptr, Text, nullptr, true, nullptr, false, false, false, false, handle);
        });
    };
    EXPECT_EQ(codeOf("Km +"), VELQOR_INVALIDFILTER);
    EXPECT_EQ(codeOf("Nada = 1"), VELQOR_INVALIDFILTER);
    EXPECT_EQ(codeOf("Km + 1"), VELQOR_INVALIDFILTER);
    EXPECT_EQ(codeOf(nullptr), VELQOR_INVALIDFILTER);
    EXPECT_EQ(testing::CodeOf([&] { cursor->FindFilter(7); }), VELQOR_NOSUCHFILTER);
    for (int32_t i = 0; i < TDataCursor::MaxFilters; ++i)
        EXPECT_EQ(codeOf("Km = 1"), 0);
    EXPECT_EQ(codeOf("Km = 1"), VELQOR_INTERNALLIMIT);
    // Handles are reused lowest first.
    cursor->DropFilter(5);
    int32_t handle = 0;
    cursor->AddFilter(nullptr, "Km = 2", nullptr, true, nullptr, false, false, false, false, handle);
    EXPECT_EQ(handle, 5);
    // A setting of 0 reads every record with the lock let go after each.
    cursor->DropFilter(6);
    world->engine.SetMaxReadLockCount(0);
    const int32_t scanned = Activate("Obs >= 0");
    EXPECT_EQ(BitsOf(cursor->FindFilter(scanned).Bitmap()),
              RecordEvaluated(*cursor, cursor->FindFilter(scanned).FilterTokens()));
}

// A scan that reads records lets the read lock go now and then: a writer
// of another process gets in before it ends.
TEST_F(FilterTest, AWriterOfAnotherProcessGetsInDuringALongScan) {
    Build(0, 300, 8, false);
    cursor->FlushBuffers(true, false, false, false, false);
    world->engine.SetReadLockRetries(3000);
    world->engine.SetReadLockWaitTime(2);
    for (const bool releases : {true, false}) {
        SCOPED_TRACE(releases ? "releasing" : "holding");
        // The interval is n div the setting: 300 releases after every
        // record, 1 never before the end.
        world->engine.SetMaxReadLockCount(releases ? 300 : 1);
        int started[2], written[2];
        ASSERT_EQ(::pipe(started), 0);
        ASSERT_EQ(::pipe2(written, O_NONBLOCK), 0);
        const std::string path = folder.Path();
        const pid_t child = ::fork();
        if (child == 0) {
            int result = 1;
            try {
                char byte = 0;
                if (::read(started[0], &byte, 1) == 1) {
                    TableWorld other(path);
                    other.session.SetLockRetries(250);
                    other.session.SetLockWait(20);
                    other.engine.SetWriteLockRetries(3000);
                    other.engine.SetWriteLockWaitTime(2);
                    other.engine.SetReadLockRetries(3000);
                    other.engine.SetReadLockWaitTime(2);
                    auto writer = NewCursor(*other.directory, TableName);
                    writer->OpenCursor();
                    std::mt19937 values(1);
                    auto record = MeasureRecord(*writer, RandomMeasure(values, releases ? 5000 : 5001));
                    writer->AppendRecord(record.data(), false, true, false, false, false);
                    writer->CloseCursor();
                    result = ::write(written[1], "w", 1) == 1 ? 0 : 2;
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "writer: %s\n", e.what());
            }
            ::_exit(result);
        }
        struct TScan {
            int Started, Written;
            int32_t FirstScan; // the live records: calls of the activation's own scan
            int32_t Calls = 0;
            bool Signalled = false;
            bool WriterIn = false;
        } scan{started[1], written[0], cursor->TotalRecordCount()};
        auto slow = [](void* Data, TDataCursor&, int32_t, const uint8_t*, int32_t) {
            auto& s = *static_cast<TScan*>(Data);
            if (!s.Signalled) s.Signalled = ::write(s.Started, "s", 1) == 1;
            // Later refreshes run the callback again; only the first scan counts.
            char byte = 0;
            if (++s.Calls <= s.FirstScan && ::read(s.Written, &byte, 1) == 1) s.WriterIn = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            return true;
        };
        int32_t handle = 0;
        cursor->AddFilter(&scan, nullptr, nullptr, false, slow, false, false, false, false, handle);
        // The scan starts holding the read lock.
        cursor->ReadLockTable();
        cursor->ActivateFilter(handle);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(scan.WriterIn, releases);
        cursor->DropFilter(handle);
        for (int fd : {started[0], started[1], written[0], written[1]})
            ::close(fd);
    }
}

} // namespace
} // namespace velqor

namespace velqor {
namespace {

// Of the indexes whose first field is the column, the case rule decides
// for text, then the smallest key, then the lowest slot.
TEST(FilterIndexChoiceTest, CaseThenSmallestKeyThenLowestSlot) {
    TempFolder folder;
    TableWorld world(folder.Path());
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {testing::Field(1, "Id", dtInteger, 0),
                                     testing::Field(2, "A", dtString, 10),
                                     testing::Field(3, "B", dtInteger, 0)};
    params.Table.NumberOfIndexes = 6;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {1}, 0);
    params.Table.IndexDefinitions[1] = testing::Index("AB", false, {2, 3}, 0);
    params.Table.IndexDefinitions[2] = testing::Index("A", false, {2}, 0);
    params.Table.IndexDefinitions[3] = testing::Index("ANoCase", false, {2}, 0);
    params.Table.IndexDefinitions[3].KeyCaseInsensitive = true;
    params.Table.IndexDefinitions[4] = testing::Index("BA", false, {3, 2}, 0);
    params.Table.IndexDefinitions[5] = testing::Index("BNoCase", false, {3}, 0);
    params.Table.IndexDefinitions[5].KeyCaseInsensitive = true;
    params.Table.IndexDefinitions[6] = testing::Index("B", false, {3}, 0);
    testing::CreateTable(*world.directory, "T01_ESCOLHA", params);
    auto cursor = NewCursor(*world.directory, "T01_ESCOLHA", true);
    cursor->OpenCursor();
    struct TCase {
        uint16_t Field;
        bool CaseInsensitive;
        bool Any;
        int32_t Slot; // -1: none
    };
    const TCase cases[] = {{2, false, false, 2}, {2, true, false, 3}, {2, true, true, 2},
                           {3, false, false, 5}, {3, true, false, 5}, {1, true, false, 0}};
    cursor->SelectIndex(4);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Field) + (c.CaseInsensitive ? " no case" : " case"));
        uint8_t pos = 99;
        EXPECT_EQ(TFilterPlanning::IndexForField(*cursor, c.Field, c.CaseInsensitive, c.Any, pos),
                  c.Slot >= 0);
        EXPECT_EQ(pos, c.Slot >= 0 ? c.Slot : 99);
        // The choice never moves the cursor off its own index.
        EXPECT_EQ(cursor->IndexPos(), 4);
    }
    uint8_t pos = 99;
    EXPECT_FALSE(TFilterPlanning::IndexForField(*cursor, 7, false, true, pos));
    EXPECT_EQ(pos, 99);
}

} // namespace
} // namespace velqor
