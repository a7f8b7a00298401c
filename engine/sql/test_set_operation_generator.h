#pragma once
// Test helper: small tables whose values overlap often, random chains of
// UNION, INTERSECT and EXCEPT over them, and random IN and NOT IN
// sub-queries, with the rows they must give. SQLite has no INTERSECT ALL
// or EXCEPT ALL, so a chain's rows are also folded here from its operands'
// rows, the way the engine combines them: each operation with everything
// before it, equal rows (NULLs included) meeting by value. Some chains
// start from an operand that gives no rows, and some end in TOP.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_result_rows.h"
#include "engine/support/field_types.h"
#include "engine/support/shared_enums.h"

namespace velqor::testing {

// A chain: its text, its operands' texts in order, the operation before
// each operand but the first, and the same chain for SQLite when SQLite
// has every operation of it.
struct TSetOperationChain {
    std::string Text;
    std::vector<std::string> Operands;
    std::vector<TMergeType> Types;
    // Empty when the chain holds an ALL form SQLite lacks, or a TOP without
    // an order, whose rows SQLite may choose otherwise.
    std::string Sqlite;
    // TOP n after the chain, -1 when none; ordered by its one column k
    // when Ordered, else the rows kept are any n of the chain's.
    int Top = -1;
    bool Ordered = false;
};

class TSetOperationGenerator {
  public:
    explicit TSetOperationGenerator(uint32_t Seed) : FRandom(Seed) {}

    static std::vector<TColumnSpec> Specs() { return {{"k", dtInteger}, {"s", dtString, 6}}; }
    static std::string SqliteCreate(const std::string& Table) {
        return "CREATE TABLE " + Table + " (k INTEGER, s TEXT)";
    }

    // Values from a few, so that operands share rows; NULLs when asked.
    std::vector<TRow> Rows(int Count, bool Nulls) {
        static const char* texts[] = {"a", "b", "B", "cd", "e"};
        std::vector<TRow> rows;
        for (int i = 0; i < Count; ++i) {
            TRow row;
            row.push_back(Nulls && Pick(8) == 0 ? TCell{} : TCell::Of(double(Pick(7))));
            row.push_back(Nulls && Pick(8) == 0 ? TCell{} : TCell::Of(std::string(texts[Pick(5)])));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Operands over Tables, 2 to 4 of them, on the same columns.
    TSetOperationChain NextChain(const std::vector<std::string>& Tables) {
        static const char* columns[] = {"k", "s", "k, s", "s, k"};
        static const char* names[] = {"UNION",         "UNION ALL", "INTERSECT",
                                      "INTERSECT ALL", "EXCEPT",    "EXCEPT ALL"};
        static const TMergeType types[] = {mtUnion,        mtUnionAll, mtIntersect,
                                           mtIntersectAll, mtExcept,   mtExceptAll};
        const std::string list = columns[Pick(4)];
        TSetOperationChain chain;
        const int count = 2 + Pick(3);
        bool sqliteAgrees = true;
        // A first operand without rows leaves the rest to the operations,
        // often to UNION ALLs that bring the rows in unchecked.
        const bool emptyFirst = Pick(3) == 0;
        for (int i = 0; i < count; ++i) {
            const std::string where = i == 0 && emptyFirst ? " where k > 9" : Where();
            const std::string operand = "select " + list + " from " + Tables[Pick(Tables.size())] + where;
            if (i > 0) {
                const int unionAll = 1;
                const int op = emptyFirst && Pick(2) == 0 ? unionAll : Pick(6);
                chain.Types.push_back(types[op]);
                chain.Text += std::string(" ") + names[op] + " ";
                chain.Sqlite += std::string(" ") + names[op] + " ";
                if (types[op] == mtIntersectAll || types[op] == mtExceptAll) sqliteAgrees = false;
            }
            chain.Operands.push_back(operand);
            chain.Text += operand;
            chain.Sqlite += operand;
        }
        if (Pick(2) == 0) {
            chain.Top = 1 + Pick(5);
            chain.Ordered = list == "k";
            const std::string order = chain.Ordered ? " order by 1" : "";
            chain.Text += order + " top " + std::to_string(chain.Top);
            chain.Sqlite += order + " limit " + std::to_string(chain.Top);
            if (!chain.Ordered) sqliteAgrees = false;
        }
        if (!sqliteAgrees) chain.Sqlite.clear();
        return chain;
    }

    // The chain's rows from its operands' rows.
    static std::vector<TRow> Fold(const std::vector<std::vector<TRow>>& Operands,
                                  const std::vector<TMergeType>& Types) {
        std::map<TRow, int> rows = Counted(Operands.front());
        for (size_t i = 1; i < Operands.size(); ++i) {
            const std::map<TRow, int> next = Counted(Operands[i]);
            const TMergeType type = Types[i - 1];
            std::map<TRow, int> folded;
            for (const auto& [row, count] : rows) {
                const auto other = next.find(row);
                const int theirs = other == next.end() ? 0 : other->second;
                switch (type) {
                case mtUnion:
                    folded[row] = 1;
                    break;
                case mtUnionAll:
                    folded[row] = count;
                    break;
                case mtIntersect:
                    if (theirs > 0) folded[row] = 1;
                    break;
                case mtIntersectAll:
                    if (std::min(count, theirs) > 0) folded[row] = std::min(count, theirs);
                    break;
                case mtExcept:
                    if (theirs == 0) folded[row] = 1;
                    break;
                case mtExceptAll:
                    if (count > theirs) folded[row] = count - theirs;
                    break;
                default:
                    break;
                }
            }
            if (type == mtUnion || type == mtUnionAll)
                for (const auto& [row, count] : next)
                    folded[row] = type == mtUnion ? 1 : folded[row] + count;
            rows = std::move(folded);
        }
        std::vector<TRow> out;
        for (const auto& [row, count] : rows)
            out.insert(out.end(), static_cast<size_t>(count), row);
        return out;
    }

    // A SELECT over Outer with an IN or NOT IN sub-query over Inner, the
    // same text for both engines (neither table may hold NULLs: the engine
    // matches NULL to NULL). Some sub-queries are live (an index gives
    // their order), others canned.
    std::string NextIn(const std::string& Outer, const std::string& Inner) {
        static const char* tests[] = {"k", "s", "k + 1", "upper(s)"};
        static const char* columns[] = {"k", "s", "k - 1", "upper(s)"};
        const int which = Pick(4);
        const std::string test = tests[which];
        const std::string column = columns[which];
        return "select k, s from " + Outer + " where " + test + (Pick(2) == 0 ? " in " : " not in ") +
               "(select " + column + " from " + Inner + Where() + ")" + (Pick(3) == 0 ? " and k > 1" : "");
    }

  private:
    // Comparisons that fail for a NULL in both engines.
    std::string Where() {
        switch (Pick(6)) {
        case 0:
            return " where k > " + std::to_string(Pick(7));
        case 1:
            return " where k < " + std::to_string(Pick(7));
        case 2:
            return " where s = 'b'";
        case 3:
            return " where k > 9"; // nothing
        default:
            return "";
        }
    }

    static std::map<TRow, int> Counted(const std::vector<TRow>& Rows) {
        std::map<TRow, int> counted;
        for (const TRow& row : Rows)
            ++counted[row];
        return counted;
    }

    int Pick(size_t Count) { return static_cast<int>(FRandom() % Count); }

    std::mt19937 FRandom;
};

} // namespace velqor::testing
