// A randomised model test of the table component: appends, edits, deletes,
// moves, searches, ranges and index switches under two indexes, checked
// after every step against an ordered model of the rows (the current row,
// the record count, the order, and the bookmarks kept). The step count comes
// from VELQOR_TABLE_MODEL_STEPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "engine/support/field_types.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::EngineField;
using testing::EngineIndex;

// A row's key under each index: (Codigo) for the primary index, (Grupo,
// Codigo) for "PorGrupo".
struct TKey {
    // The value of the index's first field, the one that ranges and searches compare.
    int32_t First;
    int32_t Second;
    // The defaulted comparison goes by First and then Second, as a two-field index does: {2, 5}
    // comes before {2, 9}, and that before {3, 1}.
    auto operator<=>(const TKey&) const = default;
};

// Keeps a real table next to a plain model of it. A step changes both, then CheckAgainstModel
// compares them. The model is the rows, the index in use, the range and the current code; the
// visible order is always computed from these and never stored.
class TableModelTest : public testing::TableTest {
  protected:
    TableModelTest() {
        // Created through the engine, so the component meets a table it did not define. Index
        // fields are given by number: {2, 1} is Grupo followed by Codigo.
        CreateEngineTable(Directory(), "Modelo",
                          {EngineField("Codigo", dtInteger), EngineField("Grupo", dtInteger)},
                          {EngineIndex("", {1}, {.Unique = true}), EngineIndex("PorGrupo", {2, 1})});
        table = Table("Modelo");
        table->Open();
    }

    // The code must be in rows when ordering by group, because at() throws otherwise. With group 3
    // for code 7 the key is {3, 7} by group and {7, 0} by the primary index.
    TKey KeyOf(int32_t Code) const { return byGroup ? TKey{rows.at(Code), Code} : TKey{Code, 0}; }

    // The visible codes in the order of the current index.
    std::vector<int32_t> Visible() const {
        std::vector<std::pair<TKey, int32_t>> keyed;
        for (const auto& [code, group] : rows) {
            const TKey key = KeyOf(code);
            // Both ends of the range are included, and only the first key field counts. By group,
            // codes 5, 3 and 9 with groups 2, 4 and 2 come out as 5, 9, 3; a range of 2..3 leaves
            // 5, 9.
            if (range && (key.First < range->first || key.First > range->second)) continue;
            keyed.push_back({key, code});
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<int32_t> codes;
        for (const auto& entry : keyed)
            codes.push_back(entry.second);
        return codes;
    }

    int32_t TableCode() { return table->FieldByName("Codigo")->AsInteger(); }

    // A failed ASSERT returns only from this function, so the test loop has to look at
    // HasFatalFailure afterwards.
    void CheckAgainstModel(const std::string& Step) {
        SCOPED_TRACE(Step);
        const std::vector<int32_t> visible = Visible();
        ASSERT_EQ(table->RecordCount(), static_cast<int32_t>(visible.size()));
        if (visible.empty()) {
            ASSERT_TRUE(table->IsEmpty());
            current.reset();
        } else {
            ASSERT_FALSE(table->IsEmpty());
            // With a known current row the table must stand exactly there. Without one, any
            // visible row is accepted and the model adopts it, so that the next step is checked
            // strictly again.
            if (current)
                ASSERT_EQ(TableCode(), *current);
            else
                ASSERT_NE(std::find(visible.begin(), visible.end(), TableCode()), visible.end());
            current = TableCode();
        }
        // The whole order, then back to the current row.
        const TBookmark here = table->GetBookmark();
        std::vector<int32_t> seen;
        for (table->First(); !table->Eof(); table->Next())
            seen.push_back(TableCode());
        ASSERT_EQ(seen, visible);
        if (!here.empty()) table->GotoBookmark(here);
        for (const auto& [code, bookmark] : bookmarks) {
            // A bookmark counts as valid only while its row is visible, so a row outside the range
            // makes it invalid although the row still exists.
            const bool alive = std::find(visible.begin(), visible.end(), code) != visible.end();
            ASSERT_EQ(table->BookmarkValid(bookmark), alive) << code;
        }
        if (!here.empty()) table->GotoBookmark(here);
    }

    std::unique_ptr<TVELQORTable> table;
    std::map<int32_t, int32_t> rows; // Codigo -> Grupo
    bool byGroup = false;
    std::optional<std::pair<int32_t, int32_t>> range;
    // Empty when the table has no visible row, or when a step does not predict where the table
    // lands.
    std::optional<int32_t> current;
    std::map<int32_t, TBookmark> bookmarks;
};

TEST_F(TableModelTest, RandomStepsAgreeWithAnOrderedModel) {
    const int steps = testing::RandomCaseCount("VELQOR_TABLE_MODEL_STEPS", 300);
    // A fixed seed, so a failing step can be reached again by running the same number of steps.
    std::mt19937 random(20261213);
    auto pick = [&](int32_t Low, int32_t High) {
        return std::uniform_int_distribution<int32_t>(Low, High)(random);
    };
    auto position = [&](const std::vector<int32_t>& Visible) {
        // Gives 0 when no current row is known; callers that depend on the result check current
        // first.
        return current ? std::find(Visible.begin(), Visible.end(), *current) - Visible.begin() : 0;
    };
    for (int step = 0; step < steps; ++step) {
        // The order before the step. Branches that change rows, range or index call Visible()
        // again for the order after it.
        const std::vector<int32_t> visible = Visible();
        // A draw whose conditions do not hold falls through to the final else: it uses up a step
        // but changes and checks nothing.
        const int32_t op = pick(0, 11);
        std::string name;
        // The table stays small, so that the whole order is checked after each step.
        if (op <= 1 && !range && rows.size() < 80) {
            name = "append";
            // Draws again until the code is free, which ends quickly with fewer than 80 of 400
            // codes taken.
            int32_t code = pick(1, 400);
            while (rows.count(code))
                code = pick(1, 400);
            const int32_t group = pick(0, 9);
            table->Append();
            table->FieldByName("Codigo")->SetAsInteger(code);
            table->FieldByName("Grupo")->SetAsInteger(group);
            table->Post();
            rows[code] = group;
            current = code;
        } else if (op == 2 && !range && current) {
            name = "edit";
            const int32_t group = pick(0, 9);
            table->Edit();
            table->FieldByName("Grupo")->SetAsInteger(group);
            table->Post();
            // A bookmark in index order holds the key: a changed key makes
            // it point nowhere.
            if (byGroup && rows[*current] != group) bookmarks.erase(*current);
            // Has to follow the comparison above, which still needs the old group.
            rows[*current] = group;
        } else if (op == 3 && !range && current) {
            name = "delete";
            // After a delete the table stands on the row that moved into the same place, or on the
            // last one. From 4, 8, 9, deleting 4 leads to 8, and deleting 9 also leads to 8, since
            // place 2 is cut to 1.
            const auto at = position(visible);
            table->Delete();
            rows.erase(*current);
            bookmarks.erase(*current);
            const std::vector<int32_t> after = Visible();
            if (after.empty())
                current.reset();
            else
                current = after[static_cast<size_t>(std::min<std::ptrdiff_t>(at, after.size() - 1))];
        } else if (op == 4) {
            // Moves past either end stop at the first or last row: from place 1 of 5, a distance
            // of -3 gives -2, which is clamped to 0.
            const int32_t distance = pick(-3, 3);
            name = "move " + std::to_string(distance);
            table->MoveBy(distance);
            if (current) {
                const auto at =
                    std::clamp<std::ptrdiff_t>(position(visible) + distance, 0, visible.size() - 1);
                current = visible[static_cast<size_t>(at)];
            }
        } else if (op == 5) {
            name = pick(0, 1) ? "first" : "last";
            if (name == "first")
                table->First();
            else
                table->Last();
            if (!visible.empty()) current = name == "first" ? visible.front() : visible.back();
        } else if (op == 6 && !range) {
            // An existing key or a random one, by the index's first field.
            const int32_t key = !rows.empty() && pick(0, 1)
                                    ? KeyOf(std::next(rows.begin(), pick(0, rows.size() - 1))->first).First
                                    : pick(0, byGroup ? 10 : 400);
            name = "find " + std::to_string(key);
            const bool found = table->FindKey({Variant(key)});
            // Several rows may share a group, and the search must land on the first of them in
            // index order, the one with the lowest code. When nothing is found, the current row
            // stays.
            auto match = std::find_if(visible.begin(), visible.end(),
                                      [&](int32_t c) { return KeyOf(c).First == key; });
            ASSERT_EQ(found, match != visible.end()) << name;
            if (found) current = *match;
        } else if (op == 7 && !range) {
            // The upper bound lies beyond every stored value, groups ending at 9 and codes at 400,
            // so the case past the end is drawn too; the table then stands on the last row.
            const int32_t key = pick(0, byGroup ? 10 : 401);
            name = "nearest " + std::to_string(key);
            table->FindNearest({Variant(key)});
            auto match = std::find_if(visible.begin(), visible.end(),
                                      [&](int32_t c) { return KeyOf(c).First >= key; });
            if (match != visible.end())
                current = *match;
            else if (!visible.empty())
                current = visible.back();
        } else if (op == 8) {
            int32_t low = pick(0, byGroup ? 9 : 400);
            int32_t high = low + pick(0, byGroup ? 3 : 150);
            name = "range " + std::to_string(low) + ".." + std::to_string(high);
            table->SetRange({Variant(low)}, {Variant(high)});
            // Setting the range already in force leaves the current row alone; a different one, or
            // a first one, moves to its first row.
            if (range != std::make_pair(low, high)) {
                range = std::make_pair(low, high);
                const std::vector<int32_t> inRange = Visible();
                current = inRange.empty() ? std::nullopt : std::optional<int32_t>(inRange.front());
            }
        } else if (op == 9 && range) {
            name = "cancel range";
            // From a range with rows the current row is kept. From an empty one there is no row to
            // keep, so the check adopts wherever the table stands.
            const bool wasEmpty = visible.empty();
            table->CancelRange();
            range.reset();
            if (wasEmpty) current.reset();
        } else if (op == 10) {
            // Switching the index ends the range but keeps the current row if there was one. The
            // saved bookmarks belong to the old order and are forgotten.
            byGroup = !byGroup;
            name = byGroup ? "index PorGrupo" : "index primary";
            if (byGroup)
                table->SetIndexFieldNames("Grupo");
            else
                table->SetIndexName("");
            if (range && visible.empty()) current.reset();
            range.reset();
            bookmarks.clear();
        } else if (op == 11 && current) {
            name = "bookmark";
            // Filed under the code, so a later bookmark of the same row replaces the earlier one.
            bookmarks[*current] = table->GetBookmark();
        } else {
            continue;
        }
        CheckAgainstModel(std::to_string(step) + ": " + name);
        if (HasFatalFailure()) return;
    }
}

} // namespace
} // namespace velqor
