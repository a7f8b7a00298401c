// A report's rows appended to a client dataset beside the framework's memory
// dataset doing the same: 100,000 rows of a statement's columns (vehicle
// name, numbers, date, amounts and the computed columns), each appended,
// filled through held field objects and posted. The client is opened through
// a provider on an empty set of those columns, as a report opens it, and
// logs every row it is given; the memory dataset opens on the definitions.
//
// Run with --benchmark_filter='ReportFill/'.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>

#include "bench/bench_size.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"

namespace {

using namespace velqor;

const long kRows = 100000;

void DefineColumns(TFieldDefs& Defs) {
    Defs.Add("T04_Veiculo", ftString, 40);
    Defs.Add("T04_NumVeiculo", ftInteger);
    Defs.Add("T10_NumFornec", ftInteger);
    Defs.Add("T07_Data", ftDate);
    Defs.Add("qAbastec", ftFloat);
    Defs.Add("qOutrasDesp", ftFloat);
    Defs.Add("qTrocaOleo", ftFloat);
    Defs.Add("qTotal", ftFloat);
}

// Appends and posts the rows through the dataset's fields.
void Fill(TDataSet& DataSet, long Rows) {
    TField* name = DataSet.Fields()[0];
    TField* vehicle = DataSet.Fields()[1];
    TField* supplier = DataSet.Fields()[2];
    TField* date = DataSet.Fields()[3];
    TField* fuel = DataSet.Fields()[4];
    TField* other = DataSet.Fields()[5];
    TField* oil = DataSet.Fields()[6];
    TField* total = DataSet.Fields()[7];
    char text[41];
    std::memcpy(text, "Caminhao Volvo FH 540 placa ABC-0000   ", 40);
    text[40] = 0;
    for (long i = 0; i < Rows; ++i) {
        std::to_chars(text + 32, text + 36, i % 10000);
        DataSet.Append();
        name->SetAsString(text);
        vehicle->SetAsInteger(static_cast<int32_t>(i % 200));
        supplier->SetAsInteger(static_cast<int32_t>(i % 37));
        date->SetAsDateTime(44927.0 + static_cast<double>(i % 3650));
        fuel->SetAsFloat(static_cast<double>(i) * 0.5);
        other->SetAsFloat(12.25);
        oil->SetAsFloat(0);
        total->SetAsFloat(static_cast<double>(i) * 0.5 + 12.25);
        DataSet.Post();
    }
}

void ReportFillClient(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    for (auto _ : state) {
        TComponent owner;
        auto* source = new TMemoryDataSet(&owner);
        DefineColumns(source->FieldDefs());
        source->Open();
        auto* provider = new TDataSetProvider(&owner);
        provider->SetName("DSprovider1");
        provider->SetDataSet(source);
        auto* client = new TClientDataSet(&owner);
        client->SetProviderName("DSprovider1");
        client->Open();
        Fill(*client, rows);
        benchmark::DoNotOptimize(client->ChangeCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ReportFillClient)->Name("ReportFill/ClientDataSet")->Unit(benchmark::kMillisecond);

void ReportFillMemory(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    for (auto _ : state) {
        TMemoryDataSet table;
        DefineColumns(table.FieldDefs());
        table.Open();
        Fill(table, rows);
        benchmark::DoNotOptimize(table.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ReportFillMemory)->Name("ReportFill/MemoryDataSet")->Unit(benchmark::kMillisecond);

} // namespace
