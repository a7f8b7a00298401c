// Field access on a cursor's record buffer: every insert, edit, key build
// and filter reads or writes fields this way, and every record write and
// change check hashes the record. A 20-field record of mixed types.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_size.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/record_layout.h"
#include "engine/storage/field_helpers.h"

namespace {

using namespace velqor;

// Times putting, getting and hashing on one in-memory record, with no table or file opened. The
// constructor builds definitions, checks them, gives the layout the resulting size, then fills a
// record buffer through the same PutField that is timed later. Each benchmark makes its own
// instance before its timed loop, so setup stays out of the figures.
struct TTwentyFields {
    TTwentyFields() {
        const uint8_t types[] = {dtString,  dtInteger,   dtFloat,    dtDate,    dtString,
                                 dtBoolean, dtSmallInt,  dtLargeInt, dtBCD,     dtTime,
                                 dtString,  dtTimeStamp, dtWord,     dtInteger, dtFloat,
                                 dtString,  dtInteger,   dtDate,     dtString,  dtBCD};
        uint16_t num = 1;
        for (uint8_t type : types) {
            TFieldDefinition f;
            f.FieldNum = num;
            f.FieldName = "F" + std::to_string(num);
            f.DataType = type;
            // Only strings carry a length and only BCD fields carry decimals; the other types pass
            // 0 for both.
            f.Length = type == dtString ? 30 : 0;
            f.Decimals = type == dtBCD ? 2 : 0;
            fields.push_back(f);
            ++num;
        }
        // The order matters: the check yields the size the layout is given, and the record buffer
        // is then sized from that layout.
        const int32_t size = TDefinitionChecks(context).CheckFieldDefinitions(true, fields, false);
        layout.CopyFieldDefinitions(fields, static_cast<uint16_t>(size), false,
                                    TFieldOrigins::TableAndDatabase);
        record.assign(layout.RecordSize(), 0);
        // Values for every field, as a posted record has them.
        std::vector<uint8_t> value(64, 0);
        for (const TFieldDefinition& f : fields) {
            // The buffer is reused, so without this field 2 would keep text from field 1 behind
            // its first byte.
            std::memset(value.data(), 0, value.size());
            if (f.DataType == dtString) {
                std::strcpy(reinterpret_cast<char*>(value.data()), "Troca de oleo");
            } else {
                value[0] = static_cast<uint8_t>(f.FieldNum);
            }
            layout.PutField(f.FieldNum, record.data(), value.data());
        }
    }

    // Must stay declared before layout, whose initializer uses it.
    TCursorContext context;
    std::vector<TFieldDefinition> fields;
    TRecordLayout layout{context};
    std::vector<uint8_t> record;
};

void BM_RecordLayoutPutField(benchmark::State& state) {
    TTwentyFields t;
    uint8_t value[64] = {};
    // The same bytes go to all 20 fields, so non-string fields take the start of this text as
    // their raw value.
    std::strcpy(reinterpret_cast<char*>(value), "Posto Ipiranga  ");
    const long rounds = velqor::bench::Scaled(1000);
    for (auto _ : state) {
        for (long r = 0; r < rounds; ++r)
            for (uint16_t n = 1; n <= 20; ++n)
                t.layout.PutField(n, t.record.data(), value);
        benchmark::ClobberMemory();
    }
    // Items are single field accesses: 1000 rounds count as 20,000 per iteration. The 20 must
    // match the constructor's type list.
    state.SetItemsProcessed(state.iterations() * rounds * 20);
}
BENCHMARK(BM_RecordLayoutPutField);

void BM_RecordLayoutGetField(benchmark::State& state) {
    TTwentyFields t;
    uint8_t value[64];
    bool blank = false;
    const long rounds = velqor::bench::Scaled(1000);
    for (auto _ : state) {
        for (long r = 0; r < rounds; ++r)
            for (uint16_t n = 1; n <= 20; ++n) {
                t.layout.GetField(n, t.record.data(), value, blank);
                benchmark::DoNotOptimize(value);
            }
    }
    state.SetItemsProcessed(state.iterations() * rounds * 20);
}
BENCHMARK(BM_RecordLayoutGetField);

void BM_RecordLayoutCalcRecordHash(benchmark::State& state) {
    TTwentyFields t;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.layout.CalcRecordHash(t.record.data()));
    // Here an item is a whole record, one hash per iteration.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordLayoutCalcRecordHash);

} // namespace
