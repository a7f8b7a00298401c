// Find, ExactFind, CompareFind, Locate and SetRange with whole and partial
// keys; counts from callers far past the key; and a property test of ranges
// and prefix seeks over string keys under locales 0 and 1046 against the
// comparison the evaluator uses.
//
// VELQOR_SEARCH_ROUNDS sets how many random rounds run.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_navigation_world.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::ByKm;
using testing::ByName;
using testing::ByNameKm;
using testing::KmOf;
using testing::NameOf;
using testing::NavRow;
using testing::NavSettings;
using testing::NavWorld;
using testing::TempFolder;

// Names "Ana", "Bia", "Bruno", "Carla", "Carlos" and a NULL name, with even
// mileages 10, 20, ..., so that odd ones fall between records.
class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        w = std::make_unique<NavWorld>(folder.Path());
        const std::vector<std::optional<std::string>> names = {"Carlos", "Ana", "Bruno", std::nullopt,
                                                               "Carla",  "Bia", "Carla"};
        std::vector<std::vector<uint8_t>> rows;
        for (size_t i = 0; i < names.size(); ++i)
            rows.push_back(NavRow(*w->cursor, names[i], int32_t(i + 1) * 10));
        w->Load(rows);
    }
    TDataCursor& Cursor() { return *w->cursor; }
    std::vector<uint8_t> Row(const std::optional<std::string>& Name, int32_t Km) {
        return NavRow(Cursor(), Name, Km);
    }
    int32_t CurrentKm() { return KmOf(Cursor(), Cursor().CurrentRecordBuffer()); }

    TempFolder folder;
    std::unique_ptr<NavWorld> w;
};

TEST_F(SearchTest, FindWholeUniqueKeys) {
    std::vector<uint8_t> found(Cursor().RecordSize());
    EXPECT_TRUE(Cursor().Find(false, Row("x", 30).data(), 0, false, 0, found.data()));
    EXPECT_EQ(KmOf(Cursor(), found.data()), 30);
    EXPECT_FALSE(Cursor().Find(false, Row("x", 35).data(), 0, true, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 40);
    EXPECT_FALSE(Cursor().Find(false, Row("x", 35).data(), 0, false, 0, nullptr));
    // Past the last key: on the last record.
    EXPECT_FALSE(Cursor().Find(false, Row("x", 99).data(), 0, true, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 70);
    EXPECT_FALSE(Cursor().IsEOF());
    EXPECT_FALSE(Cursor().Find(false, nullptr, 0, false, 0, nullptr));
}

TEST_F(SearchTest, FindPartialKeys) {
    struct Case {
        uint8_t Index;
        std::optional<std::string> Name;
        int32_t Fields;
        uint16_t Partial;
        bool Found;
        int32_t Km; // where the cursor ends
    } cases[] = {
        {ByNameKm, "Carla", 1, 0, true, 50},    // first record of the first field
        {ByName, "Carla", 0, 0, true, 50},      // non-unique: all key fields
        {ByName, "Carxx", 0, 3, true, 50},      // first with "Car"
        {ByName, "Bxxxx", 0, 1, true, 60},      // "Bia" before "Bruno"
        {ByName, "Cz", 0, 2, false, 10},        // none: the last record, "Carlos"
        {ByName, std::nullopt, 0, 0, true, 40}, // NULL sorts first
        // Counts and lengths far past the key are clamped to it.
        {ByNameKm, "Carla", 1000, 0, false, 0},
        {ByNameKm, "Carla", 1, 60000, false, 70}, // the whole mileage: Carla 55 is not there
        {ByName, "Bia", -7, 65535, true, 60},
    };
    for (const Case& c : cases) {
        Cursor().SetIndexPos(c.Index);
        const bool found = Cursor().Find(false, Row(c.Name, 55).data(), c.Fields, false, c.Partial, nullptr);
        EXPECT_EQ(found, c.Found) << (c.Name ? *c.Name : "NULL") << " " << c.Fields << " " << c.Partial;
        if (c.Km != 0) {
            EXPECT_EQ(CurrentKm(), c.Km) << (c.Name ? *c.Name : "NULL");
        }
    }
}

TEST_F(SearchTest, ExactFindIgnoresTheRecordIDAndCompareFindComparesAPrefix) {
    Cursor().SetIndexPos(ByName);
    std::vector<uint8_t> found(Cursor().RecordSize());
    EXPECT_TRUE(Cursor().ExactFind(Row("Carla", 0).data(), found.data()));
    EXPECT_EQ(NameOf(Cursor(), found.data()), "Carla");
    EXPECT_FALSE(Cursor().ExactFind(Row("Carl", 0).data(), nullptr));
    Cursor().SetIndexPos(ByNameKm);
    EXPECT_TRUE(Cursor().CompareFind(Row("Bruno", 1).data(), 1));
    EXPECT_EQ(CurrentKm(), 30);
    EXPECT_FALSE(Cursor().CompareFind(Row("Bz", 1).data(), 1));
    EXPECT_TRUE(Cursor().CompareFind(Row("Bruno", 30).data(), 2));
    EXPECT_FALSE(Cursor().CompareFind(Row("Zzz", 30).data(), 500));
    EXPECT_EQ(CurrentKm(), 10); // "Carlos", the last
}

TEST_F(SearchTest, LocateByAnIndexThatLeadsWithTheFields) {
    TDataCursor::TKeyFields fields{};
    fields[0] = 1;
    uint8_t pos = 0;
    EXPECT_TRUE(Cursor().IndexAvailableForFields(1, fields, false, false, pos));
    EXPECT_EQ(pos, ByName);
    // A case-insensitive search cannot use a case-sensitive index.
    EXPECT_FALSE(Cursor().IndexAvailableForFields(1, fields, true, false, pos));
    std::vector<uint8_t> found(Cursor().RecordSize());
    // The cursor stays on its own index and lands on the record found.
    EXPECT_TRUE(Cursor().Locate(1, fields, Row("Bruno", 0).data(), false, 0, found.data()));
    EXPECT_EQ(Cursor().IndexPos(), ByKm);
    EXPECT_EQ(CurrentKm(), 30);
    EXPECT_EQ(KmOf(Cursor(), found.data()), 30);
    EXPECT_TRUE(Cursor().Locate(1, fields, Row(std::nullopt, 0).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 40);
    EXPECT_TRUE(Cursor().Locate(1, fields, Row("Bix", 0).data(), false, 2, nullptr));
    EXPECT_EQ(CurrentKm(), 60);
    EXPECT_FALSE(Cursor().Locate(1, fields, Row("Dora", 0).data(), false, 0, nullptr));
    fields[1] = 2;
    EXPECT_TRUE(Cursor().Locate(2, fields, Row("Carla", 70).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 70);
    // A count past the list's 128 entries stops at its first 0.
    EXPECT_TRUE(Cursor().Locate(60000, fields, Row("Carla", 50).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 50);
    fields[0] = 99;
    EXPECT_EQ(testing::CodeOf([&] { Cursor().Locate(1, fields, Row("x", 0).data(), false, 0, nullptr); }),
              VELQOR_OUTOFRANGE);
}

// A whole unique key found through another index than the view's: the
// cursor stands on the record in the view's order, with its number there,
// and moves on from it.
TEST_F(SearchTest, LocateThroughAnotherUniqueIndexLandsOnTheViewsRecordNumber) {
    // The view runs by mileage: 10 Carlos, 20 Ana, 30 Bruno, 40 NULL, 50 Carla,
    // 60 Bia, 70 Carla.
    TDataCursor::TKeyFields byNameKm{};
    byNameKm[0] = 1;
    byNameKm[1] = 2;
    struct Case {
        std::optional<std::string> Name;
        int32_t Km;
        int32_t Number; // 0: not found
    } cases[] = {
        {"Carla", 70, 7}, {"Ana", 20, 2}, {"Carlos", 10, 1}, {std::nullopt, 40, 4},
        {"Carla", 50, 5}, {"Bia", 60, 6}, {"Carla", 60, 0},  {"Zeca", 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Name ? *c.Name : "NULL") + " " + std::to_string(c.Km));
        const bool located = Cursor().Locate(2, byNameKm, Row(c.Name, c.Km).data(), false, 0, nullptr);
        EXPECT_EQ(located, c.Number != 0);
        EXPECT_EQ(Cursor().IndexPos(), ByKm);
        if (c.Number == 0) continue;
        EXPECT_EQ(CurrentKm(), c.Km);
        EXPECT_EQ(Cursor().RecordNumber(), c.Number);
        if (c.Number == 7) continue;
        ASSERT_EQ(Cursor().GetNextRecord(nullptr), TDataCursor::NavOk);
        EXPECT_EQ(CurrentKm(), c.Km + 10);
        EXPECT_EQ(Cursor().RecordNumber(), c.Number + 1);
        ASSERT_EQ(Cursor().GetPriorRecord(nullptr), TDataCursor::NavOk);
        EXPECT_EQ(Cursor().RecordNumber(), c.Number);
    }
}

// A record the view's filter hides is not found through an index either,
// its own or another: the search settles on the next record shown, which
// need not be the one asked for.
TEST_F(SearchTest, LocateFindsNoRecordTheFilterHides) {
    // Bruno 30 hidden: the view shows 10 Carlos, 20 Ana, 40 NULL, 50 Carla,
    // 60 Bia, 70 Carla.
    int32_t handle = 0;
    Cursor().AddFilter(nullptr, "Km <> 30", nullptr, true, nullptr, false, false, false, false, handle);
    Cursor().ActivateFilter(handle);
    TDataCursor::TKeyFields byName{};
    byName[0] = 1;
    TDataCursor::TKeyFields byNameKm{};
    byNameKm[0] = 1;
    byNameKm[1] = 2;
    TDataCursor::TKeyFields byKm{};
    byKm[0] = 2;
    struct Case {
        const TDataCursor::TKeyFields* Fields;
        uint16_t Count;
        std::optional<std::string> Name;
        int32_t Km;
        uint16_t Partial;
        int32_t FoundKm; // 0: not found
    } cases[] = {
        {&byName, 1, "Bruno", 0, 0, 0},     {&byName, 1, "Br", 0, 2, 0},
        {&byNameKm, 2, "Bruno", 30, 0, 0},  {&byKm, 1, "x", 30, 0, 0},
        {&byName, 1, "Carla", 0, 0, 50},    {&byName, 1, "Bi", 0, 2, 60},
        {&byNameKm, 2, "Carla", 70, 0, 70}, {&byKm, 1, "x", 40, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Name ? *c.Name : "NULL") + " " + std::to_string(c.Km));
        std::vector<uint8_t> found(Cursor().RecordSize());
        const bool located =
            Cursor().Locate(c.Count, *c.Fields, Row(c.Name, c.Km).data(), false, c.Partial, found.data());
        EXPECT_EQ(located, c.FoundKm != 0);
        EXPECT_EQ(Cursor().IndexPos(), ByKm);
        if (c.FoundKm == 0) continue;
        EXPECT_EQ(CurrentKm(), c.FoundKm);
        EXPECT_EQ(KmOf(Cursor(), found.data()), c.FoundKm);
    }
}

TEST_F(SearchTest, LocateWithoutAUsableIndexReadsTheViewInItsOrder) {
    // The view runs by mileage: 10 Carlos, 20 Ana, 30 Bruno, 40 NULL, 50 Carla,
    // 60 Bia, 70 Carla. No index leads with the mileage and then the name, and
    // none of the name is case-insensitive.
    TDataCursor::TKeyFields byName{};
    byName[0] = 1;
    TDataCursor::TKeyFields byKmName{};
    byKmName[0] = 2;
    byKmName[1] = 1;
    struct Case {
        const TDataCursor::TKeyFields* Fields;
        uint16_t Count;
        std::optional<std::string> Name;
        int32_t Km;
        bool CaseInsensitive;
        uint16_t Partial;
        int32_t FoundKm; // 0: not found
    } cases[] = {
        {&byName, 1, "bruno", 0, true, 0, 30},
        {&byName, 1, "CARLA", 0, true, 0, 50}, // the first in the view's order
        {&byName, 1, "cArL", 0, true, 4, 10},  // "Carlos" comes first by mileage
        {&byName, 1, "brunos", 0, true, 0, 0},
        {&byKmName, 2, "Carla", 70, false, 0, 70},
        {&byKmName, 2, "carla", 70, true, 0, 70},
        {&byKmName, 2, "Carla", 60, false, 0, 0},
        {&byKmName, 2, std::nullopt, 40, false, 0, 40},
        {&byKmName, 2, "Bi", 60, true, 2, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.Name ? *c.Name : "NULL") + " " + std::to_string(c.Km));
        Cursor().SetToBegin();
        ASSERT_EQ(Cursor().GetNextRecord(nullptr), TDataCursor::NavOk);
        ASSERT_EQ(CurrentKm(), 10);
        Cursor().GetNextRecord(nullptr);
        std::vector<uint8_t> found(Cursor().RecordSize());
        const bool located = Cursor().Locate(c.Count, *c.Fields, Row(c.Name, c.Km).data(), c.CaseInsensitive,
                                             c.Partial, found.data());
        EXPECT_EQ(located, c.FoundKm != 0);
        EXPECT_EQ(Cursor().IndexPos(), ByKm);
        if (c.FoundKm != 0) {
            EXPECT_EQ(CurrentKm(), c.FoundKm);
            EXPECT_EQ(KmOf(Cursor(), found.data()), c.FoundKm);
        } else {
            EXPECT_EQ(CurrentKm(), 20) << "a search that finds nothing leaves the cursor where it was";
        }
    }
}

TEST_F(SearchTest, LocateWithoutAUsableIndexKeepsToTheRange) {
    // A range on the mileage: only 30 to 50 are in view, Carla 70 is not.
    Cursor().SetRange(false, Row("x", 30).data(), 0, Row("x", 50).data(), 0);
    TDataCursor::TKeyFields byName{};
    byName[0] = 1;
    EXPECT_TRUE(Cursor().Locate(1, byName, Row("carla", 0).data(), true, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 50);
    // The name index would find Carla 50 too, but knows nothing of the range.
    EXPECT_TRUE(Cursor().Locate(1, byName, Row("Carla", 0).data(), false, 0, nullptr));
    EXPECT_EQ(CurrentKm(), 50);
    EXPECT_FALSE(Cursor().Locate(1, byName, Row("Ana", 0).data(), false, 0, nullptr));
    EXPECT_FALSE(Cursor().Locate(1, byName, Row("Carlos", 0).data(), true, 0, nullptr));
}

TEST_F(SearchTest, CompareIndexDefinitions) {
    const TIndexDefinition& byName = Cursor().GetIndexDefinition(ByName);
    const TIndexDefinition& byNameKm = Cursor().GetIndexDefinition(ByNameKm);
    const TIndexDefinition& byKm = Cursor().GetIndexDefinition(ByKm);
    EXPECT_TRUE(Cursor().CompareIndexDefinitions(byName, byNameKm, true, false));
    EXPECT_FALSE(Cursor().CompareIndexDefinitions(byName, byNameKm, false, false));
    EXPECT_FALSE(Cursor().CompareIndexDefinitions(byNameKm, byName, true, false));
    EXPECT_FALSE(Cursor().CompareIndexDefinitions(byKm, byName, true, false));
    TIndexDefinition descending = byName;
    descending.KeyDescendingFields[0] = true;
    EXPECT_TRUE(Cursor().CompareIndexDefinitions(byName, descending, true, false));
    EXPECT_FALSE(Cursor().CompareIndexDefinitions(byName, descending, true, true));
    // The case flag counts only with a string key field.
    TIndexDefinition insensitive = byKm;
    insensitive.KeyCaseInsensitive = true;
    EXPECT_TRUE(Cursor().CompareIndexDefinitions(insensitive, byKm, false, false));
}

TEST_F(SearchTest, RangesOnOneAndTwoFields) {
    Cursor().SetRange(false, Row("x", 20).data(), 0, Row("x", 50).data(), 0);
    EXPECT_EQ(Cursor().RecordCount(), 4);
    std::vector<uint8_t> row(Cursor().RecordSize());
    std::vector<int32_t> seen;
    Cursor().SetToBegin();
    while (Cursor().GetNextRecord(row.data()) == 0)
        seen.push_back(KmOf(Cursor(), row.data()));
    EXPECT_EQ(seen, (std::vector<int32_t>{20, 30, 40, 50}));
    ASSERT_TRUE(Cursor().SetToRecordNumber(2));
    Cursor().ResetRange();
    EXPECT_EQ(CurrentKm(), 30);
    EXPECT_EQ(Cursor().RecordCount(), 7);

    Cursor().SetIndexPos(ByNameKm);
    Cursor().SetRange(false, Row("Bia", 0).data(), 1, Row("Carla", 0).data(), 1);
    seen.clear();
    Cursor().SetToBegin();
    while (Cursor().GetNextRecord(row.data()) == 0)
        seen.push_back(KmOf(Cursor(), row.data()));
    EXPECT_EQ(seen, (std::vector<int32_t>{60, 30, 50, 70}));
    // A range whose begin lies above its end is empty.
    Cursor().SetRange(false, Row("Carla", 0).data(), 1, Row("Bia", 0).data(), 1);
    EXPECT_EQ(Cursor().RecordCount(), 0);
    EXPECT_EQ(Cursor().GetNextRecord(row.data()), VELQOR_EOF);
}

// The range read of a join gives, name after name and in both directions,
// the records, numbers, counts and later steps that SetRange and a read
// from the range's edge give, from wherever the cursor stood: past the
// edge of the last range or on a record outside the new one.
TEST_F(SearchTest, KeyRangeEdgeReadsAsSetRangeAndAReadFromTheEdge) {
    Cursor().SetIndexPos(ByNameKm);
    const std::vector<std::optional<std::string>> names = {"Carla", "Ana", std::nullopt, "Carlos",
                                                           "Beto",  "Bia", "Carla",      "Zeca"};
    std::vector<uint8_t> row(Cursor().RecordSize());
    // Per read: the code, mileage, record number and count.
    using TRead = std::vector<int32_t>;
    for (const bool forward : {true, false})
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(std::string(forward ? "forward " : "backward ") + names[i].value_or("NULL"));
            const std::vector<uint8_t> key = Row(names[i], 0);
            const auto readOn = [&](int32_t Code) {
                std::vector<TRead> reads;
                for (int n = 0; n < 4; ++n) {
                    reads.push_back({Code, Code == 0 ? KmOf(Cursor(), row.data()) : 0,
                                     Cursor().RecordNumber(), Cursor().RecordCount()});
                    if (Code != 0) break;
                    Code = forward ? Cursor().GetNextRecord(row.data()) : Cursor().GetPriorRecord(row.data());
                }
                return reads;
            };
            if (i % 2 == 1) {
                Cursor().ResetRange();
                ASSERT_TRUE(Cursor().SetToRecordNumber(4));
            }
            const std::vector<TRead> got =
                readOn(Cursor().ReadKeyRangeEdge(key.data(), 1, forward, row.data()));
            Cursor().SetRange(false, key.data(), 1, key.data(), 1);
            forward ? Cursor().SetToBegin() : Cursor().SetToEnd();
            const std::vector<TRead> wanted =
                readOn(forward ? Cursor().GetNextRecord(row.data()) : Cursor().GetPriorRecord(row.data()));
            EXPECT_EQ(got, wanted);
        }
}

// The range's counts are made only when asked for: reads that step
// through the range first, and then a record number, a count, a jump by
// number or a move past the edge, give what they give after SetRange, on
// ranges of one, several and no records, after an edge read that found
// nothing and after one from another range.
TEST_F(SearchTest, KeyRangeEdgeCountsAskedLateMatchSetRange) {
    Cursor().SetIndexPos(ByNameKm);
    std::vector<uint8_t> row(Cursor().RecordSize());
    struct Case {
        std::optional<std::string> name;
        bool forward;
        int steps;      // reads on from the edge before anything is counted
        int32_t jumpTo; // then onto this record number (0: none)
    };
    const Case cases[] = {
        {"Carla", true, 0, 0}, {"Carla", false, 1, 0}, {"Carla", true, 3, 1},   {"Bia", true, 1, 0},
        {"Bia", false, 0, 1},  {"Ana", true, 2, 0},    {"Zeca", false, 2, 1},   {std::nullopt, true, 1, 0},
        {"Bruno", true, 1, 1}, {"Carla", true, 0, 2},  {"Carlos", false, 0, 0}, {"Dora", false, 3, 0},
    };
    using TRead = std::vector<int32_t>;
    const auto readOn = [&](int32_t Code, const Case& c) {
        std::vector<TRead> reads;
        reads.push_back({Code, Code == 0 ? KmOf(Cursor(), row.data()) : 0, Cursor().PhysicalRecordNumber()});
        for (int n = 0; n < c.steps; ++n) {
            Code = c.forward ? Cursor().GetNextRecord(row.data()) : Cursor().GetPriorRecord(row.data());
            reads.push_back(
                {Code, Code == 0 ? KmOf(Cursor(), row.data()) : 0, Cursor().PhysicalRecordNumber()});
        }
        reads.push_back(
            {Cursor().RecordNumber(), Cursor().RecordCount(), Cursor().IsBOF(), Cursor().IsEOF()});
        if (c.jumpTo != 0) {
            const bool reached = Cursor().SetToRecordNumber(c.jumpTo);
            reads.push_back({reached, CurrentKm(), Cursor().RecordNumber()});
        }
        return reads;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("NULL") + (c.forward ? " forward, " : " backward, ") +
                     std::to_string(c.steps) + " steps");
        const std::vector<uint8_t> key = Row(c.name, 0);
        // Each case starts where the one before left the cursor.
        const std::vector<TRead> got =
            readOn(Cursor().ReadKeyRangeEdge(key.data(), 1, c.forward, row.data()), c);
        Cursor().SetRange(false, key.data(), 1, key.data(), 1);
        c.forward ? Cursor().SetToBegin() : Cursor().SetToEnd();
        const std::vector<TRead> wanted =
            readOn(c.forward ? Cursor().GetNextRecord(row.data()) : Cursor().GetPriorRecord(row.data()), c);
        EXPECT_EQ(got, wanted);
    }
}

// A key range's records read at once are those a read from the range's
// edge and the steps after it give, in the same order and from the same
// slots, over ranges that span leaves, hold one record or none, with
// records made from the keys and with keys that ignore case; the cursor
// stays where it stood. A range longer than the reader takes, or filters
// in effect, leave the records to the steps, with nothing read.
TEST(KeyRangeRecords, ReadAsTheStepsThroughTheRangeGiveThem) {
    for (const bool ignoringCase : {false, true}) {
        TempFolder folder;
        NavWorld w(folder.Path(), NavSettings{.CaseInsensitive = ignoringCase});
        TDataCursor& cursor = *w.cursor;
        const std::vector<std::optional<std::string>> names = {"Ana",        "Bia", "Carla",
                                                               std::nullopt, "BIA", "Bia"};
        std::vector<std::vector<uint8_t>> rows;
        // Enough records of one name to span several leaves of 1 KB pages.
        for (int32_t i = 0; i < 600; ++i)
            rows.push_back(
                NavRow(cursor, names[static_cast<size_t>(i * 7 % 11) % names.size()], 1000 - i, i));
        rows.push_back(NavRow(cursor, "Zeca", 5000));
        w.Load(rows);
        const std::vector<std::optional<std::string>> sought = {"Bia", "Ana",  std::nullopt, "Zeca",
                                                                "bIA", "Beto", "Carla"};
        std::vector<uint8_t> row(cursor.RecordSize());
        // Records from the key only where the key holds the name's own bytes.
        for (const bool fromKey : {false, !ignoringCase})
            for (const uint8_t index : {ByName, ByNameKm}) {
                cursor.SetIndexPos(index);
                if (fromKey)
                    cursor.SetKeyReadFields({1}, nullptr);
                else
                    cursor.ClearKeyReadFields();
                for (const auto& name : sought) {
                    SCOPED_TRACE(name.value_or("NULL") + (fromKey ? ", from the key" : "") +
                                 (ignoringCase ? ", ignoring case" : "") + ", index " +
                                 std::to_string(index));
                    const std::vector<uint8_t> key = NavRow(cursor, name, 0);
                    // The steps: records and slots.
                    std::vector<uint8_t> stepped;
                    std::vector<int32_t> steppedSlots;
                    cursor.SetRange(false, key.data(), 1, key.data(), 1);
                    cursor.SetToBegin();
                    while (cursor.GetNextRecord(row.data()) == 0) {
                        stepped.insert(stepped.end(), row.begin(), row.end());
                        steppedSlots.push_back(cursor.PhysicalRecordNumber());
                    }
                    cursor.ResetRange();
                    ASSERT_TRUE(cursor.SetToRecordNumber(3));
                    const int32_t standing = cursor.PhysicalRecordNumber();
                    std::vector<uint8_t> records = {1, 2, 3};
                    std::vector<int32_t> slots = {4};
                    ASSERT_TRUE(cursor.ReadKeyRangeRecords(key.data(), 1, 1000, records, slots));
                    EXPECT_EQ(slots, steppedSlots);
                    EXPECT_TRUE(records == stepped);
                    EXPECT_EQ(cursor.PhysicalRecordNumber(), standing);
                    EXPECT_EQ(cursor.RecordNumber(), 3);
                    // One fewer than the range holds is too few.
                    if (!steppedSlots.empty()) {
                        EXPECT_FALSE(cursor.ReadKeyRangeRecords(key.data(), 1, steppedSlots.size() - 1,
                                                                records, slots));
                        EXPECT_TRUE(records.empty());
                        EXPECT_TRUE(slots.empty());
                        EXPECT_TRUE(
                            cursor.ReadKeyRangeRecords(key.data(), 1, steppedSlots.size(), records, slots));
                        EXPECT_EQ(slots, steppedSlots);
                    }
                }
            }
        cursor.ClearKeyReadFields();
        cursor.SetIndexPos(ByName);
        testing::TestSlotFilter filter({1, 2, 3});
        cursor.Filters().AttachFilter(filter);
        cursor.RefreshRangeAndFilters();
        std::vector<uint8_t> records;
        std::vector<int32_t> slots;
        EXPECT_FALSE(cursor.ReadKeyRangeRecords(NavRow(cursor, "Bia", 0).data(), 1, 1000, records, slots));
        EXPECT_TRUE(slots.empty());
        cursor.Filters().DetachFilter(filter);
        cursor.RefreshRangeAndFilters();
    }
}

// --- Ranges and prefix seeks against the evaluator's comparison ---

struct LocaleCase {
    int32_t LocaleID;
    bool CaseInsensitive;
    bool Prefixes; // prefix sets are contiguous in this order
};

class StringKeyProperty : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(StringKeyProperty, VisitedRecordsAreThoseTheComparisonPicks) {
    const LocaleCase c = GetParam();
    if (c.LocaleID != 0 && !IsValidLocaleID(c.LocaleID)) GTEST_SKIP();
    TempFolder folder;
    NavWorld w(folder.Path(), NavSettings{.LocaleID = c.LocaleID, .CaseInsensitive = c.CaseInsensitive});
    TDataCursor& cursor = *w.cursor;
    std::mt19937 random(7 + c.LocaleID);
    const std::string alphabet = "aAbBcC\xE1\xC1\xE7\xC7"
                                 "e\xE9";
    auto word = [&] {
        std::string s;
        const int n = 1 + int(random() % 5);
        for (int i = 0; i < n; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t i = 0; i < 300; ++i) {
        names.push_back(word());
        rows.push_back(NavRow(cursor, names.back(), i + 1));
    }
    w.Load(rows);
    cursor.SetIndexPos(ByName);
    auto compare = [&](const std::string& a, const std::string& b, int32_t length) {
        return CompareTextByLocale(c.LocaleID, a.c_str(), b.c_str(), c.CaseInsensitive, length);
    };
    std::vector<uint8_t> row(cursor.RecordSize());
    const int32_t rounds = testing::EnvCount("VELQOR_SEARCH_ROUNDS", 40);
    for (int32_t round = 0; round < rounds; ++round) {
        std::string low = word(), high = word();
        cursor.SetRange(false, NavRow(cursor, low, 0).data(), 1, NavRow(cursor, high, 0).data(), 1);
        std::vector<int32_t> seen, expected;
        cursor.SetToBegin();
        while (cursor.GetNextRecord(row.data()) == 0)
            seen.push_back(KmOf(cursor, row.data()));
        for (size_t i = 0; i < names.size(); ++i)
            if (compare(names[i], low, 0) >= 0 && compare(names[i], high, 0) <= 0)
                expected.push_back(int32_t(i + 1));
        std::sort(seen.begin(), seen.end());
        ASSERT_EQ(seen, expected) << low << " .. " << high;
        cursor.ResetRange();
        if (!c.Prefixes) continue;

        const std::string prefix = word();
        const uint16_t length = uint16_t(1 + random() % prefix.size());
        const bool found = cursor.Find(false, NavRow(cursor, prefix, 0).data(), 0, false, length, row.data());
        bool any = false;
        for (const std::string& name : names)
            any = any || compare(name, prefix, length) == 0;
        ASSERT_EQ(found, any) << prefix << " " << length;
        if (found) {
            // The first of them in the index: nothing before it matches.
            const std::string name = NameOf(cursor, row.data());
            EXPECT_EQ(compare(name, prefix, length), 0);
            if (cursor.GetPriorRecord(row.data()) == 0) {
                EXPECT_NE(compare(NameOf(cursor, row.data()), prefix, length), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, StringKeyProperty,
                         ::testing::Values(LocaleCase{0, false, true}, LocaleCase{0, true, true},
                                           LocaleCase{1046, true, true}, LocaleCase{1046, false, false}),
                         [](const auto& Info) {
                             return "Locale" + std::to_string(Info.param.LocaleID) +
                                    (Info.param.CaseInsensitive ? "CI" : "CS");
                         });

} // namespace
} // namespace velqor
