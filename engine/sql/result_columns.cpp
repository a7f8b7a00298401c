// The select list at preparation: "*" expanded, every column typed, sized,
// bound to its table and named, aggregates checked against GROUP BY, and
// the ORDER BY items found among the result columns.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/support/number_text.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

constexpr size_t kMaxColumns = 1024;
constexpr size_t kMaxResultKeyColumns = 127;
// The limit holds for the finished name, including a suffix added to make it unique.
constexpr size_t kMaxResultNameLength = 60;
constexpr uint16_t kMaxStringSize = 513; // 512 characters and the terminating zero
constexpr uint16_t kMaxBytesSize = 512;

// True both for a column that is itself an aggregate and for an expression with an aggregate
// somewhere inside it.
bool IsAggregate(const TResultField& Field) {
    return Field.CalculationType() != rcNone || Field.IsAggregateExpression();
}

// "Sum Of " and the like for a column c; the expression form after it.
struct TCalculationName {
    const char* Prefix;
    const char* OfExpression;
};

TCalculationName CalculationName(TResultCalculation Calculation) {
    switch (Calculation) {
    case rcSum:
        return {"Sum Of ", "Sum Of Expr"};
    case rcRunSum:
        return {"Running Sum Of ", "Running Sum Of Expr"};
    case rcMin:
        return {"Min Of ", "Min Of Expr"};
    case rcMax:
        return {"Max Of ", "Max Of Expr"};
    case rcAvg:
        return {"Average Of ", "Average Of Expr"};
    case rcStdDev:
        return {"StdDev Of ", "StdDev Of Expr"};
    case rcCount:
        return {"Count Of ", "Count Of Expr"};
    case rcList:
        return {"List Of ", "List of Expr"};
    default:
        return {"", "Expression"};
    }
}

// A "*" under a calculation, as in COUNT(*), is not a column list and must stay one column, hence
// the test for rcNone.
bool IsAllColumnsItem(const TResultField& Field) {
    return Field.CalculationType() == rcNone && !Field.IsExpression() && Field.FieldName() == "*";
}

} // namespace

// Gives a column a name that no column before Position has, ignoring case. A name that is taken
// gets the first free suffix: three columns called id become id, id_1 and id_2. Only earlier
// columns are compared, so names have to be made in rising order of Position. A name given in the
// statement goes through the same steps as an automatic one.
std::string TDataQuery::MakeResultName(const TResultField& Field, size_t Position) const {
    std::string base;
    if (!Field.AutoResultName()) {
        base = Field.ResultName();
    } else {
        const TCalculationName name = CalculationName(Field.CalculationType());
        if (Field.IsExpression())
            base = name.OfExpression;
        else
            base = std::string(name.Prefix) + (Field.CountAll() ? std::string("*") : Field.FieldName());
    }
    if (base.size() > kMaxResultNameLength) base.resize(kMaxResultNameLength);
    const auto taken = [&](const std::string& Name) {
        // These two names are refused even for the first column, so a column called RecordID comes
        // out as RecordID_1.
        if (CompareTextCI(Name, "RecordID") == 0 || CompareTextCI(Name, "RecordHash") == 0) return true;
        for (size_t i = 0; i < Position && i < FResultFields.size(); ++i)
            if (CompareTextCI(FResultFields[i]->ResultName(), Name) == 0) return true;
        return false;
    };
    if (!taken(base)) return base;
    for (int32_t n = 1;; ++n) {
        const std::string suffix = "_" + IntToText(n);
        std::string name = base;
        // The base is cut, not the suffix, or the number that makes the name unique could be lost:
        // a base of 60 characters keeps 58 before "_1" and 57 before "_10".
        if (name.size() + suffix.size() > kMaxResultNameLength)
            name.resize(kMaxResultNameLength - suffix.size());
        name += suffix;
        if (!taken(name)) return name;
    }
}

// The steps depend on each other. Hidden columns go to the end so that the visible ones keep the
// numbers 1, 2, 3 and so on; "*" is expanded before anything is counted or numbered; types and
// numbers are set before the checks that read them; names come last, in order.
void TDataQuery::PrepareResultFields() {
    for (auto& hidden : FHiddenResultFields)
        FResultFields.push_back(std::move(hidden));
    FHiddenResultFields.clear();
    for (size_t i = 0; i < FResultFields.size(); ++i)
        if (IsAllColumnsItem(*FResultFields[i])) ExpandAllColumns(i);
    // Checked after the expansion, as one "*" can bring in many columns. Hidden columns count too,
    // and the error points at the first column too many, index 1024.
    if (FResultFields.size() > kMaxColumns)
        Verifier().GeneralError(FResultFields[kMaxColumns]->ExpressionTokens(),
                                "Maximum number of columns (1024) exceeded");
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        TypeResultField(*FResultFields[i]);
        ResolveResultField(*FResultFields[i], i);
    }
    // This needs a loop of its own: an expression reads its aggregates from hidden columns that
    // stand after it, and those have their numbers only once the loop above is done.
    for (const auto& field : FResultFields)
        if (field->IsAggregateExpression()) ReplaceAggregateTokens(field->ExpressionTokens());
    // "select a, sum(b)" without GROUP BY sets both flags and is refused; "select sum(b)" sets
    // only the first and passes.
    if (ContainsCalcFields() && ContainsNonCalcFields() && FGroupByFields.empty()) {
        const auto first = std::find_if(FResultFields.begin(), FResultFields.end(),
                                        [](const auto& f) { return IsAggregate(*f); });
        Verifier().GeneralError(
            (*first)->ExpressionTokens(),
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
    }
    // Hidden columns are no part of what the sub-query returns, so only the visible ones are
    // counted, and the second of them raises the error.
    if (SubSelectType() == stSubSelect) {
        size_t visible = 0;
        for (const auto& field : FResultFields)
            if (!field->IsHidden() && ++visible == 2)
                Verifier().GeneralError(field->ExpressionTokens(),
                                        "The number of columns in an IN sub-query cannot be more than 1");
    }
    // Compares result types, so the columns of this query and of its merge queries must have been
    // typed before this call.
    CheckMergeQueryColumns();
    for (size_t i = 0; i < FResultFields.size(); ++i)
        FResultFields[i]->SetResultName(MakeResultName(*FResultFields[i], i));
}

// Replaces the item at Position with one column for each field that is not hidden, from one table
// for "alias.*" or from all source tables for a bare "*". Position is moved to the last column
// inserted: with an item at 1 that gives four columns it becomes 4, and the caller's loop goes on
// at 5, the item that used to be at 2.
void TDataQuery::ExpandAllColumns(size_t& Position) {
    TResultField& item = *FResultFields[Position];
    // A correlation name can name only one column, so it is refused on an item that stands for
    // many.
    if (!item.AutoResultName())
        Verifier().GeneralError(item.ResultExpressionTokens() != nullptr ? item.ResultExpressionTokens()
                                                                         : item.ExpressionTokens(),
                                "Invalid use of column correlation name " + item.ResultName());
    const TExpToken* star = item.ExpressionTokens();
    std::vector<TSourceTable*> tables;
    if (!item.AliasName().empty()) {
        uint16_t unused = 0;
        TSourceTable* table = FindSourceTable(item.AliasName(), "*", unused);
        if (table == nullptr) Verifier().ExpectedTokenTypesError(star, {etFIELD});
        tables.push_back(table);
    } else {
        for (const auto& table : FSourceTables)
            tables.push_back(table.get());
        // The columns follow the tables' output order, which can differ from their order in
        // FSourceTables; tables with equal output order keep the latter.
        std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
            return a->OutputOrder() < b->OutputOrder();
        });
    }
    std::vector<std::unique_ptr<TResultField>> expanded;
    for (TSourceTable* table : tables) {
        const TRecordLayout& layout = table->DataCursor()->Layout();
        for (uint16_t pos = 1; pos <= layout.PhysicalFieldCount(); ++pos) {
            const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(pos);
            if (field.Hidden) continue;
            auto column = std::make_unique<TResultField>(*this);
            auto* node = new TExpToken;
            node->TokenType = etFIELD;
            node->TokenLiteral = field.FieldName;
            node->FieldName = field.FieldName;
            node->SourceAlias = table->AliasName();
            node->SourceObject = this;
            node->DataSource = table;
            // The loop walks physical positions, but a column is bound by the number in its
            // definition, so pos must not be used here.
            node->FieldNumber = field.FieldNum;
            node->Line = star->Line;
            node->Column = star->Column;
            column->SetExpressionTokens(node);
            column->SetExpressionLiteral(field.FieldName);
            column->SetSourceTable(table);
            column->SetAliasName(table->AliasName());
            column->SetFieldName(field.FieldName);
            column->SetFieldNum(field.FieldNum);
            expanded.push_back(std::move(column));
        }
    }
    // The item is destroyed here. Whatever the new columns need from it, such as the line and
    // column for error messages, has been copied by now, and neither item nor star may be used
    // below.
    FResultFields.erase(FResultFields.begin() + static_cast<ptrdiff_t>(Position));
    const size_t count = expanded.size();
    FResultFields.insert(FResultFields.begin() + static_cast<ptrdiff_t>(Position),
                         std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));
    // The loop goes on after the inserted columns.
    Position = Position + count - 1;
    if (count == 0) --Position;
}

// Verifies the expression and records two types: the plain setters describe the source value, the
// Result setters what the column stores. For an aggregate over a column the first is the
// argument's type and the second the function's; for other columns both come from the same node.
void TDataQuery::TypeResultField(TResultField& Field) {
    TExpToken* tree = Field.ExpressionTokens();
    TExpressionVerifier& verifier = Verifier();
    // Set before the verification, which looks up column names through it.
    verifier.SetFieldCallback(this, &TDataQuery::ResolveColumn);
    verifier.VerifyExpression(tree, false, false);
    // An aggregate's source value is its argument's; what it stores is the
    // function's result.
    const TExpToken* source = tree;
    if (Field.CalculationType() != rcNone && !Field.CountAll() && tree->TokenType == etFUNC)
        if (const TExpToken* argument = tree->GetArgumentExpToken(0)) source = argument;
    Field.SetDataType(source->DataType);
    Field.SetSubType(source->SubType);
    Field.SetDataSize(static_cast<uint16_t>(std::clamp<int32_t>(source->DataSize(), 0, UINT16_MAX)));
    Field.SetDataDecimals(source->DataDecimals);
    const uint8_t type = tree->DataType;
    int32_t size = tree->DataSize();
    // A bare NULL is refused below unless its node has a string or bytes type; then it becomes a
    // column of that type.
    const bool nullColumn = tree->TokenType == etCONST && tree->IsNull;
    if (type == dtString) {
        // String sizes include the terminating zero, so 512 characters give 513 and still pass. A
        // size of 0 or 1 leaves no room for any character and is taken as unknown, which gets the
        // full size.
        if (size > kMaxStringSize)
            verifier.GeneralError(tree, "Maximum field size (512) exceeded for column expression " +
                                            Field.ExpressionLiteral());
        if (size <= 1) size = kMaxStringSize;
    } else if (type == dtBytes || type == dtVarBytes) {
        if (size > kMaxBytesSize)
            verifier.GeneralError(tree, "Maximum field size (512) exceeded for column expression " +
                                            Field.ExpressionLiteral());
        if (size == 0) size = kMaxBytesSize;
    } else if (nullColumn || type == dtUnknown) {
        verifier.GeneralError(tree, "Invalid column expression");
    }
    Field.SetResultDataType(type);
    Field.SetResultSubType(tree->SubType);
    // Strings and bytes are within the limit by now; the clamp matters for the other types, whose
    // sizes were not checked above.
    Field.SetResultDataSize(static_cast<uint16_t>(std::clamp<int32_t>(size, 0, kMaxStringSize)));
    Field.SetResultDataDecimals(tree->DataDecimals);
    if (type == dtBlob) {
        SetHasBlobFields(true);
        if (Field.IsExpression()) SetHasBlobExpressions(true);
    }
}

// Numbers the column from 1 and binds it to its source. COUNT(*) has no column of its own and
// borrows the first field the master table offers; a plain column or an aggregate over one is
// bound to that column; an expression gets no single source table.
void TDataQuery::ResolveResultField(TResultField& Field, size_t Position) {
    Field.SetResultNum(static_cast<uint16_t>(Position + 1));
    TExpToken* tree = Field.ExpressionTokens();
    if (Field.CountAll()) {
        TSourceTable* table = MasterSourceTable();
        uint16_t number = 0;
        std::string name;
        if (table != nullptr && table->FindFirstFieldName(number, name)) {
            Field.SetSourceTable(table);
            Field.SetAliasName(table->AliasName());
            Field.SetFieldName(name);
            Field.SetFieldNum(number);
        }
    } else if (!Field.IsExpression()) {
        TExpToken* column = tree;
        // The tree of an aggregate is the function node, so the column to bind is its argument.
        if (Field.CalculationType() != rcNone && tree->TokenType == etFUNC)
            column = tree->GetArgumentExpToken(0);
        if (column == nullptr || !BindColumn(column)) Verifier().ExpectedTokenTypesError(column, {etFIELD});
        auto* table = static_cast<TSourceTable*>(column->DataSource);
        Field.SetSourceTable(table);
        Field.SetAliasName(table->AliasName());
        Field.SetFieldNum(column->FieldNumber);
    }
    // A column can set neither flag: an expression that reads no field, such as a constant, may
    // stand beside an aggregate without GROUP BY.
    if (IsAggregate(Field))
        SetContainsCalcFields(true);
    else if (!Field.IsExpression() || ReferencesNonAggregatedFields(tree))
        SetContainsNonCalcFields(true);
}

// Turns each aggregate call inside an expression into a read of the hidden column that computes
// it. In sum(a) / count(b) the division stays, and both calls become field nodes with the numbers
// of their hidden columns, so those numbers must be set before. Calls without a hidden column are
// only walked through.
void TDataQuery::ReplaceAggregateTokens(TExpToken* Node) {
    if (Node == nullptr) return;
    if (auto* hidden = dynamic_cast<TResultField*>(Node->DataSource);
        hidden != nullptr && Node->TokenType == etFUNC && IsAggregateOperator(Node->TokenOperator)) {
        // The aggregate is read from its hidden column from now on.
        for (TExpToken*& argument : Node->ArgumentExpTokens)
            FreeExpression(argument);
        // The arguments have just been freed, so their pointers must go before anything walks this
        // node again.
        Node->ArgumentExpTokens.clear();
        Node->TokenType = etFIELD;
        Node->TokenOperator = eoNOTDEFINED;
        Node->FieldName = hidden->ResultName();
        Node->FieldNumber = hidden->ResultNum();
        return;
    }
    ReplaceAggregateTokens(Node->LeftExpToken);
    ReplaceAggregateTokens(Node->RightExpToken);
    for (TExpToken* argument : Node->ArgumentExpTokens)
        ReplaceAggregateTokens(argument);
}

void TDataQuery::CheckMergeQueryColumns() const {
    const auto visibleColumns = [](const TDataQuery& Query) {
        std::vector<const TResultField*> columns;
        for (const auto& field : Query.ResultFields())
            if (!field->IsHidden()) columns.push_back(field.get());
        return columns;
    };
    const std::vector<const TResultField*> own = visibleColumns(*this);
    const bool ownBlob = std::any_of(own.begin(), own.end(),
                                     [](const TResultField* f) { return f->ResultDataType() == dtBlob; });
    for (const auto& merge : FMergeQueries) {
        const std::vector<const TResultField*> other = visibleColumns(*merge);
        // Only a position for the error messages; it is nil if the other query has no visible
        // column.
        const TExpToken* at = other.empty() ? nullptr : other.front()->ExpressionTokens();
        // The loop below reads both lists by the same index, so a difference in length has to
        // raise here.
        if (other.size() != own.size())
            Verifier().GeneralError(at, "The number of columns in queries involved in a UNION, INTERSECT, or "
                                        "EXCEPT operation must match");
        const bool otherBlob = std::any_of(
            other.begin(), other.end(), [](const TResultField* f) { return f->ResultDataType() == dtBlob; });
        const TMergeType type = merge->MergeType();
        // Only the forms without ALL are refused; the ALL forms accept BLOB columns.
        if ((ownBlob || otherBlob) && (type == mtUnion || type == mtIntersect || type == mtExcept))
            Verifier().GeneralError(at,
                                    "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the "
                                    "ALL clause on queries containing BLOB columns");
        for (size_t i = 0; i < own.size(); ++i) {
            const TExpToken* left = own[i]->ExpressionTokens();
            const TExpToken* right = other[i]->ExpressionTokens();
            Verifier().CheckArgumentTypes(left, right, false);
            // If just one side is a BLOB, the pair is checked a second time with the sides
            // swapped.
            if ((own[i]->ResultDataType() == dtBlob) != (other[i]->ResultDataType() == dtBlob))
                Verifier().CheckArgumentTypes(right, left, false);
        }
    }
}

void TDataQuery::CheckOrderBy() {
    std::vector<TColumnItem*> items;
    // The pointers are borrowed; the items stay owned by the query, and the numbers
    // CheckColumnItems finds are written into them.
    for (const auto& item : FOrderByFields)
        items.push_back(item.get());
    CheckColumnItems(items, "ORDER BY");
}

void TDataQuery::CheckGroupBy() {
    std::vector<TColumnItem*> items;
    for (const auto& item : FGroupByFields)
        items.push_back(item.get());
    CheckColumnItems(items, "GROUP BY");
}

// Tests the result type, so it must run after the columns are typed. Hidden columns are counted
// and tested as well.
void TDataQuery::CheckDistinct() {
    if (FResultFields.size() > kMaxColumns)
        Verifier().GeneralError(FResultFields[kMaxColumns]->ExpressionTokens(),
                                "Maximum number of DISTINCT columns (1024) exceeded");
    for (const auto& field : FResultFields)
        if (field->ResultDataType() == dtBlob)
            Verifier().GeneralError(field->ExpressionTokens(), "Invalid DISTINCT BLOB column");
}

// Checks each ORDER BY or GROUP BY item and leaves it with the number of a result column. It
// compares result names and types, so PrepareResultFields has to come first.
void TDataQuery::CheckColumnItems(const std::vector<TColumnItem*>& Items, const std::string& What) {
    // A result index keeps one key place for the record ID.
    if (Items.size() > kMaxResultKeyColumns)
        Verifier().GeneralError(Items[kMaxResultKeyColumns]->ExpressionTokens(),
                                "Maximum number of " + What + " columns (127) exceeded");
    // Numbers count the visible columns only; the hidden ones follow them.
    size_t visible = 0;
    for (const auto& field : FResultFields)
        if (!field->IsHidden()) ++visible;
    for (TColumnItem* item : Items) {
        const TExpToken* node = item->ExpressionTokens();
        // An item without a field name is a column number. It counts from 1, so "order by 2" reads
        // index 1.
        if (item->FieldName().empty()) {
            if (item->FieldNum() < 1 || item->FieldNum() > visible)
                Verifier().ExpectedExpressionError(node, "column number");
            if (FResultFields[item->FieldNum() - 1]->ResultDataType() == dtBlob)
                Verifier().GeneralError(node, "Invalid " + What + " BLOB column number");
            continue;
        }
        // Holds the column's number, not its index, so that 0 can mean none; the loop stops at the
        // first match.
        size_t found = 0;
        for (size_t i = 0; i < FResultFields.size() && found == 0; ++i) {
            const TResultField& field = *FResultFields[i];
            const bool plain = field.CalculationType() == rcNone && !field.IsExpression();
            // A name without an alias may be the source field or the result name, but an aggregate
            // answers only to its result name. In "select a as b, b ... order by b" the first
            // column matches by its result name and wins. With an alias only plain columns are
            // considered.
            bool match;
            if (item->AliasName().empty())
                match = (field.CalculationType() == rcNone &&
                         CompareTextCI(field.FieldName(), item->FieldName()) == 0) ||
                        CompareTextCI(field.ResultName(), item->FieldName()) == 0;
            else
                match = plain && CompareTextCI(field.AliasName(), item->AliasName()) == 0 &&
                        CompareTextCI(field.FieldName(), item->FieldName()) == 0;
            if (match) found = i + 1;
        }
        if (found == 0) Verifier().ExpectedTokenTypesError(node, {etFIELD});
        if (FResultFields[found - 1]->ResultDataType() == dtBlob)
            Verifier().GeneralError(node, "Invalid " + What + " BLOB column name");
        // From here on an item given by name carries a column number, just like one given as a
        // number.
        item->SetFieldNum(static_cast<uint16_t>(found));
    }
}

} // namespace velqor
