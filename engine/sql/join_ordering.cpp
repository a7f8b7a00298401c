// The join tree of a query over several tables: built at preparation from
// the FROM list, the JOIN ... ON clauses and the join conditions of WHERE,
// with RIGHT OUTER JOINs reversed into LEFT OUTER ones; at every execution
// a smaller table may become the driver. The plan sections "Join Ordering"
// and "Join Execution" report it.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_reads.h"
#include "engine/support/sql_names.h"

namespace velqor {

namespace {

// An UPDATE or DELETE changes one particular table, so the ordering below treats these statements
// more strictly than a SELECT.
bool IsDataChange(TEngineStatementType Type) {
    return Type == estUpdate || Type == estDelete;
}

// Calls Visit for every column node of the tree.
template <typename TVisit> void ForEachColumn(const TExpToken* Node, TVisit&& Visit) {
    // A null tree visits nothing, so a join without a condition can be passed straight in.
    if (Node == nullptr) return;
    if (Node->TokenType == etFIELD) Visit(*Node);
    ForEachColumn(Node->LeftExpToken, Visit);
    ForEachColumn(Node->RightExpToken, Visit);
    // The operands of functions and other nodes with argument lists hang here, apart from the left
    // and right branches; without this loop their columns would escape the order checks.
    for (const TExpToken* argument : Node->ArgumentExpTokens)
        ForEachColumn(argument, Visit);
}

} // namespace

// ---- Preparation ----

void TDataQuery::AddFromListJoins() {
    // Chains neighbours with placeholder joins: for a, b, c it adds a to b and b to c. Writing the
    // bound as i + 1 keeps an empty list from wrapping below zero. RemoveRedundantJoins later
    // drops the placeholders that a real join replaces.
    for (size_t i = 0; i + 1 < FSourceTables.size(); ++i)
        FSourceTables[i]->AddJoin(jtNone, nullptr, FSourceTables[i + 1].get());
}

void TDataQuery::VerifyJoinCondition(TExpToken* Condition, bool AllowUnknownTypes) {
    VerifyCondition(Condition, AllowUnknownTypes);
}

// Finds the table whose row must be at hand before Target can be joined by this condition, or null
// where the condition names no other table. This is more than a lookup: a comparison written with
// the target first is turned round on the way.
TSourceTable* TDataQuery::FindJoinSourceTable(TExpToken* Condition, const TSourceTable& Target) {
    TExpToken* node = Condition;
    if (node == nullptr) return nullptr;
    const auto otherTable = [&](const TExpToken* Side) {
        TSourceTable* table = SourceTableOf(Side);
        return table != &Target ? table : nullptr;
    };
    // One side of a comparison on its own: a lone column tells nothing.
    const auto side = [&](TExpToken* Side) {
        return Side->TokenType == etFIELD ? nullptr : FindJoinSourceTable(Side, Target);
    };
    // Of two sources the one later in the join order wins. With a as 1 and b as 2, a condition on
    // c reading both a.x and b.y gives b as the source. If just one half names another table, that
    // half decides.
    if (IsAndOr(node)) {
        TSourceTable* left = FindJoinSourceTable(node->LeftExpToken, Target);
        TSourceTable* right = FindJoinSourceTable(node->RightExpToken, Target);
        if (left == nullptr) return right;
        if (right == nullptr) return left;
        return left->JoinOrder() >= right->JoinOrder() ? left : right;
    }
    if (node->TokenType == etUNARY) return FindJoinSourceTable(node->LeftExpToken, Target);
    if (IsComparison(node)) {
        const bool leftColumns = ReferencesFields(node->LeftExpToken);
        const bool rightColumns = ReferencesFields(node->RightExpToken);
        if (leftColumns && rightColumns) {
            // The left side is tried first, so a comparison that already starts with the other
            // table stays as written. If only the right side belongs to another table, the
            // comparison is mirrored to bring the source to the left. Two sides that both belong
            // to the target give null.
            if (TSourceTable* table = otherTable(node->LeftExpToken)) return table;
            if (TSourceTable* table = otherTable(node->RightExpToken)) {
                MirrorWrittenComparison(node);
                return table;
            }
            return nullptr;
        }
        if (leftColumns) return side(node->LeftExpToken);
        if (rightColumns) return side(node->RightExpToken);
        return nullptr;
    }
    // The first argument must contain a column before the others are looked at; then the first
    // argument that belongs to another table names the source.
    if ((node->TokenType == etEXTBINARY || node->TokenType == etFUNC) && node->ArgumentCount() > 0 &&
        ReferencesFields(node->GetArgumentExpToken(0))) {
        for (const TExpToken* argument : node->ArgumentExpTokens)
            if (argument != nullptr && ReferencesFields(argument))
                if (TSourceTable* table = otherTable(argument)) return table;
    }
    return nullptr;
}

// Turns each JOIN clause into a join held by its source table. A clause is refused if it names no
// source, or if it reads a table that stands after its target, because that table has no row yet
// when the target is joined. The code after each check relies on GeneralError not returning, as
// source is dereferenced next.
void TDataQuery::AddJoinClauses() {
    for (const auto& clause : FJoinExpressions) {
        TSourceTable& target = *clause->TargetTable();
        TExpToken* condition = clause->JoinTokens();
        VerifyCondition(condition, true);
        TSourceTable* source = FindJoinSourceTable(condition, target);
        if (source == nullptr)
            Verifier().GeneralError(condition,
                                    "JOIN clause expression for table " + target.AliasName() + " is invalid");
        bool columnAfterTarget = false;
        ForEachColumn(condition, [&](const TExpToken& Column) {
            auto* table = dynamic_cast<TSourceTable*>(Column.DataSource);
            if (table != nullptr) {
                // Columns of the target itself pass, since only a higher order counts as too late.
                // Tables that belong to another query are left out, as their order numbers are not
                // comparable with these. For a, b, c numbered 1 to 3, a clause joining b may read
                // a and b but not c.
                if (&table->DataQuery() == this && table->JoinOrder() > target.JoinOrder())
                    columnAfterTarget = true;
                return;
            }
            // A value of another query's result is no table here; a column
            // bound to nothing can stand nowhere before the target.
            const auto* owner = dynamic_cast<const TDataQuery*>(Column.SourceObject);
            if (owner == nullptr || owner == this) columnAfterTarget = true;
        });
        if (source->JoinOrder() >= target.JoinOrder() || columnAfterTarget)
            Verifier().GeneralError(condition, "Table correlation name " + source->AliasName() +
                                                   " in JOIN clause expression is invalid");
        // The condition is handed over from the clause to the join here, so the checks that report
        // errors at it have to come first.
        source->AddJoin(clause->JoinType(), clause->ReleaseJoinTokens(), &target);
    }
}

// Reverses right outer joins one at a time and searches again from the start after each, because
// MakeDriverTable rearranges the very list being searched.
void TDataQuery::FlipRightOuterJoins() {
    // Each pass removes one right outer join; the bound only guards against
    // a tree that would not settle.
    for (size_t pass = 0; pass <= FSourceTables.size() * FSourceTables.size(); ++pass) {
        TSourceTable* table = nullptr;
        for (const auto& candidate : FSourceTables)
            if (InOuterJoinChain(jtRightOuter, *candidate)) {
                // The pointer outlives the rearranging, as the list moves owning pointers and not
                // the tables themselves; the loop ends at once because its iterators would not.
                table = candidate.get();
                break;
            }
        if (table == nullptr) return;
        // This must be tested before the reversal, which takes the root of the tree away from the
        // table it has now. A data change whose master table is that root is refused.
        if (IsDataChange(QueryType()) && FindJoinRoot(*table) == MasterSourceTable())
            Verifier().GeneralError(table->Line(), table->Column(),
                                    table->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
        // The orders are numbered again at once, so that they match the new list positions before
        // the next pass.
        MakeDriverTable(jtRightOuter, *table);
        NumberJoinOrders();
    }
    ExecuteError("Internal error: join optimization error");
}

// Leaves a target with at most one real join. A second real one is an error, while a placeholder
// gives way silently: for a, b with a.id = b.id in WHERE, the placeholder from a to b goes and the
// inner join stays.
void TDataQuery::RemoveRedundantJoins() {
    for (const auto& table : FSourceTables) {
        auto& joins = table->Joins();
        // Walks backwards so that erasing an entry does not shift those still to be looked at.
        for (size_t i = joins.size(); i-- > 0;) {
            TJoin& join = *joins[i];
            TSourceTable& target = *join.TargetTable();
            bool targetedElsewhere = false;
            for (const auto& other : FSourceTables)
                for (const auto& otherJoin : other->Joins())
                    if (otherJoin.get() != &join && otherJoin->JoinType() != jtNone &&
                        otherJoin->TargetTable() == &target)
                        targetedElsewhere = true;
            if (targetedElsewhere && join.JoinType() != jtNone) {
                const std::string message =
                    "Table correlation name " + target.AliasName() +
                    " is the target of multiple join conditions in the WHERE or JOIN clause";
                // The error points at the condition when the join has one, otherwise at the place
                // where the target table was written.
                if (join.JoinTokens() != nullptr) Verifier().GeneralError(join.JoinTokens(), message);
                Verifier().GeneralError(target.Line(), target.Column(), message);
            }
            // A placeholder to the table of order 1 goes as well, since that table starts the
            // chain and needs nothing leading to it.
            if ((targetedElsewhere || target.JoinOrder() == 1) && join.JoinType() == jtNone)
                joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Orders start at 1 and follow the list, so this has to run after each change to FSourceTables;
// comparisons of JoinOrder are otherwise made against old positions.
void TDataQuery::NumberJoinOrders() {
    uint16_t order = 1;
    for (const auto& table : FSourceTables)
        table->SetJoinOrder(order++);
}

void TDataQuery::SortSourceTablesByJoinOrder() {
    // Tables of equal order keep their places, and the renumbering then closes ties and gaps:
    // orders 1, 3, 3 become 1, 2, 3.
    std::stable_sort(FSourceTables.begin(), FSourceTables.end(),
                     [](const auto& a, const auto& b) { return a->JoinOrder() < b->JoinOrder(); });
    NumberJoinOrders();
}

void TDataQuery::VerifyAndReduceJoins() {
    for (const auto& table : FSourceTables)
        table->VerifyJoins(true);
    for (const auto& table : FSourceTables)
        table->ReduceJoins();
    if (WhereExpressionTokens() != nullptr) SplitWhereExpression();
}

// ---- The tree ----

TSourceTable* TDataQuery::FindJoiningTable(TJoinType JoinType, const TSourceTable& Table) const {
    // Looks up a table's parent for one join type, or null. The first match is enough for real
    // joins, as RemoveRedundantJoins leaves one per target.
    for (const auto& table : FSourceTables)
        if (table->IsJoinedTo(JoinType, &Table)) return table.get();
    return nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable& Table) const {
    return FindJoiningTable(jtInner, Table) != nullptr;
}

// Tells whether a join of this type lies at Table or above it with only inner joins between. If b
// is the target of a left outer join and c is joined to b by an inner join, the answer for c and
// jtLeftOuter is true. The step limit ends the climb should the joins form a ring.
bool TDataQuery::InOuterJoinChain(TJoinType JoinType, const TSourceTable& Table) const {
    const TSourceTable* table = &Table;
    for (size_t step = 0; table != nullptr && step <= FSourceTables.size(); ++step) {
        if (FindJoiningTable(JoinType, *table) != nullptr) return true;
        table = FindJoiningTable(jtInner, *table);
    }
    return false;
}

// Climbs through real joins of each type but not through placeholders, so a table reached only by
// a placeholder is a root of its own.
TSourceTable* TDataQuery::FindJoinRoot(TSourceTable& Table) const {
    TSourceTable* table = &Table;
    for (size_t step = 0; step <= FSourceTables.size(); ++step) {
        TSourceTable* parent = FindJoiningTable(jtInner, *table);
        if (parent == nullptr) parent = FindJoiningTable(jtLeftOuter, *table);
        if (parent == nullptr) parent = FindJoiningTable(jtRightOuter, *table);
        if (parent == nullptr) return table;
        table = parent;
    }
    return table;
}

// Searches depth first along real joins. Only targets are compared with To, so a table has a path
// to itself only if the joins lead back to it; the seen list keeps such a ring from running
// forever.
bool TDataQuery::JoinPathExists(const TSourceTable& From, const TSourceTable& To) const {
    std::vector<const TSourceTable*> pending{&From}, seen;
    while (!pending.empty()) {
        const TSourceTable* table = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), table) != seen.end()) continue;
        seen.push_back(table);
        for (const auto& join : table->Joins()) {
            if (join->JoinType() == jtNone) continue;
            if (join->TargetTable() == &To) return true;
            pending.push_back(join->TargetTable());
        }
    }
    return false;
}

// Puts Table at the top by reversing the joins on the way up to it. The parent is made the driver
// first, which leaves a single join to reverse at each level: for a to b to c and Table c, b to a
// comes first, then c to b, giving c, b, a. A table without a matching parent is left as it is.
void TDataQuery::MakeDriverTable(TJoinType JoinType, TSourceTable& Table) {
    TSourceTable* parent = FindJoiningTable(JoinType, Table);
    // A right outer join may lie higher up behind inner joins, the chain that InOuterJoinChain
    // follows, so those are climbed too.
    if (parent == nullptr && JoinType == jtRightOuter) parent = FindJoiningTable(jtInner, Table);
    if (parent == nullptr) parent = FindJoiningTable(jtNone, Table);
    if (parent == nullptr) return;
    MakeDriverTable(JoinType, *parent);
    auto& parentJoins = parent->Joins();
    // This lookup must follow the recursive call, which may have added to and removed from the
    // parent's joins.
    const auto found = std::find_if(parentJoins.begin(), parentJoins.end(),
                                    [&](const auto& join) { return join->TargetTable() == &Table; });
    if (found == parentJoins.end()) ExecuteError("Internal error: join optimization error");
    const bool several = parentJoins.size() > 1;
    std::unique_ptr<TJoin> join = std::move(*found);
    parentJoins.erase(found);
    // Both ends and the two sides of the condition change places together: big.id = few.id becomes
    // few.id = big.id. A right outer join turns into a left outer one, as its preserved table is
    // now the source; inner joins and placeholders keep their type.
    join->SetSourceTable(Table);
    join->SetTargetTable(parent);
    join->FlipJoinTokens();
    if (join->JoinType() == jtRightOuter) join->SetJoinType(jtLeftOuter);
    auto& joins = Table.Joins();
    const size_t position = std::min(Table.GetJoinPosition(*join), joins.size());
    joins.insert(joins.begin() + static_cast<std::ptrdiff_t>(position), std::move(join));
    // A plain swap would do harm when the parent has other targets. With a joined to b and c in
    // the list a, b, c, swapping for c gives c, b, a and puts b before its source; moving c in
    // front of a gives c, a, b.
    MoveSourceTable(*parent, Table, several);
    if (!several) return;
    // The other targets of Table follow it to the front. Each goes directly before the parent, so
    // they keep the order of their joins.
    for (const auto& other : Table.Joins())
        if (other->TargetTable() != parent) MoveSourceTable(*parent, *other->TargetTable(), true);
}

// With Move, B is put directly before C; without it the two trade places. The tables in between
// are otherwise left in their order.
void TDataQuery::MoveSourceTable(TSourceTable& C, TSourceTable& B, bool Move) {
    const auto indexOf = [&](const TSourceTable& Table) {
        return std::find_if(FSourceTables.begin(), FSourceTables.end(),
                            [&](const auto& entry) { return entry.get() == &Table; });
    };
    auto c = indexOf(C), b = indexOf(B);
    if (c == FSourceTables.end() || b == FSourceTables.end())
        ExecuteError("Internal error: join optimization error");
    if (!Move) {
        std::iter_swap(c, b);
        return;
    }
    std::unique_ptr<TSourceTable> moved = std::move(*b);
    FSourceTables.erase(b);
    // C is looked up again because the erase may have invalidated the earlier iterator.
    FSourceTables.insert(indexOf(C), std::move(moved));
}

// ---- Ordering at execution ----

TOptimizeLevel TDataQuery::JoinOptimizeLevel() {
    // Combines the levels of all joins that have a condition, starting from full, and stores each
    // join's own level on the way. That side effect is why OptimizeJoinOrder calls this once more
    // after settling the order.
    TOptimizeLevel level = olFull;
    for (const auto& table : FSourceTables)
        for (const auto& join : table->Joins()) {
            if (join->JoinTokens() == nullptr) continue;
            join->SetJoinOptimizeLevel(join->JoinConditionOptimizeLevel(join->JoinTokens()));
            level = TDataCursor::EvaluateAndOptimizeLevels(level, join->JoinOptimizeLevel());
        }
    return level;
}

// Checks that the current numbering can be run: a source comes before its target, and no condition
// reads a table of this query that comes after the target. With c, b, a numbered 1 to 3, a join
// from c to b whose condition reads a.x fails, since 3 is above 2.
bool TDataQuery::JoinConditionsInOrder() const {
    for (const auto& table : FSourceTables)
        for (const auto& join : table->Joins()) {
            const uint16_t targetOrder = join->TargetTable()->JoinOrder();
            if (table->JoinOrder() >= targetOrder) return false;
            bool inOrder = true;
            ForEachColumn(join->JoinTokens(), [&](const TExpToken& Column) {
                auto* columnTable = dynamic_cast<TSourceTable*>(Column.DataSource);
                if (columnTable != nullptr && &columnTable->DataQuery() == this &&
                    columnTable->JoinOrder() > targetOrder)
                    inOrder = false;
            });
            if (!inOrder) return false;
        }
    return true;
}

std::vector<TSourceTable*> TDataQuery::DriverCandidates() const {
    std::vector<TSourceTable*> candidates;
    if (NoJoinOptimizations()) return candidates;
    // One scan condition anywhere rules out all candidates, because it may read a row that another
    // order would not have fetched yet.
    for (const auto& table : FSourceTables)
        if (table->JoinScanTokens() != nullptr) return candidates;
    TSourceTable* driver = DriverTable();
    // The first table written is the one a data change changes.
    TSourceTable* changed = nullptr;
    if (IsDataChange(QueryType()))
        for (const auto& table : FSourceTables)
            if (table->OutputOrder() == 1) changed = table.get();
    // Reversing the joins up to the driver must keep every table in the
    // tree: the way up may hold only inner and placeholder joins.
    const auto reachesDriver = [&](TSourceTable& Table) {
        TSourceTable* table = &Table;
        for (size_t step = 0; step <= FSourceTables.size(); ++step) {
            TSourceTable* parent = FindJoiningTable(jtInner, *table);
            if (parent == nullptr) parent = FindJoiningTable(jtNone, *table);
            // At the top of the climb the table must be the present driver, with no outer join
            // leading into it; otherwise reversing the path would leave part of the tree behind.
            if (parent == nullptr)
                return table == driver && FindJoiningTable(jtLeftOuter, *table) == nullptr &&
                       FindJoiningTable(jtRightOuter, *table) == nullptr;
            table = parent;
        }
        return false;
    };
    // A candidate needs an inner join as its parent, and that parent may not lie below a left
    // outer join. In mid left outer join huge with tiny joined to mid, tiny qualifies and huge
    // does not. For a data change, the changed table and the tables under it are passed over.
    for (const auto& table : FSourceTables) {
        TSourceTable* parent = FindJoiningTable(jtInner, *table);
        if (parent == nullptr || InOuterJoinChain(jtLeftOuter, *parent)) continue;
        if (changed != nullptr && (table.get() == changed || FindJoinRoot(*table) == changed)) continue;
        if (reachesDriver(*table)) candidates.push_back(table.get());
    }
    return candidates;
}

bool TDataQuery::SiblingJoinsMayMove() const {
    if (NoJoinOptimizations()) return false;
    // A scan condition may read the row of a table joined before its own.
    for (const auto& table : FSourceTables)
        if (table->JoinScanTokens() != nullptr) return false;
    return true;
}

void TDataQuery::OptimizeJoinOrder() {
    // The level of the order as written is the measure that each trial order must not fall below.
    const TOptimizeLevel before = JoinOptimizeLevel();
    if (GeneratePlan()) {
        AddPlanLine("Join Ordering");
        AddPlanLine("-------------");
        AddPlanLine();
        AddPlanLine(JoinOrderText());
        AddPlanLine();
        if (!NoJoinOptimizations()) {
            AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
            AddPlanLine(
                "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
                "leave the joins in their declared order");
            AddPlanLine();
        }
    }
    FLastSmallestTable.clear();
    // Collected before any trial, since the trials rearrange the list that DriverCandidates walks.
    const std::vector<TSourceTable*> candidates = DriverCandidates();
    // Each candidate is tried as the driver and the order that costs the
    // fewest reads wins; on equal estimates the order written stays.
    TSourceTable* const written = DriverTable();
    double lowestCost = EstimatedJoinCost(*DriverTable());
    TSourceTable* best = nullptr;
    for (TSourceTable* candidate : candidates) {
        // Each trial really rebuilds the tree, because levels, order checks and costs are all read
        // from the joins as they stand. The written driver is put back on top at the end of the
        // trial.
        MakeDriverTable(jtInner, *candidate);
        NumberJoinOrders();
        // Records each candidate tried, in turn, whether or not it wins.
        FLastSmallestTable.push_back(candidate);
        const TOptimizeLevel after = JoinOptimizeLevel();
        // A fully optimized order may only be replaced by another full one, and a partly optimized
        // one by anything but none; from none, any level will do.
        const bool notWorse = before == olFull      ? after == olFull
                              : before == olPartial ? after != olNone
                                                    : true;
        // The driver is compared as well because MakeDriverTable stops quietly where it finds no
        // parent to reverse.
        if (notWorse && DriverTable() == candidate && JoinConditionsInOrder()) {
            const double cost = EstimatedJoinCost(*DriverTable());
            // The strict comparison keeps the written order on a tie, and the earlier candidate
            // among equals.
            if (cost < lowestCost) {
                lowestCost = cost;
                best = candidate;
            }
        }
        MakeDriverTable(jtInner, *written);
        NumberJoinOrders();
    }
    if (best != nullptr) {
        MakeDriverTable(jtInner, *best);
        NumberJoinOrders();
    }
    // The joins keep the levels of the order that runs.
    JoinOptimizeLevel();
    // Joins that share a source are arranged only once the driver is settled, as each change of
    // driver alters which joins are siblings.
    if (QueryType() == estSelect && SiblingJoinsMayMove()) OrderSiblingJoins(*DriverTable());
    if (!GeneratePlan()) return;
    if (best != nullptr) {
        AddPlanLine("Optimized Join Ordering");
        AddPlanLine("-----------------------");
        AddPlanLine();
        AddPlanLine(JoinOrderText());
    } else if (candidates.empty() && NoJoinOptimizations()) {
        AddPlanLine(
            "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE "
            "clause");
    } else {
        // Also reached when there was nothing to try, as with a scan condition, and when every
        // trial was refused or cost no less.
        AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
    }
    AddPlanLine();
}

// ---- Plan text ----

std::string TDataQuery::JoinOrderText() const {
    // Describes the tree as it stands at the call, so OptimizeJoinOrder can use it before and
    // after choosing a driver.
    const TSourceTable& driver = *DriverTable();
    std::string text =
        "The driver table is the " + driver.TableName() + " table (" + driver.AliasName() + ")";
    for (const auto& table : FSourceTables)
        for (const auto& join : table->Joins()) {
            const TSourceTable& target = *join->TargetTable();
            text += "\r\n\r\n";
            const std::string joined = "The " + table->TableName() + " table (" + table->AliasName() +
                                       ") is joined to the " + target.TableName() + " table (" +
                                       target.AliasName() + ") with ";
            const std::string expression =
                joined + "the " + std::string(JoinTypeName(join->JoinType())) + " expression:\r\n\r\n";
            if (join->JoinType() == jtNone) {
                text += joined + "a " + std::string(JoinTypeName(jtNone));
            } else if (join->JoinTokens() != nullptr) {
                text += expression + ExpressionToText(join->JoinTokens());
                // The two parts of a split condition are shown as one expression, with AND in
                // capitals at the seam, as in big.id = few.id AND few.id + big.x > 3.
                if (target.JoinScanTokens() != nullptr)
                    text += " AND " + ExpressionToText(target.JoinScanTokens());
            } else if (target.JoinScanTokens() != nullptr) {
                text += expression + ExpressionToText(target.JoinScanTokens());
            }
        }
    return text;
}

void TDataQuery::PlanJoinExecution() {
    if (!GeneratePlan()) return;
    AddPlanLine("Join Execution");
    AddPlanLine("--------------");
    AddPlanLine();
    if (JoinOptimizeCosts()) {
        AddPlanLine("Costs ARE being taken into account when executing this join");
        AddPlanLine(
            "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
            "stop considering costs when optimizing this join");
    } else {
        AddPlanLine("Costs ARE NOT being taken into account when executing this join");
        AddPlanLine(
            "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to "
            "consider costs when optimizing this join");
    }
    AddPlanLine();
}

// Reports a condition judged on joined rows rather than on the table beforehand. Filtering the
// target of an outer join first would change which source rows count as unmatched, and a test such
// as few.id is null would then give other rows.
void TDataQuery::PlanOuterJoinCondition(const TExpToken* Condition, const TSourceTable& Table) {
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExpressionToText(Condition));
    AddPlanLine();
    AddPlanLine(
        "will be applied to each candidate row in the result set as the result set is generated due to the " +
        Table.TableName() + " table (" + Table.AliasName() + ") being the target of an OUTER join");
    AddPlanLine();
}

// Goes through placeholders as well as real joins; what a reset clears is left to the join itself.
void TDataQuery::ResetJoins() {
    for (const auto& table : FSourceTables)
        for (const auto& join : table->Joins())
            join->ResetJoin();
}

} // namespace velqor
