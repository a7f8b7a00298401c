#pragma once
// Test helper: random tables of integers and short texts and random
// SELECTs over two to four of them with INNER, LEFT and RIGHT OUTER joins,
// joins written in WHERE, cross-table and single-table conditions and the
// anti-join, with their SQLite translations. Joins go over integers or over
// texts of several lengths that begin alike, so that a source row's text
// may be longer or shorter than the one before it. Join keys are never
// NULL (both engines agree on them only then); the column n holds NULLs
// and is compared only with constants and IS NULL, which both engines read
// alike.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

class TJoinGenerator {
  public:
    static constexpr int kTableCount = 4;

    // Scale multiplies the rows of a table and the spread of its integer
    // keys: at 1 the tables are small and most rows meet; larger tables make
    // the WHERE conditions selective on some tables and not on others, so
    // that the join order chosen differs from query to query. Larger tables
    // join over integers only, the texts' few values making too many rows.
    explicit TJoinGenerator(uint32_t Seed, int Scale = 1) : FRandom(Seed), FScale(Scale) {}

    static std::string TableName(int Index) { return "t" + std::to_string(Index + 1); }
    // id, k (join key), v (join key of WHERE joins), n (with NULLs), s
    // (text join key).
    static std::vector<TColumnSpec> Specs() {
        return {{"id", dtInteger}, {"k", dtInteger}, {"v", dtInteger}, {"n", dtInteger}, {"s", dtString, 8}};
    }
    static std::string SqliteCreate(int Index) {
        return "CREATE TABLE " + TableName(Index) + " (id INTEGER, k INTEGER, v INTEGER, n INTEGER, s TEXT)";
    }
    // Some tables index their keys, so that joins run both through index
    // ranges and through scans.
    std::vector<std::vector<int>> Indexes() {
        std::vector<std::vector<int>> indexes;
        for (int column : {1, 2, 3, 5})
            if (Pick(2) == 0) indexes.push_back({column});
        return indexes;
    }
    // Some tables also index their ids, unique, so that a join on id finds one
    // row at most by a seek.
    bool UniqueIdIndex() { return Pick(3) == 0; }
    std::vector<TRow> Rows() {
        static const char* texts[] = {"x", "xy", "xyz", "xyzw", "xyzwvu", "q"};
        std::vector<TRow> rows;
        const int count = Pick(12) == 0 ? 0 : 1 + Pick(14 * FScale);
        for (int i = 0; i < count; ++i)
            rows.push_back({TCell::Of(i + 1), TCell::Of(Pick(5 * FScale)), TCell::Of(Pick(4 * FScale)),
                            Pick(3) == 0 ? TCell{} : TCell::Of(Pick(6)),
                            TCell::Of(std::string(texts[Pick(6)]))});
        return rows;
    }

    struct TJoinQuery {
        std::string Velqor;
        std::string Sqlite;
        // The same query with its tables in another order (FROM lists of
        // inner joins only), or its RIGHT OUTER JOIN mirrored; "" when none.
        std::string Variant;
    };

    TJoinQuery Next() {
        const int tables = 2 + Pick(kTableCount - 1);
        std::vector<int> order(kTableCount);
        for (int i = 0; i < kTableCount; ++i)
            order[static_cast<size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), FRandom);
        order.resize(static_cast<size_t>(tables));
        std::vector<std::string> names;
        for (int index : order)
            names.push_back(TableName(index));
        std::string select = "select ";
        for (size_t i = 0; i < names.size(); ++i)
            select += (i > 0 ? ", " : "") + names[i] + ".id, " + names[i] + ".n";
        const std::string where = WhereClause(names);
        TJoinQuery query;
        switch (Pick(3)) {
        case 0: { // a FROM list joined in WHERE
            std::string joins;
            for (size_t i = 1; i < names.size(); ++i)
                joins += std::string(joins.empty() ? "" : " and ") +
                         KeyComparison(names[Pick(static_cast<int>(i))], names[i], "v");
            const std::string condition = " where " + joins + (where.empty() ? "" : " and " + where);
            query.Velqor = select + " from " + Join(names, ", ") + condition;
            query.Sqlite = query.Velqor;
            std::vector<std::string> permuted = names;
            std::shuffle(permuted.begin(), permuted.end(), FRandom);
            query.Variant = select + " from " + Join(permuted, ", ") + condition;
            break;
        }
        case 1: { // a RIGHT OUTER JOIN and its mirror
            const std::string on = " on " + KeyComparison(names[0], names[1], "k");
            const std::string tail = where.empty() ? "" : " where " + where;
            std::string more;
            for (size_t i = 2; i < names.size(); ++i)
                more += JoinClause(names, i, false);
            query.Velqor = select + " from " + names[0] + " right outer join " + names[1] + on + more + tail;
            query.Sqlite = select + " from " + names[1] + " left outer join " + names[0] + on + more + tail;
            query.Variant = query.Sqlite;
            break;
        }
        default: { // JOIN ... ON clauses
            std::string from = names[0];
            std::vector<bool> outer(names.size(), false);
            for (size_t i = 1; i < names.size(); ++i)
                from += JoinClause(names, i, true, &outer);
            query.Velqor = select + " from " + from + (where.empty() ? "" : " where " + where);
            query.Sqlite = query.Velqor;
            break;
        }
        }
        return query;
    }

  private:
    int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(FRandom); }

    static std::string Join(const std::vector<std::string>& Items, const std::string& Separator) {
        std::string text;
        for (size_t i = 0; i < Items.size(); ++i)
            text += (i > 0 ? Separator : "") + Items[i];
        return text;
    }

    // The join of names[i] to one of the tables before it; an ON condition
    // sometimes carries a single-table part too. The engine nests a join
    // under its source table, so that an inner join from a table on the
    // optional side of an outer join would mean another query than in
    // SQLite: joins from such tables (Outer) are outer joins.
    std::string JoinClause(const std::vector<std::string>& Names, size_t I, bool AllowInner,
                           std::vector<bool>* Outer = nullptr) {
        const std::string& target = Names[I];
        const auto sourceIndex = static_cast<size_t>(Pick(static_cast<int>(I)));
        const std::string& source = Names[sourceIndex];
        std::string on = KeyComparison(source, target, "k");
        if (Pick(4) == 0) on += " and " + target + ".v <> " + std::to_string(Pick(4));
        if (Pick(5) == 0) on += " and " + source + ".v = " + target + ".v";
        const bool inner = AllowInner && Pick(2) == 0 && (Outer == nullptr || !(*Outer)[sourceIndex]);
        if (Outer != nullptr) (*Outer)[I] = !inner;
        return std::string(inner ? " inner join " : " left outer join ") + target + " on " + on;
    }

    // Equal join keys of two tables: the integer Key or, now and then, the
    // text s or the unique id.
    std::string KeyComparison(const std::string& Left, const std::string& Right, const std::string& Key) {
        const int pick = FScale > 1 ? 2 + Pick(4) : Pick(6);
        const std::string column = pick < 2 ? "s" : pick == 2 ? "id" : Key;
        return Left + "." + column + " = " + Right + "." + column;
    }

    std::string WhereClause(const std::vector<std::string>& Names) {
        std::vector<std::string> parts;
        const int count = Pick(3);
        for (int i = 0; i < count; ++i) {
            const std::string& a = Names[static_cast<size_t>(Pick(static_cast<int>(Names.size())))];
            const std::string& b = Names[static_cast<size_t>(Pick(static_cast<int>(Names.size())))];
            switch (Pick(6)) {
            case 0:
                parts.push_back(a + ".n > " + std::to_string(Pick(5)));
                break;
            case 1: // the anti-join when a is the target of an outer join
                parts.push_back(a + ".id is null");
                break;
            case 2:
                parts.push_back(a + ".id < " + b + ".id");
                break;
            case 3:
                parts.push_back("(" + a + ".v = " + std::to_string(Pick(4)) + " or " + b + ".id > 3)");
                break;
            case 4:
                parts.push_back(a + ".k between 1 and 3");
                break;
            default:
                parts.push_back(a + ".n is not null");
                break;
            }
        }
        return Join(parts, " and ");
    }

    std::mt19937 FRandom;
    int FScale;
};

} // namespace velqor::testing
