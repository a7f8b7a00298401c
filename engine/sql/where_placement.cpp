// Where each condition of a WHERE clause is evaluated: preparation splits
// the tree once (what refers to several tables goes to the scan condition,
// evaluated per candidate row); every execution then hands each remaining
// single-table condition to its table, as a filter on the table's cursor or
// as a per-row condition.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/column_bounds.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/extract_bounds.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/record_checks.h"
#include "engine/support/os_locale.h"
#include "engine/support/sql_names.h"

namespace velqor {

namespace {

// The candidate rows the driver's optimised filters leave at most (the
// fewest any of them covers); -1 where none narrows its rows.
int64_t DriverCandidateRows(const TDataCursor& Driver) {
    int64_t fewest = -1;
    for (const ICursorFilter* filter : Driver.FilterList()) {
        const TExpToken* condition = filter->Condition();
        if (!filter->IsActive() || filter->OptimizeLevel() == olNone || condition == nullptr) continue;
        if (fewest < 0 || condition->OptimizeCount < fewest) fewest = condition->OptimizeCount;
    }
    return fewest;
}

bool IsSubSelectPredicate(const TExpToken* Node) {
    return Node->TokenOperator == eoSUBIN || Node->TokenOperator == eoNOTSUBIN;
}

// The aliases of a "a;b" list.
std::vector<std::string> AliasSet(const std::string& Aliases) {
    std::vector<std::string> set;
    size_t start = 0;
    while (start <= Aliases.size()) {
        const size_t end = std::min(Aliases.find(';', start), Aliases.size());
        if (end > start) set.push_back(Aliases.substr(start, end - start));
        start = end + 1;
    }
    return set;
}

bool ContainsAll(const std::vector<std::string>& Set, const std::vector<std::string>& Subset) {
    return std::all_of(Subset.begin(), Subset.end(), [&](const std::string& alias) {
        return std::any_of(Set.begin(), Set.end(),
                           [&](const std::string& own) { return CompareTextCI(own, alias) == 0; });
    });
}

// Merges Next into Aliases; false when they name different tables.
bool MergeAliases(std::string& Aliases, const std::string& Next) {
    if (Next.empty()) return true;
    if (Aliases.empty()) {
        Aliases = Next;
        return true;
    }
    const std::vector<std::string> own = AliasSet(Aliases), other = AliasSet(Next);
    if (ContainsAll(own, other)) return true;
    if (ContainsAll(other, own)) {
        Aliases = Next;
        return true;
    }
    return false;
}

void AndInto(TExpTokenPtr& Tree, TExpToken* Condition) {
    TExpToken* tree = Tree.release();
    AddAndCondition(tree, Condition);
    Tree.reset(tree);
}

} // namespace

bool TDataQuery::TableAliasOf(TExpToken* Node, std::string& Alias) const {
    Alias.clear();
    if (Node == nullptr) return false;
    switch (Node->TokenType) {
    case etFIELD: {
        const auto* owner = dynamic_cast<const TDataQuery*>(Node->SourceObject);
        if (owner == nullptr) owner = this;
        // A column of another query that builds its own result is a value
        // here, not a table.
        if (owner != this && !owner->LiveResult()) return false;
        if (owner->BindColumn(Node)) Alias = static_cast<TSourceTable*>(Node->DataSource)->AliasName();
        return false;
    }
    case etUNARY:
        return TableAliasOf(Node->LeftExpToken, Alias);
    case etBINARY:
        if (IsComparison(Node) && ReferencesFields(Node->LeftExpToken) &&
            ReferencesFields(Node->RightExpToken)) {
            std::string left, right;
            if (TableAliasOf(Node->LeftExpToken, left) || TableAliasOf(Node->RightExpToken, right))
                return true;
            Alias = left;
            if (!MergeAliases(Alias, right)) Alias = left + ";" + right;
            return false;
        }
        [[fallthrough]];
    default: {
        if ((Node->TokenType == etEXTBINARY || Node->TokenType == etFUNC) && IsSubSelectPredicate(Node))
            return true;
        // Every operand merges into one table, or the node is mixed.
        std::string next;
        const auto mixed = [&](TExpToken* Operand) {
            return Operand != nullptr && (TableAliasOf(Operand, next) || !MergeAliases(Alias, next));
        };
        if (mixed(Node->LeftExpToken) || mixed(Node->RightExpToken)) return true;
        for (TExpToken* argument : Node->ArgumentExpTokens)
            if (mixed(argument)) return true;
        return false;
    }
    }
}

bool TDataQuery::HasCrossTableComparison(TExpToken* Node) const {
    if (Node == nullptr) return false;
    if (IsAndOr(Node))
        return HasCrossTableComparison(Node->LeftExpToken) || HasCrossTableComparison(Node->RightExpToken);
    if (Node->TokenType == etUNARY) return HasCrossTableComparison(Node->LeftExpToken);
    std::vector<TExpToken*> operands;
    if (IsComparison(Node)) {
        operands = {Node->LeftExpToken, Node->RightExpToken};
    } else if (Node->TokenType == etEXTBINARY) {
        operands = Node->ArgumentExpTokens;
    } else {
        return false;
    }
    if (operands.empty() || operands.front() == nullptr || !ReferencesFields(operands.front())) return false;
    std::string first;
    if (TableAliasOf(operands.front(), first)) return true;
    for (size_t i = 1; i < operands.size(); ++i) {
        if (operands[i] == nullptr || !ReferencesFields(operands[i])) continue;
        std::string other;
        if (TableAliasOf(operands[i], other)) return true;
        std::string merged = first;
        if (!other.empty() && !first.empty() && !MergeAliases(merged, other)) return true;
    }
    return false;
}

bool TDataQuery::SplitCondition(TExpToken*& Node) {
    std::string alias;
    const auto toScan = [&] {
        AddScanCondition(DetachNode(Node));
        return true;
    };
    switch (Node->TokenType) {
    case etUNARY:
        if (Node->TokenOperator != eoNOT) return false;
        if (TableAliasOf(Node, alias) || HasCrossTableComparison(Node)) return toScan();
        // Nothing inside moves; the split only brings column sides left.
        if (Node->LeftExpToken != nullptr) SplitCondition(Node->LeftExpToken);
        return false;
    case etBINARY:
        if (IsAndOr(Node)) {
            if (Node->TokenOperator == eoOR && (TableAliasOf(Node, alias) || HasCrossTableComparison(Node)))
                return toScan();
            const bool leftMoved = Node->LeftExpToken != nullptr && SplitCondition(Node->LeftExpToken);
            const bool rightMoved = Node->RightExpToken != nullptr && SplitCondition(Node->RightExpToken);
            return KeepRemainingOperand(Node, leftMoved, rightMoved);
        }
        if (IsComparison(Node)) {
            const bool leftColumns = ReferencesFields(Node->LeftExpToken);
            const bool rightColumns = ReferencesFields(Node->RightExpToken);
            if (leftColumns && rightColumns) {
                std::string left, right;
                if (TableAliasOf(Node->LeftExpToken, left) || TableAliasOf(Node->RightExpToken, right))
                    return toScan();
                // A value of another query's result on one side: no join.
                if (left.empty() || right.empty() || CompareTextCI(left, right) == 0) return false;
                return SplitJoinComparison(Node);
            }
            if (rightColumns) MirrorWrittenComparison(Node);
            if ((leftColumns || rightColumns) && TableAliasOf(Node->LeftExpToken, alias)) return toScan();
        }
        return false;
    case etEXTBINARY:
    case etFUNC:
        if (TableAliasOf(Node, alias)) return toScan();
        return false;
    default:
        return false;
    }
}

bool TDataQuery::SplitJoinComparison(TExpToken*& Node) {
    std::string leftAlias, rightAlias;
    TableAliasOf(Node->LeftExpToken, leftAlias);
    TableAliasOf(Node->RightExpToken, rightAlias);
    TSourceTable* c = FindSourceTableByAlias(leftAlias);
    TSourceTable* a = FindSourceTableByAlias(rightAlias);
    if (c == nullptr || a == nullptr)
        Verifier().GeneralError(Node,
                                "Internal error: cannot validate table correlation names involved in join");
    // c, the earlier table, keeps its column on the left.
    const auto swapRoles = [&] {
        MirrorWrittenComparison(Node);
        std::swap(c, a);
    };
    if (a->JoinOrder() < c->JoinOrder()) swapRoles();
    const auto toScan = [&] {
        AddScanCondition(DetachNode(Node));
        return true;
    };
    if (c->IsJoinedTo(jtInner, a)) {
        // joined below
    } else if (c->IsJoinedTo(jtLeftOuter, a) || a->IsJoinedTo(jtLeftOuter, c)) {
        return toScan();
    } else if (a->IsJoinedTo(jtInner, c)) {
        swapRoles();
    } else if (!IsInnerJoinTarget(*a)) {
        // a new inner join from c to a
    } else if (JoinPathExists(*c, *a) || IsInnerJoinTarget(*c)) {
        return toScan();
    } else if ((QueryType() == estUpdate || QueryType() == estDelete) && c->JoinOrder() == 1) {
        // The changed table stays first: a heads its own tree, which c joins.
        MakeDriverTable(jtInner, *a);
        NumberJoinOrders();
    } else {
        swapRoles();
        // The new target follows its source, and its own tree after it.
        const uint16_t position = static_cast<uint16_t>(c->JoinOrder() + 1);
        for (const auto& table : FSourceTables)
            if (table.get() != a && table->JoinOrder() >= position)
                table->SetJoinOrder(static_cast<uint16_t>(table->JoinOrder() + 1));
        a->SetJoinOrder(position);
        a->BumpJoinOrders();
    }
    // A computed right side cannot be a join value.
    if (ContainsConstants(Node->RightExpToken)) return toScan();
    c->AddJoin(jtInner, DetachNode(Node), a);
    SetJoinedResult(true);
    return true;
}

void TDataQuery::SplitWhereExpression() {
    TExpToken* tree = FWhereExpressionTokens.release();
    if (tree != nullptr && SplitCondition(tree)) tree = nullptr;
    FWhereExpressionTokens.reset(tree);
    GroupColumnBounds();
    SetHasWhereExpression(tree != nullptr);
}

void TDataQuery::AddWhereCondition(TExpToken* Node) {
    AndInto(FWhereExpressionTokens, Node);
    SetHasWhereExpression(true);
}

void TDataQuery::AddScanCondition(TExpToken* Node) {
    AndInto(FScanExpressionTokens, Node);
    SetHasScanExpressions(true);
}

void TDataQuery::AddTempScanCondition(TExpToken* Node) {
    AndInto(FTempScanExpressionTokens, Node);
    SetHasTempScanExpressions(true);
}

void TDataQuery::ResetJoinsAndFilters(bool KeepFilters) {
    for (const auto& table : FSourceTables)
        if (TDataCursor* cursor = table->DataCursor();
            !KeepFilters && cursor != nullptr && cursor->FilterCount() > 0)
            cursor->DropFilter(0);
    ResetJoins();
    SetSubSelectFilterHandle(0);
    SetWhereCostSet(false);
    SetTotalWhereCost(0);
    SetTempScanExpressionTokens(nullptr);
    SetHasTempScanExpressions(false);
    FRecordChecks.Clear();
}

void TDataQuery::ApplyWhereConditions(bool FirstPass) {
    struct TWalk {
        TDataQuery& Query;
        bool FirstPass;
        void Apply(TExpToken* Node) {
            std::string alias;
            if (Query.TableAliasOf(Node, alias)) {
                if (Node->TokenType != etUNARY && Node->TokenType != etBINARY)
                    Query.ExecuteError("Internal error: table filter error");
                if (Node->LeftExpToken != nullptr) Apply(Node->LeftExpToken);
                if (Node->RightExpToken != nullptr) Apply(Node->RightExpToken);
                return;
            }
            TSourceTable* table = Query.FindSourceTableByAlias(alias);
            if (table == nullptr)
                Query.ExecuteError("Internal error: table correlation name " + alias +
                                   " referenced in WHERE clause is not defined in the FROM clause");
            Query.ApplyTableCondition(FirstPass, Node, *table);
        }
    };
    if (WhereExpressionTokens() != nullptr) TWalk{*this, FirstPass}.Apply(WhereExpressionTokens());
}

void TDataQuery::ApplyTableCondition(bool FirstPass, TExpToken* Node, TSourceTable& Table) {
    TDataCursor& cursor = *Table.DataCursor();
    // The days a part of a date can pass on, and the bounds of one column,
    // become one key range of its index.
    const auto optimizable = [&] {
        TExpToken* tree = BuildOptimizableExpression(Node, LocaleID(), &TDataQuery::EvaluateField, this,
                                                     false, false, ExpressionEngine());
        AddExtractBounds(tree);
        MergeColumnBounds(tree);
        return TExpTokenPtr(tree);
    };
    TExpTokenPtr copy = optimizable();
    if (!copy) return KeepLiveFilter(FirstPass, Node, Table, 0, false);
    int32_t handle = 0;
    // A live result needs a filter's costs only to choose between the sides
    // of an AND and to show them in the plan; counting the keys of every
    // range would otherwise be the larger part of a short statement.
    const bool costs = !LiveResult() || GeneratePlan() || ContainsAnd(copy.get());
    const auto addFilter = [&] {
        cursor.AddFilter(nullptr, nullptr, copy.get(), true, nullptr, false, costs, false, false, handle);
        return copy.release(); // the filter owns it now
    };
    const auto keepFilter = [&](const TExpToken* Tokens) {
        SetWhereCostSet(true);
        SetTotalWhereCost(TotalWhereCost() + Tokens->OptimizeCost);
        PlanFilter(Node, Table, handle);
        cursor.ActivateFilter(handle);
    };
    const auto makeFilter = [&] { keepFilter(addFilter()); };
    if (LiveResult()) {
        if (!FirstPass) makeFilter();
        return KeepLiveFilter(FirstPass, Node, Table, handle, costs);
    }
    if (SimpleFunctionResult()) {
        if (FirstPass) makeFilter();
        return;
    }
    const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(copy.get(), false);
    // A table on the optional side of an outer join keeps its rows for the
    // join: the condition judges the joined rows instead.
    const bool outerSide = JoinedResult() && InOuterJoinChain(jtLeftOuter, Table);
    const auto toTempScan = [&](bool Outer) {
        if (Outer)
            PlanOuterJoinCondition(Node, Table);
        else
            PlanPerRowCondition(Node, Table, level);
        AddTempScanCondition(copy.release());
    };
    // A canned result of one table reads every candidate's record to build
    // its row: what no index answers (after the costs, which may leave a
    // dear index to the records of a cheap one) is checked on that record
    // then, instead of being read once more by the filter.
    const auto filterThenRecordChecks = [&] {
        cursor.GetExpressionOptimizeLevel(copy.get(), true);
        TExpToken* tree = copy.release();
        TExpToken* checks = nullptr;
        MoveRecordChecks(tree, checks);
        copy.reset(tree);
        if (checks == nullptr) return makeFilter();
        TExpTokenPtr owned(checks);
        makeFilter();
        if (GeneratePlan()) PlanPerRowCondition(owned.get(), Table, olNone);
        FRecordChecks.Add(owned.release(), cursor);
    };
    if (level != olNone) {
        if (!FirstPass) return;
        if (outerSide)
            toTempScan(true);
        else if (!JoinedResult() && FSourceTables.size() == 1)
            filterThenRecordChecks();
        else
            makeFilter();
        return;
    }
    if (FirstPass) return;
    if (!JoinedResult() || outerSide) return toTempScan(outerSide);
    // An un-optimised filter is worth it only while it costs no more than
    // the filters placed before it, or judges no more rows than the
    // driver's filters leave candidates to be judged one by one (a small
    // table joined to many candidates).
    const bool costSetBefore = WhereCostSet();
    const int64_t costBefore = TotalWhereCost();
    const TExpToken* tokens = addFilter();
    const int64_t candidates = DriverCandidateRows(*DriverTable()->DataCursor());
    const bool fewerRows = candidates >= 0 && tokens->OptimizeCount <= candidates;
    if (costSetBefore && tokens->OptimizeCost > costBefore && !fewerRows) {
        cursor.DropFilter(handle);
        copy = optimizable();
        return toTempScan(false);
    }
    keepFilter(tokens);
}

bool TDataQuery::ConditionHolds(TExpToken* Condition) {
    TKeptEvaluator& kept = Condition == TempScanExpressionTokens() ? FTempScanEvaluator : FScanEvaluator;
    if (!kept.Evaluator || kept.Root != Condition) {
        kept.Evaluator = std::make_unique<TExpressionEvaluator>(Condition, ExpressionEngine());
        kept.Root = Condition;
    }
    kept.Evaluator->Evaluate(nullptr, this, &TDataQuery::EvaluateField, LocaleID());
    return !Condition->IsNull && Condition->Value()[0] != 0;
}

bool TDataQuery::FirstCandidate() {
    FScanEvaluator = {};
    FTempScanEvaluator = {};
    // Conditions without any column are decided once, before any row.
    if (ScanExpressionTokens() != nullptr && !ReferencesFields(ScanExpressionTokens()) &&
        !ConditionHolds(ScanExpressionTokens()))
        return false;
    if (TempScanExpressionTokens() != nullptr && !ReferencesFields(TempScanExpressionTokens()) &&
        !ConditionHolds(TempScanExpressionTokens()))
        return false;
    return DriverTable()->FirstRecordRead();
}

bool TDataQuery::NextCandidate() {
    return DriverTable()->NextRecordRead();
}

bool TDataQuery::CandidatePasses() {
    if (FRecordChecks.Active() && !FRecordChecks.Pass(DriverTable()->CurRecordBuffer())) return false;
    if (ScanExpressionTokens() != nullptr && !ConditionHolds(ScanExpressionTokens())) return false;
    return TempScanExpressionTokens() == nullptr || ConditionHolds(TempScanExpressionTokens());
}

} // namespace velqor
