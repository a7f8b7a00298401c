// The tree alone, over pages held in memory: random integer keys inserted
// into a unique index, then every key sought once. No table, cache or lock
// takes part, so the figure is the tree's own work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_size.h"
#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/memory_index_pages.h"
#include "engine/cursor/record_layout.h"
#include "engine/storage/data_engine.h"
#include "engine/support/sort_keys.h"

namespace {

using namespace velqor;

// The odd multiplier is invertible modulo 2^32, so different i below 2^32 never give the same key
// and the unique index meets no duplicate. For example, 0 gives 0 and 1 gives -1640531535.
int32_t KeyValue(long i) {
    return static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
}

// One unique integer index on 4 KB pages.
struct MemoryTree {
    // Order matters here: the context gets its engine before the definitions are checked, the
    // check returns the size that the layout needs, and the pages and layout exist before the tree
    // is built on them.
    MemoryTree() {
        context.Engine = &engine;
        context.TableName = "T_BENCH";
        TFieldDefinition field;
        field.FieldNum = 1;
        field.FieldName = "K";
        field.DataType = dtInteger;
        std::vector<TFieldDefinition> stored = {field};
        const int32_t size = TDefinitionChecks(context).CheckFieldDefinitions(true, stored, false);
        layout.CopyFieldDefinitions(stored, static_cast<uint16_t>(size), false, TFieldOrigins::None);
        TIndexDefinition index;
        index.IndexName = "ByK";
        index.KeyUnique = true;
        index.KeyFields[0] = 1;
        index.KeyFieldCount = 1;
        // One leading byte plus the four bytes of the encoded integer, the same 5-byte stride that
        // InsertSearch uses.
        index.KeySize = 5;
        pages = std::make_unique<TMemoryIndexPages>(engine, stored, index, 1, 4096);
        tree = std::make_unique<TBTreeCursor>(*pages, layout, context);
        tree->Key().Load(index, 1);
        // The tree starts on a newly created page, so the first insert has a current page to work
        // on.
        tree->SetCurrentPage(pages->CreateIndexPage());
    }

    // The tree is declared last and so destroyed first, before the pages, layout, context and
    // engine it was built from.
    TDataEngine engine;
    TCursorContext context;
    TRecordLayout layout{context};
    std::unique_ptr<TMemoryIndexPages> pages;
    std::unique_ptr<TBTreeCursor> tree;
};

const long kRows = 200000;

void InsertSearch(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    // All keys are encoded beforehand into one flat buffer, so encoding is not timed. Key i starts
    // at i * 5; key 2 takes bytes 10 to 14.
    std::vector<uint8_t> keys(static_cast<size_t>(rows) * 5);
    for (long i = 0; i < rows; ++i) {
        keys[i * 5] = 1;
        EncodeIntegerKey(KeyValue(i), &keys[i * 5 + 1]);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<MemoryTree>();
        state.ResumeTiming();
        for (long i = 0; i < rows; ++i)
            tree->tree->InsertIndexKey(&keys[i * 5], static_cast<int32_t>(i + 1));
        long found = 0;
        bool empty = false;
        for (long i = 0; i < rows; ++i)
            found += tree->tree->SeekKey(&keys[i * 5], empty) ? 1 : 0;
        // The sum also checks the tree: a single failed seek leaves found below rows and marks the
        // run as failed.
        if (found != rows) state.SkipWithError("a key was not found");
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    // One item here is an insert together with its seek.
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(InsertSearch)->Name("BTreeInsertSearch/Velqor")->Unit(benchmark::kMillisecond);

} // namespace
