#include "engine/sql/join_reads.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"

namespace velqor {

namespace {

// The share of the table's records its filters let through.
double PassingShare(const TDataCursor& Cursor) {
    const int32_t total = Cursor.TotalRecordCount();
    if (total <= 0) return 1;
    return std::min(1.0, static_cast<double>(Cursor.RecordCount()) / total);
}

// What reading the rows costs, in record reads. A probe of an index (one
// per row reaching an index-read join) costs a B-tree descent; a key
// scanned into a bit set, as a join filter does, costs a small share of a
// record read, while a key range reads the record of every key it holds
// before the target's filters judge it. Measured on the fleet: driving
// from a vehicle's keys of a period's fuellings (keys into bit sets) beat
// a descent per fuelling only when the keys were few.
constexpr double SeekCost = 1.0;
constexpr double ScannedKeyCost = 0.1;

// Cost below Table when Rows of its rows reach its joins.
double CostBelow(TSourceTable& Table, double Rows) {
    double cost = 0;
    for (const auto& join : Table.Joins()) {
        TSourceTable& target = *join->TargetTable();
        const TJoinProbe probe = JoinProbe(*join);
        const double keys = Rows * probe.Rows;
        double reaching = keys;
        if (!probe.ByIndex) {
            // The target's filtered records, read for every row.
            cost += keys;
        } else if (probe.KeyRange) {
            cost += Rows * SeekCost + keys;
            reaching = keys * PassingShare(*target.DataCursor());
        } else {
            // The keys meet the target's filters as bit sets; only the
            // records passing both are read.
            reaching = keys * PassingShare(*target.DataCursor());
            cost += Rows * SeekCost + keys * ScannedKeyCost + reaching;
        }
        if (join->JoinType() == jtLeftOuter) reaching = std::max(reaching, Rows);
        cost += CostBelow(target, reaching);
    }
    return cost;
}

void CollectTables(TSourceTable& Table, std::vector<TSourceTable*>& Tables) {
    Tables.push_back(&Table);
    for (const auto& join : Table.Joins())
        CollectTables(*join->TargetTable(), Tables);
}

// The tables that the join conditions of a join and of the joins below it
// read.
void CollectConditionTables(const TExpToken* Node, std::vector<const TSourceTable*>& Tables) {
    if (Node == nullptr) return;
    if (Node->TokenType == etFIELD) Tables.push_back(dynamic_cast<const TSourceTable*>(Node->DataSource));
    CollectConditionTables(Node->LeftExpToken, Tables);
    CollectConditionTables(Node->RightExpToken, Tables);
    for (const TExpToken* argument : Node->ArgumentExpTokens)
        CollectConditionTables(argument, Tables);
}
void CollectConditionTables(const TJoin& Join, std::vector<const TSourceTable*>& Tables) {
    CollectConditionTables(Join.JoinTokens(), Tables);
    for (const auto& join : Join.TargetTable()->Joins())
        CollectConditionTables(*join, Tables);
}

// No join's conditions read a table below another of the joins.
bool JoinsIndependent(const std::vector<std::unique_ptr<TJoin>>& Joins) {
    for (const auto& join : Joins) {
        std::vector<const TSourceTable*> read;
        CollectConditionTables(*join, read);
        for (const auto& other : Joins) {
            if (other == join) continue;
            std::vector<TSourceTable*> below;
            CollectTables(*other->TargetTable(), below);
            for (const TSourceTable* table : read)
                if (std::find(below.begin(), below.end(), table) != below.end()) return false;
        }
    }
    return true;
}

void OrderJoinsBelow(TSourceTable& Table) {
    auto& joins = Table.Joins();
    const bool allInner = std::all_of(joins.begin(), joins.end(), [](const auto& join) {
        return join->JoinType() == jtInner && join->JoinTokens() != nullptr;
    });
    if (joins.size() > 1 && allInner && JoinsIndependent(joins)) {
        std::vector<std::pair<double, std::unique_ptr<TJoin>>> rated;
        for (auto& join : joins) {
            const TJoinProbe probe = JoinProbe(*join);
            const double share = probe.ByIndex ? PassingShare(*join->TargetTable()->DataCursor()) : 1;
            rated.emplace_back(probe.Rows * share, std::move(join));
        }
        std::stable_sort(rated.begin(), rated.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < rated.size(); ++i)
            joins[i] = std::move(rated[i].second);
    }
    for (const auto& join : joins)
        OrderJoinsBelow(*join->TargetTable());
}

// Runs Work over the tree and puts the tables' current rows back.
template <typename TWork> auto KeepingRows(TSourceTable& Driver, TWork&& Work) {
    std::vector<TSourceTable*> tables;
    CollectTables(Driver, tables);
    std::vector<std::vector<uint8_t>> rows;
    for (TSourceTable* table : tables)
        rows.emplace_back(table->CurRecordBuffer(),
                          table->CurRecordBuffer() + table->DataCursor()->RecordSize());
    const auto result = Work();
    for (size_t i = 0; i < tables.size(); ++i)
        std::copy(rows[i].begin(), rows[i].end(), tables[i]->CurRecordBuffer());
    return result;
}

} // namespace

TJoinProbe JoinProbe(TJoin& Join) {
    TSourceTable& source = Join.SourceTable();
    TDataCursor& target = *Join.TargetTable()->DataCursor();
    // No condition, or one no index serves: the target's filtered records.
    if (Join.JoinTokens() == nullptr || Join.JoinOptimizeLevel() == olNone)
        return {static_cast<double>(target.RecordCount()), false, false};
    TDataCursor& cursor = *source.DataCursor();
    TDataQuery& query = source.DataQuery();
    double keys = 0;
    int samples = 0;
    bool keyRange = true;
    for (const bool first : {true, false}) {
        uint8_t* row = source.CurRecordBuffer();
        if (first)
            cursor.SetToBegin();
        else
            cursor.SetToEnd();
        const int32_t read = first ? cursor.GetNextRecord(row) : cursor.GetPriorRecord(row);
        if (read != TDataCursor::NavOk) break;
        TExpTokenPtr filter(Join.BuildNextJoinFilter(Join.JoinTokens(), &query, &TDataQuery::EvaluateField,
                                                     query.LocaleID()));
        if (!filter) break;
        uint8_t indexPos = 0;
        keyRange = keyRange && Join.KeyRangeServes(filter.get(), indexPos);
        target.GetExpressionOptimizeLevel(filter.get(), true);
        keys += filter->OptimizeCount;
        ++samples;
    }
    // Even a value no key holds costs its seek.
    if (samples == 0) return {1, true, false};
    return {std::max(1.0, keys / samples), true, keyRange};
}

double EstimatedJoinCost(TSourceTable& Driver) {
    return KeepingRows(Driver, [&] {
        const double driverRows = Driver.DataCursor()->RecordCount();
        return driverRows + CostBelow(Driver, driverRows);
    });
}

void OrderSiblingJoins(TSourceTable& Driver) {
    KeepingRows(Driver, [&] {
        OrderJoinsBelow(Driver);
        return true;
    });
}

} // namespace velqor
