// Parsing and verifying filter expressions: what setting a filter costs
// before the first record is read.
#include "bench/bench_size.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/support/engine_error.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace velqor;

// Columns of a small table, found by their first letter.
bool Columns(IExpressionObject*, TExpToken* field) {
    // The empty name is tested first and falls to the default, which reports the column as
    // unknown. FieldNumber is not set, as no record is read here.
    switch (field->FieldName.empty() ? '\0' : field->FieldName[0]) {
    case 'N':
        field->DataType = dtString;
        field->SetDataSize(31);
        return true;
    case 'Q':
        field->DataType = dtInteger;
        field->SetDataSize(4);
        return true;
    case 'P':
        field->DataType = dtFloat;
        field->SetDataSize(8);
        return true;
    case 'D':
        field->DataType = dtDate;
        field->SetDataSize(4);
        return true;
    case 'A':
        field->DataType = dtBoolean;
        field->SetDataSize(2);
        return true;
    default:
        return false;
    }
}

// One parser and one verifier serve all iterations, so their construction is not timed. Each
// iteration restarts the parser on the text, builds a new tree and frees it at the end of the loop
// body, so the freeing is part of the time.
void ParseAndVerify(benchmark::State& state, const std::string& text) {
    TExpressionParser parser(nullptr, nullptr);
    parser.ErrorCode = VELQOR_INVALIDFILTER;
    parser.ErrorContext = "filter expression";
    TExpressionVerifier verifier(nullptr, nullptr);
    verifier.ErrorCode = VELQOR_INVALIDFILTER;
    verifier.ErrorContext = "filter expression";
    verifier.SetFieldCallback(nullptr, &Columns);
    for (auto _ : state) {
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        TExpTokenPtr tree(parser.ParseExpression1({pmAllowExtPredicates}));
        verifier.VerifyExpression(tree.get(), true, true);
        benchmark::DoNotOptimize(tree.get());
    }
    // Throughput by length of text, which lets the short filter and the long one be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// A filter as the program sets them.
void Expression_ParseVerifyFilter(benchmark::State& state) {
    // Names a column for each letter that Columns knows: Name, Qty, Price, Date and Active.
    ParseAndVerify(state,
                   "(Name = 'Smith' OR Qty > 10) AND Price BETWEEN 1 AND 100 AND UPPER(Name) LIKE 'AB%' AND "
                   "Date >= '2024-01-01' AND Active");
}
BENCHMARK(Expression_ParseVerifyFilter);

// A long generated condition: many alternatives joined by OR.
void Expression_ParseVerifyLongOr(benchmark::State& state) {
    // This is the first term, so the loop starts at 1: 900 terms run from "Qty = 0" to "Qty =
    // 899", and a tiny run stops at "Qty = 9".
    std::string text = "Qty = 0";
    const long terms = velqor::bench::Tiny() ? 10 : 900;
    for (long i = 1; i < terms; ++i)
        text += " OR Qty = " + std::to_string(i);
    ParseAndVerify(state, text);
}
BENCHMARK(Expression_ParseVerifyLongOr);

} // namespace
