#pragma once
// Test helper: random SELECTs that need a canned result over a table of
// TLiveTableGenerator, with their SQLite translations: GROUP BY with SUM,
// COUNT, MIN, MAX, AVG of integers (truncating, as SUM / COUNT) and HAVING
// on an aggregate of the select list; DISTINCT; ORDER BY keys that are
// unique in the result (the group column, or every selected column); TOP
// as LIMIT, only after an ORDER BY. Ordered queries report it, so that the
// order can be compared too.

#include <string>
#include <vector>

#include "engine/sql/test_live_table_generator.h"

namespace velqor::testing {

class TCannedSelectGenerator {
  public:
    TCannedSelectGenerator(TLiveTableGenerator& Table, uint32_t Seed) : FTable(Table), FRandom(Seed) {}

    // Ordered is set when the rows come in a defined order.
    TSelectPair Next(const std::string& TableName, bool& Ordered) {
        switch (Pick(3)) {
        case 0:
            return Grouped(TableName, Ordered);
        case 1:
            return Distinct(TableName, Ordered);
        default:
            return Plain(TableName, Ordered);
        }
    }

  private:
    using TColumn = TLiveTableGenerator::TColumn;

    bool Chance(int OneIn) { return Pick(OneIn) == 0; }
    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<uint32_t>(N)); }

    const TColumn& AnyColumn() {
        const auto& columns = FTable.Columns();
        return columns[static_cast<size_t>(Pick(static_cast<int>(columns.size())))];
    }
    const TColumn& ColumnOf(std::initializer_list<uint8_t> Types) {
        std::vector<const TColumn*> found;
        for (const TColumn& c : FTable.Columns())
            for (uint8_t type : Types)
                if (c.Type == type) found.push_back(&c);
        // The first column is always an integer.
        return found.empty() ? FTable.Columns().front()
                             : *found[static_cast<size_t>(Pick(static_cast<int>(found.size())))];
    }

    void Where(TSelectPair& Query) {
        if (Chance(2)) return;
        Add(Query, {" where ", " WHERE "});
        Add(Query, FTable.Condition(2));
    }

    void Top(TSelectPair& Query) {
        if (!Chance(3)) return;
        const std::string rows = std::to_string(Pick(8));
        Add(Query, {" top " + rows, " LIMIT " + rows});
    }

    TSelectPair Aggregate() {
        switch (Pick(6)) {
        case 0: {
            const std::string c = ColumnOf({dtInteger, dtFloat, dtBCD}).Name;
            return Same("sum(" + c + ")");
        }
        case 1:
            return Same("count(*)");
        case 2:
            return Same("count(" + AnyColumn().Name + ")");
        case 3: {
            const std::string c = ColumnOf({dtInteger, dtFloat, dtBCD, dtString, dtDate}).Name;
            return Same("min(" + c + ")");
        }
        case 4: {
            const std::string c = ColumnOf({dtInteger, dtFloat, dtBCD, dtString, dtDate}).Name;
            return Same("max(" + c + ")");
        }
        default: {
            const std::string c = ColumnOf({dtInteger}).Name;
            return {"avg(" + c + ")", "(SUM(" + c + ") / COUNT(" + c + "))"};
        }
        }
    }

    TSelectPair Grouped(const std::string& TableName, bool& Ordered) {
        const std::string group = ColumnOf({dtInteger, dtString, dtDate, dtBoolean, dtBCD}).Name;
        TSelectPair q = Same("select " + group);
        std::vector<TSelectPair> aggregates;
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) {
            aggregates.push_back(Aggregate());
            Add(q, {", ", ", "});
            Add(q, aggregates.back());
        }
        Add(q, Same(" from " + TableName));
        Where(q);
        Add(q, Same(" group by " + group));
        if (Chance(3)) {
            // Only an aggregate of the select list may stand in HAVING.
            const TSelectPair& having = aggregates[static_cast<size_t>(Pick(count))];
            if (having.Velqor.rfind("avg", 0) != 0 && having.Velqor.rfind("min", 0) != 0 &&
                having.Velqor.rfind("max", 0) != 0) {
                const std::string limit = std::to_string(Pick(10) - 2);
                Add(q, {" having " + having.Velqor + " > " + limit,
                        " HAVING COALESCE(" + having.Sqlite + " > " + limit + ", 0)"});
            }
        }
        Ordered = Chance(2);
        if (Ordered) {
            const bool descending = Chance(2);
            Add(q, Same(std::string(" order by 1") + (descending ? " desc" : "")));
            Top(q);
        }
        return q;
    }

    // Plain columns, each at most once.
    std::vector<std::string> SomeColumns() {
        std::vector<std::string> names;
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) {
            const std::string name = AnyColumn().Name;
            bool taken = false;
            for (const std::string& n : names)
                taken = taken || n == name;
            if (!taken) names.push_back(name);
        }
        return names;
    }

    std::string Joined(const std::vector<std::string>& Names, const std::string& Suffix = {}) {
        std::string text;
        for (size_t i = 0; i < Names.size(); ++i)
            text += (i > 0 ? ", " : "") + Names[i] + Suffix;
        return text;
    }

    // ORDER BY every selected column: rows that tie are equal rows.
    void OrderByAll(TSelectPair& Query, const std::vector<std::string>& Names, bool& Ordered) {
        Ordered = Chance(3) != 0;
        if (!Ordered) return;
        std::vector<std::string> items;
        for (size_t i = 0; i < Names.size(); ++i)
            items.push_back(std::to_string(i + 1) + (Chance(3) ? " desc" : ""));
        Add(Query, Same(" order by " + Joined(items)));
        Top(Query);
    }

    TSelectPair Distinct(const std::string& TableName, bool& Ordered) {
        const std::vector<std::string> names = SomeColumns();
        TSelectPair q = Same("select distinct " + Joined(names) + " from " + TableName);
        Where(q);
        OrderByAll(q, names, Ordered);
        return q;
    }

    TSelectPair Plain(const std::string& TableName, bool& Ordered) {
        const std::vector<std::string> names = SomeColumns();
        TSelectPair q = Same("select " + Joined(names) + " from " + TableName);
        Where(q);
        OrderByAll(q, names, Ordered);
        if (!Ordered) Ordered = false;
        return q;
    }

    TLiveTableGenerator& FTable;
    std::mt19937 FRandom;
};

} // namespace velqor::testing
