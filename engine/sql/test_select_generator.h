/*
 * Builds each query clause by clause in the order of the text, adding every part to both halves of
 * a pair at once, so one random draw decides the same thing for both engines. Next draws first
 * whether t2 is joined and keeps that in FJoined, which the column helpers read each time they
 * choose an alias. Expressions and conditions call themselves with a smaller depth, which bounds
 * the length of the text. Every choice comes from the one random state, so the queries follow from
 * the seed and from how many calls came before.
 */
#pragma once
// Test helper: random SELECTs over two small tables, each with its SQLite
// translation under the semantics both engines share here:
// - "=" is IS and "<>" IS NOT (NULL equals NULL); an ordering comparison,
//   LIKE, BETWEEN or IN with a NULL is false, never unknown;
// - "/" gives a fraction; "+" of texts joins them with NULL as empty, and
//   the empty text is NULL;
// - AVG of integers truncates (SUM / COUNT);
// - tables of locale 0 compare bytes (SQLite's BINARY), texts are printable
//   ASCII, LIKE is case-sensitive (the peer runs with case_sensitive_like);
// - TOP n is LIMIT n.
//
// Tables: t1 (a INTEGER, b INTEGER, s TEXT), t2 (a INTEGER, c INTEGER,
// s TEXT), read through the aliases x and y.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velqor::testing {

struct TSelectPair {
    std::string Velqor;
    std::string Sqlite;
};

// The generators build both texts side by side from these.
inline void Add(TSelectPair& To, const TSelectPair& Part) {
    To.Velqor += Part.Velqor;
    To.Sqlite += Part.Sqlite;
}
// For parts that both engines read alike: column names, numbers, quoted texts.
inline TSelectPair Same(const std::string& Text) {
    return {Text, Text};
}

class TSelectGenerator {
  public:
    // The standard fixes the numbers mt19937 gives for a seed, so a failing query can be had again
    // from its seed and its place in the run.
    explicit TSelectGenerator(uint32_t Seed) : FRandom(Seed) {}

    TSelectPair Next() {
        // Must be drawn before the select list, which already names columns although the FROM
        // clause comes later in the text.
        FJoined = Chance(3);
        const bool grouped = Chance(3);
        TSelectPair q{"select ", "SELECT "};
        if (Chance(5)) Add(q, {"distinct ", "DISTINCT "});
        const int items = 1 + Pick(4);
        std::vector<TSelectPair> groupColumns;
        for (int i = 0; i < items; ++i) {
            if (i > 0) Add(q, {", ", ", "});
            // In a grouped query the first item is the grouping column and the rest are
            // aggregates, so no column stands there that GROUP BY lacks.
            if (grouped && i == 0) {
                groupColumns.push_back(IntColumn());
                Add(q, groupColumns.back());
            } else {
                Add(q, grouped ? Aggregate() : Item());
            }
            // The names r0, r1 and so on keep the result columns apart even when the same column
            // is drawn twice.
            Add(q, {" as r" + std::to_string(i), " AS r" + std::to_string(i)});
        }
        Add(q, {" from t1 x", " FROM t1 x"});
        if (FJoined) {
            const bool left = Chance(2);
            const TSelectPair on = Condition(1);
            Add(q, {left ? " left outer join t2 y on " : " inner join t2 y on ",
                    left ? " LEFT OUTER JOIN t2 y ON " : " INNER JOIN t2 y ON "});
            Add(q, on);
        }
        if (Chance(2)) {
            Add(q, {" where ", " WHERE "});
            Add(q, Condition(3));
        }
        if (grouped) {
            Add(q, {" group by ", " GROUP BY "});
            // There is a front element here, since a grouped query has at least one item and the
            // first one filled groupColumns.
            Add(q, groupColumns.front());
        }
        if (Chance(2)) {
            // A position from 1 to the number of items, so it always names a column of the list.
            // One sort key can tie, and the order among tied rows is then open.
            const std::string position = std::to_string(1 + Pick(items));
            const bool descending = Chance(2);
            Add(q, {" order by " + position + (descending ? " desc" : ""),
                    " ORDER BY " + position + (descending ? " DESC" : "")});
        }
        if (Chance(4)) {
            // From 0 to 19 rows. Without an ORDER BY, or with ties in it, the text does not settle
            // which rows are kept, only how many at most.
            const std::string rows = std::to_string(Pick(20));
            Add(q, {" top " + rows, " LIMIT " + rows});
        }
        return q;
    }

  private:
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }
    // n must be above 0. The plain remainder is used because the standard distributions may give
    // other numbers with another library.
    int Pick(int n) { return static_cast<int>(FRandom() % static_cast<uint32_t>(n)); }
    static TSelectPair Wrap(const std::string& before, const TSelectPair& inner, const std::string& after) {
        return {before + inner.Velqor + after, before + inner.Sqlite + after};
    }

    // Without a join no draw is made and the alias is x, so y is never named unless t2 is in the
    // FROM clause.
    std::string Alias() { return FJoined && Chance(2) ? "y" : "x"; }

    TSelectPair IntColumn() {
        const std::string alias = Alias();
        // Both tables have a, but b is only in t1 and c only in t2, so the second choice depends
        // on the alias.
        const char* columns[] = {"a", alias == "x" ? "b" : "c"};
        return Same(alias + "." + columns[Pick(2)]);
    }
    TSelectPair TextColumn() { return Same(Alias() + ".s"); }

    TSelectPair IntExpression(int depth) {
        // Depth 0 forces a leaf, which ends the recursion: a number from 0 to 99 one time in
        // three, else a column.
        if (depth <= 0 || Chance(2)) return Chance(3) ? Same(std::to_string(Pick(100))) : IntColumn();
        const char* ops[] = {" + ", " - ", " * "};
        const char* op = ops[Pick(3)];
        const TSelectPair l = IntExpression(depth - 1), r = IntExpression(depth - 1);
        // The brackets keep the tree as drawn, as in ((x.a + 5) * x.b), so neither engine's
        // precedence matters.
        return {"(" + l.Velqor + op + r.Velqor + ")", "(" + l.Sqlite + op + r.Sqlite + ")"};
    }

    TSelectPair TextLiteral() {
        // The quote in the last text is already doubled for SQL, so it stands for it's.
        static const char* const texts[] = {"abc", "A b", "x%y", "Zeta", "10", "it''s"};
        return Same("'" + std::string(texts[Pick(6)]) + "'");
    }

    TSelectPair TextExpression() {
        if (Chance(2)) return TextColumn();
        if (Chance(2)) return TextLiteral();
        const TSelectPair l = TextColumn(), r = Chance(2) ? TextLiteral() : TextColumn();
        // In SQLite || with a NULL gives NULL, so COALESCE makes each side a text first. NULL with
        // 'abc' gives 'abc'; two NULLs give '', which NULLIF turns back into NULL.
        return {l.Velqor + " + " + r.Velqor,
                "NULLIF(COALESCE(" + l.Sqlite + ", '') || COALESCE(" + r.Sqlite + ", ''), '')"};
    }

    TSelectPair Item() {
        switch (Pick(4)) {
        case 0:
            return IntColumn();
        case 1:
            return IntExpression(2);
        case 2: {
            const TSelectPair l = IntExpression(1), r = IntColumn();
            // The cast keeps SQLite from dividing integers: 7 / 2 gives 3.5, not 3.
            return {l.Velqor + " / " + r.Velqor, "CAST(" + l.Sqlite + " AS REAL) / " + r.Sqlite};
        }
        default:
            return TextExpression();
        }
    }

    TSelectPair Aggregate() {
        const TSelectPair c = IntColumn();
        switch (Pick(6)) {
        case 0:
            return Wrap("sum(", c, ")");
        case 1:
            return Same("count(*)");
        case 2:
            return Wrap("count(", c, ")");
        case 3:
            return Wrap("min(", c, ")");
        case 4:
            return Wrap("max(", c, ")");
        default:
            // SQLite divides two integers without a fraction, so a sum of 7 over 2 values gives 3.
            // COUNT of the column skips NULLs as SUM does; with no values at all SUM is NULL and
            // so is the result.
            return {"avg(" + c.Velqor + ")", "(SUM(" + c.Sqlite + ") / COUNT(" + c.Sqlite + "))"};
        }
    }

    // A two-valued condition: what would be unknown in SQLite is false.
    TSelectPair Condition(int depth) {
        if (depth > 0 && Chance(3)) {
            const TSelectPair l = Condition(depth - 1), r = Condition(depth - 1);
            const bool both = Chance(2);
            return {"(" + l.Velqor + (both ? " and " : " or ") + r.Velqor + ")",
                    "(" + l.Sqlite + (both ? " AND " : " OR ") + r.Sqlite + ")"};
        }
        // This works only because every condition gives 0 or 1 in SQLite. For a NULL x.a, x.a < 5
        // becomes 0 through COALESCE and NOT makes it 1; a bare NULL would stay NULL under NOT.
        if (depth > 0 && Chance(6)) return Wrap("not (", Condition(depth - 1), ")");
        switch (Pick(7)) {
        case 0:
        case 1: {
            const bool text = Chance(3);
            // Both sides are of one kind, so a number is never compared with a text, which SQLite
            // would order by type.
            const TSelectPair l = text ? TextColumn() : IntExpression(1);
            const TSelectPair r = text ? TextExpression() : IntExpression(1);
            const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
            const int op = Pick(6);
            // IS and IS NOT never give NULL, so these two need no COALESCE, unlike the ordering
            // operators below.
            if (op == 0) return {l.Velqor + " = " + r.Velqor, "(" + l.Sqlite + " IS " + r.Sqlite + ")"};
            if (op == 1) return {l.Velqor + " <> " + r.Velqor, "(" + l.Sqlite + " IS NOT " + r.Sqlite + ")"};
            return {l.Velqor + " " + ops[op] + " " + r.Velqor,
                    "COALESCE(" + l.Sqlite + " " + ops[op] + " " + r.Sqlite + ", 0)"};
        }
        case 2: {
            const bool negated = Chance(2);
            const TSelectPair c = Chance(2) ? IntColumn() : TextColumn();
            return Wrap("", c, negated ? " is not null" : " is null");
        }
        case 3: {
            // '%' matches any text but not NULL, so it tells a NULL apart from a text.
            static const char* const patterns[] = {"'a%'", "'%b%'", "'A_c'", "'%'"};
            const TSelectPair c = TextColumn();
            const std::string pattern = patterns[Pick(4)];
            return {c.Velqor + " like " + pattern, "COALESCE(" + c.Sqlite + " LIKE " + pattern + ", 0)"};
        }
        case 4: {
            const TSelectPair c = IntColumn();
            // low is at most 49 and high at least 50, so the range is never upside down.
            const std::string low = std::to_string(Pick(50)), high = std::to_string(50 + Pick(50));
            return {c.Velqor + " between " + low + " and " + high,
                    "COALESCE(" + c.Sqlite + " BETWEEN " + low + " AND " + high + ", 0)"};
        }
        case 5: {
            const TSelectPair c = IntColumn();
            // Built once, so both texts hold the same two numbers, which may be equal.
            const std::string list = "(" + std::to_string(Pick(10)) + ", " + std::to_string(Pick(10)) + ")";
            return {c.Velqor + " in " + list, "COALESCE(" + c.Sqlite + " IN " + list + ", 0)"};
        }
        default: {
            // After a join the two columns can come from different tables, which gives the usual
            // join condition, such as x.a = y.a.
            const TSelectPair l = IntColumn(), r = IntColumn();
            return {l.Velqor + " = " + r.Velqor, "(" + l.Sqlite + " IS " + r.Sqlite + ")"};
        }
        }
    }

    // Each draw moves this on, so adding or removing one anywhere changes all later queries of a
    // seed.
    std::mt19937 FRandom;
    bool FJoined = false;
};

} // namespace velqor::testing
