// HAVING at preparation: verified once with only the columns inside its
// aggregates bound to the source tables, its aggregates then bound to the
// result columns that compute them, and verified again over the result
// columns, on which it is evaluated once the groups are made.

#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

bool IsAggregateFunction(const TExpToken* Node) {
    return Node != nullptr && Node->TokenType == etFUNC && IsAggregateOperator(Node->TokenOperator);
}

// The walk starts at the parent, so an aggregate node does not count as inside itself. It relies
// on the UpperExpToken links being set.
bool InsideAggregate(const TExpToken* Node) {
    for (const TExpToken* upper = Node->UpperExpToken; upper != nullptr; upper = upper->UpperExpToken)
        if (IsAggregateFunction(upper)) return true;
    return false;
}

// Compares node by node and position by position, with no reordering of operands or arguments. Two
// missing subtrees are equal; a missing one never equals a present one.
bool SameTree(const TExpToken* A, const TExpToken* B) {
    if (A == nullptr || B == nullptr) return A == B;
    if (!A->Compare(*B) || !SameTree(A->LeftExpToken, B->LeftExpToken) ||
        !SameTree(A->RightExpToken, B->RightExpToken) ||
        A->ArgumentExpTokens.size() != B->ArgumentExpTokens.size())
        return false;
    // The argument counts were found equal above, so one index serves both lists.
    for (size_t i = 0; i < A->ArgumentExpTokens.size(); ++i)
        if (!SameTree(A->ArgumentExpTokens[i], B->ArgumentExpTokens[i])) return false;
    return true;
}

// Rewrites the node in place, so whatever points to it in the tree stays valid. The node only
// refers to the column, which must outlive that use.
void BindToResultColumn(TExpToken& Node, TResultField& Column) {
    Node.TokenType = etFIELD;
    Node.TokenOperator = eoNOTDEFINED;
    Node.FieldName = Column.ResultName();
    Node.SourceAlias = Column.AliasName();
    Node.FieldNumber = Column.ResultNum();
    Node.DataSource = &Column;
    Node.DataType = Column.ResultDataType();
    Node.SubType = Column.ResultSubType();
    Node.SetDataSize(Column.ResultDataSize());
    Node.DataDecimals = Column.ResultDataDecimals();
}

} // namespace

void TDataQuery::VerifyHaving() {
    TExpToken* having = HavingExpressionTokens();
    if (having == nullptr) return;
    // The text must be taken now: ResolveHavingTokens overwrites aggregate nodes and frees their
    // arguments.
    FHavingText = ExpressionToText(having);
    TExpressionVerifier& verifier = Verifier();
    verifier.SetFieldCallback(this, &TDataQuery::ResolveHavingSourceColumn);
    verifier.VerifyExpression(having, true, true);
    // For HAVING SUM(x) > 5, the first pass binds x, this step turns the SUM(x) node into a field
    // of the column computing it, and the next pass verifies that field > 5.
    ResolveHavingTokens(having);
    verifier.SetFieldCallback(this, &TDataQuery::ResolveHavingResultColumn);
    verifier.VerifyExpression(having, true, false);
    verifier.CheckBooleanTypes(having, false);
}

// Walks from the top down and stops at an aggregate that matches, since its arguments are gone by
// then.
void TDataQuery::ResolveHavingTokens(TExpToken* Node) {
    if (Node == nullptr) return;
    if (IsAggregateFunction(Node)) {
        for (const auto& column : FResultFields) {
            // Columns without a calculation cannot stand for an aggregate; among equal expressions
            // the first column wins.
            if (column->CalculationType() == rcNone || !SameTree(column->ExpressionTokens(), Node)) continue;
            for (TExpToken*& argument : Node->ArgumentExpTokens)
                FreeExpression(argument);
            // Drops the pointers to the freed arguments, so that the second verification does not
            // visit them.
            Node->ArgumentExpTokens.clear();
            BindToResultColumn(*Node, *column);
            return;
        }
        Verifier().GeneralError(Node, "Expression in HAVING clause not found in source columns");
    }
    ResolveHavingTokens(Node->LeftExpToken);
    ResolveHavingTokens(Node->RightExpToken);
    for (TExpToken* argument : Node->ArgumentExpTokens)
        ResolveHavingTokens(argument);
}

// Returning true for a field outside an aggregate leaves it unbound without failing the pass;
// ResolveHavingResultColumn binds it later.
bool TDataQuery::ResolveHavingSourceColumn(IExpressionObject* ClientData, TExpToken* FieldToken) {
    // Only what an aggregate reads comes from the source tables here.
    if (!InsideAggregate(FieldToken)) return true;
    return ResolveColumn(ClientData, FieldToken);
}

bool TDataQuery::ResolveHavingResultColumn(IExpressionObject* ClientData, TExpToken* FieldToken) {
    auto* query = static_cast<TDataQuery*>(ClientData);
    // A former aggregate already points to its result column and skips the name search; other
    // fields are looked up by name.
    TResultField* found = dynamic_cast<TResultField*>(FieldToken->DataSource);
    for (size_t i = 0; found == nullptr && i < query->FResultFields.size(); ++i) {
        TResultField& column = *query->FResultFields[i];
        // Either name matches, ignoring case, and the first such column in result order is taken.
        if (CompareTextCI(column.FieldName(), FieldToken->FieldName) == 0 ||
            CompareTextCI(column.ResultName(), FieldToken->FieldName) == 0)
            found = &column;
    }
    if (found == nullptr) return false;
    BindToResultColumn(*FieldToken, *found);
    return true;
}

} // namespace velqor
