/*
 * Draws a table layout once, in the constructor, and from it gives both engines the same table and
 * matching query texts. Specs, Indexes and SqliteCreate describe the layout, Rows fills it, and
 * Next puts a SELECT together from Item and Condition, whose helpers build the Velqor and the
 * SQLite text side by side. The draws share one generator, so a seed repeats a run only if the
 * methods that draw are called in the same order with the same arguments.
 */
#pragma once
// Test helper: a random table for single-table SELECTs against SQLite, its
// rows (the same values for both engines), and random SELECTs over it with
// their SQLite translations. The translations follow the engine's NULL
// rules: "=" is IS, "<>" IS NOT; ">=" and "<=" hold for two NULLs and fail
// for one, "<" and ">" fail for any; texts compare with NULL read as the
// empty text; LIKE, BETWEEN and IN with a NULL fail; "+" of texts joins them
// with NULL as empty. Dates are day numbers in SQLite, booleans 0 or 1,
// BCD values REAL; every number is exact in binary.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_select_generator.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/calendar.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

class TLiveTableGenerator {
  public:
    struct TColumn {
        std::string Name;
        uint8_t Type;
        // Decides both which columns Indexes lists and which ones Next may order by.
        bool Indexed = false;
    };

    explicit TLiveTableGenerator(uint32_t Seed) : FRandom(Seed) {
        static const uint8_t types[] = {dtInteger, dtFloat, dtBCD, dtString, dtDate, dtBoolean};
        const int count = 4 + Pick(4);
        for (int i = 0; i < count; ++i) {
            // The first three kinds always appear, the rest at random.
            const uint8_t type = i < 6 && Chance(2) ? types[i] : types[Pick(6)];
            FColumns.push_back({"c" + std::to_string(i + 1), type, Chance(3)});
        }
        // Column c1 becomes an indexed integer whatever was drawn, so that ColumnOf(dtInteger)
        // finds a column and the list of indexed columns in Next has an entry; Pick(0) there would
        // divide by zero.
        FColumns[0].Type = dtInteger;
        FColumns[0].Indexed = true;
    }

    const std::vector<TColumn>& Columns() const { return FColumns; }

    std::vector<TColumnSpec> Specs() const {
        std::vector<TColumnSpec> specs;
        for (const TColumn& c : FColumns)
            specs.push_back({c.Name, c.Type, static_cast<uint16_t>(c.Type == dtString ? 8 : 0),
                             static_cast<uint8_t>(c.Type == dtBCD ? 2 : 0)});
        return specs;
    }
    // One single-column index per indexed column, by column number.
    std::vector<std::vector<int>> Indexes() const {
        std::vector<std::vector<int>> indexes;
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (FColumns[i].Indexed) indexes.push_back({static_cast<int>(i + 1)});
        return indexes;
    }
    std::string SqliteCreate(const std::string& Table) const {
        std::string text = "CREATE TABLE " + Table + " (";
        for (size_t i = 0; i < FColumns.size(); ++i) {
            if (i > 0) text += ", ";
            text += FColumns[i].Name + (FColumns[i].Type == dtString ? " TEXT" : " NUMERIC");
        }
        return text + ")";
    }

    std::vector<TRow> Rows(int Count) {
        std::vector<TRow> rows;
        for (int r = 0; r < Count; ++r) {
            TRow row;
            for (const TColumn& c : FColumns)
                row.push_back(Chance(6) ? TCell{} : Value(c.Type));
            rows.push_back(row);
        }
        return rows;
    }

    // A SELECT of some columns and expressions with a WHERE tree and, now
    // and then, ORDER BY an indexed column, which is then the first column.
    TSelectPair Next(const std::string& Table, std::string* OrderColumn = nullptr) {
        TSelectPair q{"select ", "SELECT "};
        std::string order;
        if (OrderColumn != nullptr && Chance(3)) {
            std::vector<std::string> indexed;
            for (const TColumn& c : FColumns)
                if (c.Indexed) indexed.push_back(c.Name);
            order = indexed[static_cast<size_t>(Pick(static_cast<int>(indexed.size())))];
            Add(q, {order + ", ", order + ", "});
        }
        // Written on each call, so that a name left from an earlier query is cleared when this one
        // has no ORDER BY.
        if (OrderColumn != nullptr) *OrderColumn = order;
        const int items = 1 + Pick(4);
        for (int i = 0; i < items; ++i) {
            if (i > 0) Add(q, {", ", ", "});
            Add(q, Item());
        }
        Add(q, {" from " + Table, " FROM " + Table});
        if (!Chance(5)) {
            Add(q, {" where ", " WHERE "});
            Add(q, Condition(3));
        }
        // Only the Velqor text is ordered. SQLite promises no order for its rows, so a caller has
        // to compare the rows regardless of order and check the order by the first column.
        if (!order.empty()) Add(q, {" order by " + order, ""});
        return q;
    }

    // A condition of the generated kind on its own, for tests that vary it.
    TSelectPair Condition(int Depth) {
        // Depth falls by one at each nesting, so the tree ends: from 3, at most 8 simple tests are
        // joined.
        if (Depth > 0 && Chance(3)) {
            // Separate declarators fix the order of the draws, left before right; as arguments of
            // one call they could be drawn in either order.
            const TSelectPair l = Condition(Depth - 1), r = Condition(Depth - 1);
            const bool both = Chance(2);
            return {"(" + l.Velqor + (both ? " and " : " or ") + r.Velqor + ")",
                    "(" + l.Sqlite + (both ? " AND " : " OR ") + r.Sqlite + ")"};
        }
        if (Depth > 0 && Chance(6)) {
            const TSelectPair inner = Condition(Depth - 1);
            // Each SQLite test built here gives 0 or 1, never NULL. A NULL would stay NULL under
            // NOT and drop the row, although the negation of a failed test holds.
            return {"not (" + inner.Velqor + ")", "NOT (" + inner.Sqlite + ")"};
        }
        const TColumn& c = AnyColumn();
        // A case that the type cannot use falls through to the next: on 1 a text column gets LIKE,
        // an integer goes on to BETWEEN, and a boolean ends at Comparison from any case but 0.
        switch (Pick(6)) {
        case 0:
            return NullTest(c);
        case 1:
            if (c.Type == dtString) return Like(c);
            [[fallthrough]];
        case 2:
            if (IsOrdered(c.Type)) return Between(c);
            [[fallthrough]];
        case 3:
            if (IsOrdered(c.Type)) return InList(c);
            [[fallthrough]];
        default:
            return Comparison(c);
        }
    }

  private:
    bool Chance(int OneIn) { return Pick(OneIn) == 0; }
    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }
    static bool IsOrdered(uint8_t Type) { return Type != dtBoolean; }
    const TColumn& AnyColumn() {
        return FColumns[static_cast<size_t>(Pick(static_cast<int>(FColumns.size())))];
    }
    // Null when no column has the type, and then nothing is drawn. The pointer stays good because
    // FColumns does not change after the constructor.
    const TColumn* ColumnOf(uint8_t Type) {
        std::vector<const TColumn*> found;
        for (const TColumn& c : FColumns)
            if (c.Type == Type) found.push_back(&c);
        return found.empty() ? nullptr : found[static_cast<size_t>(Pick(static_cast<int>(found.size())))];
    }

    static int32_t DayNumber(int Year, int Month, int Day) {
        int32_t number = 0;
        TryEncodeDayNumber(Year, Month, Day, number);
        return number;
    }

    // Never gives NULL; Rows adds the NULLs. The narrow ranges let comparisons meet equal values:
    // integers run from -20 to 20, floats from -10 to 10 and BCD values from -50 to 50, the last
    // two in quarters.
    TCell Value(uint8_t Type) {
        switch (Type) {
        case dtInteger:
            return TCell::Of(Pick(41) - 20);
        case dtFloat:
            return TCell::Of((Pick(81) - 40) * 0.25);
        case dtBCD:
            return TCell::Of((Pick(401) - 200) * 0.25);
        case dtString: {
            static const char* const texts[] = {"a", "ab", "abc", "B", "Ab", "b%c", "x_y", "Zeta", "10", "9"};
            return TCell::Of(std::string(texts[Pick(10)]));
        }
        case dtDate:
            // Days stop at 28, which every month has, so each date drawn exists.
            return TCell::Of(DayNumber(2001, 1 + Pick(3), 1 + Pick(28)));
        default:
            return TCell::Of(Pick(2));
        }
    }

    // The literal of a value in both languages.
    TSelectPair Literal(uint8_t Type) {
        const TCell v = Value(Type);
        switch (Type) {
        case dtString:
            return Same("'" + v.Text + "'");
        case dtDate: {
            int32_t year = 0, month = 0, day = 0;
            DecodeDayNumber(static_cast<int32_t>(v.Number), year, month, day);
            char text[16];
            std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", year, month, day);
            return {text, std::to_string(static_cast<int32_t>(v.Number))};
        }
        case dtBoolean:
            return v.Number != 0 ? TSelectPair{"true", "1"} : TSelectPair{"false", "0"};
        case dtInteger:
            return Same(std::to_string(static_cast<int32_t>(v.Number)));
        default: {
            char text[32];
            // Two decimals lose nothing, as the values are multiples of 0.25: a draw of 43 for a
            // float is 3 * 0.25 and prints as 0.75.
            std::snprintf(text, sizeof text, "%.2f", v.Number);
            return Same(text);
        }
        }
    }

    // Arithmetic over an integer column that cannot overflow.
    TSelectPair IntExpression(int Depth) {
        const TColumn* c = ColumnOf(dtInteger);
        if (Depth <= 0 || Chance(2))
            return Chance(3) || c == nullptr ? Same(std::to_string(Pick(30))) : Same(c->Name);
        const char* ops[] = {" + ", " - ", " * "};
        // Leaves are at most 29 in size, so depth 1 reaches 29 * 29 = 841 and depth 2, the deepest
        // asked for, 841 * 841 = 707281, well within int32. Depth 3 could already overflow.
        const char* op = ops[Pick(3)];
        const TSelectPair l = IntExpression(Depth - 1), r = IntExpression(Depth - 1);
        return {"(" + l.Velqor + op + r.Velqor + ")", "(" + l.Sqlite + op + r.Sqlite + ")"};
    }

    TSelectPair Item() {
        const TColumn& c = AnyColumn();
        switch (Pick(5)) {
        case 0:
            return IntExpression(2);
        case 1:
            if (c.Type == dtFloat || c.Type == dtInteger) return {c.Name + " + 0.5", c.Name + " + 0.5"};
            [[fallthrough]];
        case 2:
            // SQLite's || gives NULL when either side is NULL, so the column passes through
            // COALESCE before the join.
            if (c.Type == dtString)
                return {c.Name + " + 'q'", "NULLIF(COALESCE(" + c.Name + ", '') || 'q', '')"};
            [[fallthrough]];
        default:
            return Same(c.Name);
        }
    }

    TSelectPair NullTest(const TColumn& C) {
        const bool negated = Chance(2);
        return Same(C.Name + (negated ? " is not null" : " is null"));
    }

    TSelectPair Like(const TColumn& C) {
        static const char* const patterns[] = {"'a%'", "'%b%'", "'A_'", "'%'", "'_'"};
        const std::string pattern = patterns[Pick(5)];
        // SQLite's LIKE ignores ASCII case by default, so 'A_' finds ab as well as Ab. COALESCE
        // turns the NULL that a NULL column gives into 0.
        return {C.Name + " like " + pattern, "COALESCE(" + C.Name + " LIKE " + pattern + ", 0)"};
    }

    TSelectPair Between(const TColumn& C) {
        // The bounds are not sorted, so a range such as 5 to -3 can come up, which matches nothing
        // in SQLite.
        TSelectPair low = Literal(C.Type), high = Literal(C.Type);
        return {C.Name + " between " + low.Velqor + " and " + high.Velqor,
                "COALESCE(" + C.Name + " BETWEEN " + low.Sqlite + " AND " + high.Sqlite + ", 0)"};
    }

    TSelectPair InList(const TColumn& C) {
        TSelectPair list{"(", "("};
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) {
            if (i > 0) Add(list, {", ", ", "});
            Add(list, Literal(C.Type));
        }
        Add(list, {")", ")"});
        return {C.Name + " in " + list.Velqor, "COALESCE(" + C.Name + " IN " + list.Sqlite + ", 0)"};
    }

    TSelectPair Comparison(const TColumn& C) {
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        // Booleans draw from the first two operators only, = and <>. The tests on op below rely on
        // the order of ops.
        const int op = IsOrdered(C.Type) ? Pick(6) : Pick(2);
        TSelectPair left = Same(C.Name);
        TSelectPair right;
        if (C.Type == dtInteger && Chance(3)) {
            left = IntExpression(1);
            right = IntExpression(1);
        } else if (const TColumn* other = ColumnOf(C.Type); other != nullptr && Chance(4)) {
            // The other column may be C itself, giving tests such as c2 < c2.
            right = Same(other->Name);
        } else {
            right = Literal(C.Type);
        }
        if (op == 0)
            return {left.Velqor + " = " + right.Velqor, "(" + left.Sqlite + " IS " + right.Sqlite + ")"};
        if (op == 1)
            return {left.Velqor + " <> " + right.Velqor, "(" + left.Sqlite + " IS NOT " + right.Sqlite + ")"};
        const std::string velqor = left.Velqor + " " + ops[op] + " " + right.Velqor;
        // Texts read NULL as the empty text; otherwise >= and <= hold for
        // two NULLs, and any other ordering with a NULL fails.
        if (C.Type == dtString)
            return {velqor,
                    "(COALESCE(" + left.Sqlite + ", '') " + ops[op] + " COALESCE(" + right.Sqlite + ", ''))"};
        // COALESCE falls back on this only when the comparison is NULL. For c1 >= c2 it gives 1
        // with both NULL and 0 with one; for < and > it is a plain 0.
        const std::string bothNull =
            op >= 4 ? "(" + left.Sqlite + ") IS NULL AND (" + right.Sqlite + ") IS NULL" : "0";
        return {velqor,
                "COALESCE(" + left.Sqlite + " " + ops[op] + " " + right.Sqlite + ", " + bothNull + ")"};
    }

    std::mt19937 FRandom;
    std::vector<TColumn> FColumns;
};

} // namespace velqor::testing
