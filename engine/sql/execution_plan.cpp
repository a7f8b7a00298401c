// The plan text of an execution: the lines every part of the execution
// adds when a plan was asked for, each word-wrapped at 80 columns.

#include "engine/sql/execution_plan.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_text.h"
#include "engine/support/sql_names.h"

namespace velqor {

namespace {

// Builds the plan text line by line: the Plan methods compose their sentences and hand them to
// AddPlanLine, which wraps each one and appends it to the statement's plan list. GeneratePlan is
// the switch, and AddPlanLine tests it itself, so a method without a test of its own still adds
// nothing when no plan was asked for. Header and footer tell the main statement from sub-selects
// and merged queries by the same pair of checks and draw it with '=' rules, the nested ones with
// '-'.
bool IsPlanBreak(char C) {
    return C == ' ' || C == ',' || C == '-';
}

// Trailing blanks and control characters go.
std::string TrimTrailing(std::string Text) {
    // The cast matters where char is signed: a byte above 127 would be negative, count as <= ' ',
    // and a non-ASCII letter at the end would be cut off.
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ')
        Text.pop_back();
    return Text;
}

} // namespace

std::string WrapPlanLine(std::string_view Text) {
    std::string out;
    // The 8 spare bytes hold four CR LF pairs; a text with more breaks just grows the string.
    out.reserve(Text.size() + 8);
    size_t lineStart = 0;
    // An index into out, not into Text: the two drift apart by two with each inserted CR LF. npos
    // means the current line has no place to break yet.
    size_t lastBreak = std::string::npos;
    char quote = 0;
    // What stands after At moves down to the new line, so the count restarts just behind the CR
    // LF. Forgetting lastBreak keeps the same place from being used for the next line as well.
    const auto breakAt = [&](size_t At) {
        out.insert(At, "\r\n");
        lineStart = At + 2;
        lastBreak = std::string::npos;
    };
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        out += c;
        // Tested before the quotes, so a line end inside a quoted text restarts the count but
        // leaves the quote open.
        if (c == '\r' || c == '\n') {
            lineStart = out.size();
            lastBreak = std::string::npos;
            continue;
        }
        if (quote != 0) {
            // A doubled quote, as in 'it''s', closes here and opens again at the next character,
            // so no break falls between the two.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (IsPlanBreak(c)) {
            // The break character has already been added, so it stays at the end of its line: a
            // space in column 80 gives 80 <= 80 and still serves as a break.
            if (out.size() - lineStart <= PlanLineWidth)
                lastBreak = out.size();
            else if (i + 1 < Text.size())
                breakAt(out.size()); // an overlong piece ends at its first break
            continue;
        }
        // Example: the last break lies after column 75 and a letter lands in column 81. The first
        // 75 characters stay and 6 move down. A quoted text records no breaks, so it moves down
        // whole, and without an earlier break the line simply runs on.
        if (out.size() - lineStart > PlanLineWidth && lastBreak != std::string::npos) breakAt(lastBreak);
    }
    return out;
}

bool TDataQuery::GeneratePlan() const {
    return FQueryStatement.GeneratePlan();
}

// One entry of the plan may hold several lines, since the wrapping puts CR LF inside the entry;
// the number of entries is not the number of lines.
void TDataQuery::AddPlanLine(const std::string& Text) {
    if (!GeneratePlan()) return;
    FQueryStatement.Plan().push_back(WrapPlanLine(Text));
}

// The test up front spares the copying and trimming of the statement text when no plan is wanted;
// AddPlanLine would drop the lines anyway.
void TDataQuery::PlanHeader() {
    if (!GeneratePlan()) return;
    if (SubSelectType() == stNone && MergeType() == mtNone) {
        AddPlanLine(std::string(PlanLineWidth, '='));
        AddPlanLine("SQL statement (Executed with 4.43 Build 1)");
        AddPlanLine(std::string(PlanLineWidth, '='));
        AddPlanLine();
        AddPlanLine(TrimTrailing(Parser().Expression()));
    } else {
        // Hyphens are break places themselves, but a rule of exactly PlanLineWidth never passes
        // the width and stays in one piece.
        AddPlanLine(std::string(PlanLineWidth, '-'));
        // The merge type goes first: a merged query that is a sub-select too is headed by its
        // merge type.
        AddPlanLine(MergeType() != mtNone ? std::string(MergeTypeName(MergeType())) + " query" : "Sub-query");
        AddPlanLine(std::string(PlanLineWidth, '-'));
        AddPlanLine();
        AddPlanLine(TrimTrailing(StatementText()));
    }
    AddPlanLine();
}

// Reads the row count and the time at the moment of the call, so it belongs after both have been
// set.
void TDataQuery::PlanFooter() {
    if (!GeneratePlan()) return;
    if (SubSelectType() == stNone && MergeType() == mtNone) {
        AddPlanLine(std::string(PlanLineWidth, '='));
        AddPlanLine(">>>>> " + IntToText(RowsAffected()) + " rows affected in " +
                    FloatToGeneralText(ExecutionTime(), FormatSettings().DecimalSeparator) + " seconds");
        AddPlanLine(std::string(PlanLineWidth, '='));
    } else {
        AddPlanLine(std::string(PlanLineWidth, '-'));
        AddPlanLine();
    }
}

// Without a test of its own, it visits the cursors and builds the lines even when AddPlanLine then
// drops them.
void TDataQuery::PlanTablesInvolved() {
    AddPlanLine("Tables Involved");
    AddPlanLine("---------------");
    AddPlanLine();
    for (const auto& table : FSourceTables) {
        // Every source table must have its cursor by now; the pointer is not checked.
        TDataCursor& cursor = *table->DataCursor();
        AddPlanLine(table->TableName() + " (" + table->AliasName() + ") table opened " +
                    (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                    IntToText(cursor.TotalRecordCount()) + " rows");
    }
    AddPlanLine();
}

void TDataQuery::PlanLiveResultSetGeneration() {
    AddPlanLine("Result Set Generation");
    AddPlanLine("---------------------");
    AddPlanLine();
    AddPlanLine("Result set will be live");
    AddPlanLine();
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine();
    // Only stSubSelect and merged queries are told of physical order; any other kind of sub-select
    // falls to the index order below, like the main statement.
    if (SubSelectType() == stSubSelect || MergeType() != mtNone) {
        AddPlanLine("Result set will be in physical record order for the table " +
                    DriverTable()->TableName());
        AddPlanLine();
    } else {
        PlanDriverIndexOrder();
    }
}

void TDataQuery::PlanDriverIndexOrder() {
    TSourceTable& driver = *DriverTable();
    // Position 0 stands for the primary index; a positive one is looked up among the cursor's
    // index definitions for its name.
    if (OrderByIndexPos() > 0)
        AddPlanLine("Result set will be ordered by the secondary index " +
                    driver.DataCursor()->GetIndexDefinition(OrderByIndexPos()).IndexName + " for the table " +
                    driver.TableName());
    else
        AddPlanLine("Result set will be ordered by the primary index for the table " + driver.TableName());
    AddPlanLine();
}

void TDataQuery::PlanWhereHeader() {
    // Without a WHERE the whole section is left out, heading included.
    if (WhereExpressionTokens() == nullptr) return;
    AddPlanLine("WHERE Clause Execution");
    AddPlanLine("----------------------");
    AddPlanLine();
    // Both notes look at the whole WHERE tree, so each appears at most once, ahead of the single
    // conditions.
    if (ContainsTextSearch(WhereExpressionTokens())) {
        AddPlanLine(
            "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
            "any I/O costs");
        AddPlanLine();
    }
    if (ContainsNotOperator(WhereExpressionTokens())) {
        AddPlanLine(
            "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
            "to the need for an additional record scan to remove deleted records");
        AddPlanLine();
    }
}

// Prints the condition as Condition has it, but takes the figures from the filter's own tokens,
// which may be a rewritten form. FilterHandle must belong to the cursor of Table.
void TDataQuery::PlanFilter(const TExpToken* Condition, TSourceTable& Table, int32_t FilterHandle) {
    // Tested here as well, so that the filter is not looked up for nothing.
    if (!GeneratePlan()) return;
    const TFilter& filter = Table.DataCursor()->FindFilter(FilterHandle);
    const TExpToken* tokens = filter.FilterTokens();
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExpressionToText(Condition));
    AddPlanLine();
    AddPlanLine(std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                std::string(OptimizeLevelName(filter.OptimizeLevel())) + ", covers " +
                IntToText(tokens->OptimizeCount) + " rows or index keys, costs " +
                Int64ToText(tokens->OptimizeCost) + " bytes, and will be applied to the " +
                Table.TableName() + " table (" + Table.AliasName() + ") before any joins");
    AddPlanLine();
}

// Here the caller supplies the level, where PlanFilter reads it from a filter of the cursor.
void TDataQuery::PlanPerRowCondition(const TExpToken* Condition, TSourceTable& Table, TOptimizeLevel Level) {
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExpressionToText(Condition));
    AddPlanLine();
    AddPlanLine("is " + std::string(OptimizeLevelName(Level)) +
                " and will be applied to each candidate row in the " + Table.TableName() + " table (" +
                Table.AliasName() + ") as the result set is generated");
    AddPlanLine();
}

} // namespace velqor
