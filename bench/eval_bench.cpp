// A filter evaluates its condition once per record: these measure the
// prepared evaluator over a million in-memory records for four shapes of
// condition, and count the heap allocations made while doing so (the
// evaluator should make none once its buffers have grown).
#include "bench/allocation_count.h"
#include "bench/bench_size.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/support/engine_error.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

using namespace velqor;

// A record as a table holds it: presence bytes and values at fixed offsets.
struct TRecord {
    // Zero marks the field null, whatever the value beside it holds; Fetch reads this byte into
    // IsNull.
    uint8_t QtyPresent;
    int32_t Qty;
    uint8_t NamePresent;
    // Room for 30 characters and the terminator. The size must agree with SetDataSize(31) in
    // Verify, because Fetch copies the whole array.
    char Name[31];
};

// The records with the two callbacks that describe and read them. The callbacks are static and
// ignore their object argument, so null is passed for it throughout.
class TTable : public IExpressionObject {
  public:
    std::vector<TRecord> Records;

    TTable() {
        // The fixed seed gives every run the same records, so times and match counts can be
        // compared between runs.
        std::mt19937 rng(42);
        Records.resize(static_cast<size_t>(bench::Scaled(1000000)));
        for (TRecord& r : Records) {
            r.QtyPresent = 1;
            r.Qty = static_cast<int32_t>(rng() % 1000);
            r.NamePresent = 1;
            // Gives 8 to 27 letters, so the terminator lands at index 27 at the latest.
            const size_t length = 8 + rng() % 20;
            for (size_t i = 0; i < length; ++i)
                r.Name[i] = static_cast<char>('a' + rng() % 26);
            r.Name[length] = 0;
            // Plants "abc" in about one name in eight without touching the terminator: with length
            // 8 the offset is 0 to 4, so the last byte written is at index 6 at most.
            if (rng() % 8 == 0) std::memcpy(r.Name + rng() % (length - 3), "abc", 3);
            // Comes after the planting and so overrides it. Letters of a longer old name may stay
            // behind the new terminator.
            if (rng() % 16 == 0) std::strcpy(r.Name, "Fuel Station");
        }
    }

    // Gives a field its type and size, and the number by which Fetch later picks the column. Any
    // name other than exactly "QTY" is taken as the string column, so conditions here must keep to
    // QTY and NAME.
    static bool Verify(IExpressionObject*, TExpToken* field) {
        if (field->FieldName == "QTY") {
            field->DataType = dtInteger;
            field->SetDataSize(4);
            field->FieldNumber = 1;
        } else {
            field->DataType = dtString;
            field->SetDataSize(31);
            field->FieldNumber = 2;
        }
        return true;
    }

    // Called back by the evaluator with the record address given to IsTrue. The bytes copied, 4 or
    // 31, must match the size Verify set for the token. A value is copied even when the field is
    // null.
    static void Fetch(IExpressionObject*, const uint8_t* record, TExpToken* field) {
        const auto* r = reinterpret_cast<const TRecord*>(record);
        if (field->FieldNumber == 1) {
            field->IsNull = r->QtyPresent == 0;
            std::memcpy(field->Value(), &r->Qty, 4);
        } else {
            field->IsNull = r->NamePresent == 0;
            std::memcpy(field->Value(), r->Name, sizeof r->Name);
        }
    }
};

// The table is built on the first call and then shared by the benchmarks; RunFilter calls this
// ahead of its timed loop, so the filling is not measured.
const TTable& Table() {
    static const TTable table;
    return table;
}

// Turns text into a verified tree: the first token is read before parsing starts, and the field
// callback is set before verification, which needs it for the columns' types. The caller owns the
// tree, which outlives the parser and the verifier.
TExpTokenPtr Condition(const char* text) {
    TExpressionParser parser(nullptr, nullptr);
    parser.ErrorCode = VELQOR_INVALIDFILTER;
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    TExpTokenPtr tree(parser.ParseExpression1({pmAllowExtPredicates}));
    TExpressionVerifier verifier(nullptr, nullptr);
    verifier.ErrorCode = VELQOR_INVALIDFILTER;
    verifier.SetFieldCallback(nullptr, &TTable::Verify);
    verifier.VerifyExpression(tree.get(), true, false);
    return tree;
}

void RunFilter(benchmark::State& state, const char* text, int32_t locale) {
    const TTable& table = Table();
    TExpTokenPtr tree = Condition(text);
    // Works on a raw pointer into the tree, so the tree is declared first and destroyed last.
    TExpressionEvaluator evaluator(tree.get(), nullptr);
    long hits = 0;
    // One pass first, so that every buffer has its size.
    for (const TRecord& r : table.Records)
        hits += evaluator.IsTrue(reinterpret_cast<const uint8_t*>(&r), nullptr, &TTable::Fetch, locale);
    // Taken after the warming pass, so that the growth of the buffers stays out of the difference.
    const int64_t before = velqor::bench::AllocationsSoFar();
    for (auto _ : state) {
        // Starts again in each iteration, so "matches" is the count of one pass and does not
        // depend on the number of iterations.
        hits = 0;
        for (const TRecord& r : table.Records)
            hits += evaluator.IsTrue(reinterpret_cast<const uint8_t*>(&r), nullptr, &TTable::Fetch, locale);
        benchmark::DoNotOptimize(hits);
    }
    const double records =
        static_cast<double>(state.iterations()) * static_cast<double>(table.Records.size());
    state.counters["allocs_per_record"] =
        static_cast<double>(velqor::bench::AllocationsSoFar() - before) / records;
    // A rate turned over, so time per record: 2,000,000 records in 0.1 s give 5e-8 s, shown as 50
    // ns.
    state.counters["ns_per_record"] =
        benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["matches"] = static_cast<double>(hits);
    state.SetItemsProcessed(static_cast<int64_t>(records));
}

void BM_EvalNumericComparison(benchmark::State& state) {
    // Qty runs from 0 to 999, so 499 of 1,000 values pass, about half of the records.
    RunFilter(state, "QTY > 500", 0);
}
void BM_EvalStringEqualityLocale0(benchmark::State& state) {
    // About one record in sixteen matches. The random names have only small letters and no space,
    // so none of them can equal this text by chance.
    RunFilter(state, "NAME = 'Fuel Station'", 0);
}
void BM_EvalStringEqualityLocale1033(benchmark::State& state) {
    // Same text and records as with locale 0, so a difference in time comes from the locale.
    RunFilter(state, "NAME = 'Fuel Station'", 1033);
}
void BM_EvalLikeContains(benchmark::State& state) {
    // Matches the planted names that were not overwritten, about 1/8 of 15/16 or 12 in 100, and a
    // few random ones.
    RunFilter(state, "NAME LIKE '%abc%'", 0);
}

BENCHMARK(BM_EvalNumericComparison)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalStringEqualityLocale0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalStringEqualityLocale1033)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalLikeContains)->Unit(benchmark::kMillisecond);

} // namespace
