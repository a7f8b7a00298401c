// A long report previewed: 25,000 rows of two lines each (about 1,000
// pages) in the program's page frame, its first page laid out and painted by
// the page view, offscreen. The target is under 0.3 s from the start of the
// layout to the first page shown. The rest of the layout, which goes on
// while the user looks at that page, is done untimed; "rest_ms" is its mean.
//
// Run with --benchmark_filter='ReportViewer_FirstPage'.
#include <benchmark/benchmark.h>

#include "bench/bench_qt.h"
#include "bench/bench_size.h"
#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"
#include "platform/report/db_pipeline.h"
#include "platform/report/heading_columns.h"
#include "platform/report/page_frame.h"
#include "platform/report/report.h"
#include "platform/report/report_viewer.h"

#include <chrono>
#include <string>

namespace {

using namespace velqor;

constexpr const char* Rule = "------------------------------ ---------- ----------";

void BM_ReportViewer_FirstPage(benchmark::State& State) {
    bench::EnsureApplication();
    const long Rows = bench::Scaled(25000);
    TMemoryDataSet Table;
    Table.FieldDefs().Add("NOME", ftString, 30, false);
    Table.FieldDefs().Add("VALOR", ftFloat, 0, false);
    Table.FieldDefs().Add("DESATIVADO", ftBoolean, 0, false);
    Table.Open();
    for (long i = 1; i <= Rows; ++i) {
        Table.Append();
        Table.Fields()[0]->SetAsString("VEICULO " + std::to_string(i));
        Table.Fields()[1]->SetAsFloat(1000.5 * static_cast<double>(i));
        Table.Fields()[2]->SetAsBoolean(i % 3 == 0);
        Table.Post();
    }
    TDataSource Source;
    Source.SetDataSet(&Table);
    TDBPipeline Pipeline;
    Pipeline.SetDataSource(&Source);

    TReport Report;
    const TPageFrame Frame = BuildPageFrame(Report);
    Frame.ppSistema->Caption = QStringLiteral("Quelmaro 3.3");
    Frame.ppRelator->Caption = QStringLiteral("Relação dos veículos");
    Frame.ppRodape->Caption = QStringLiteral("Rodapé");
    Report.Pipeline = &Pipeline;
    TReportObject& Heading =
        Report.Header.Add(TObjectKind::Label, "ppTracos", {0, PageFrameHeadingTop, 0, 4});
    Heading.Caption = QString::fromLatin1(Rule);
    const std::vector<TRectMm> Columns = DashColumns(Rule, 0, 4);
    // Two lines a row: the name, and under it the value again.
    Report.Detail.Height = 9;
    Report.Detail.Add(TObjectKind::DBText, "ppNome", Columns[0]).DataField = "NOME";
    TReportObject& Value = Report.Detail.Add(TObjectKind::DBText, "ppValor", Columns[1]);
    Value.DataField = "VALOR";
    Value.DisplayFormat = "###,##0.00";
    Value.Alignment = TTextAlignment::Right;
    TReportObject& Second = Report.Detail.Add(TObjectKind::DBText, "ppSegunda", {0, 4, 40, 4});
    Second.DataField = "VALOR";
    Second.DisplayFormat = "###,###,##0.00";
    Report.Detail.Add(TObjectKind::DBCheckBox, "ppDesativado", {Columns[2].Left, 0.5, 3, 3}).DataField =
        "DESATIVADO";

    TReportViewer Viewer;
    Viewer.resize(1000, 800);
    std::chrono::steady_clock::duration Rest{};
    for (auto _ : State) {
        Viewer.Render(Report);
        const QImage Shown = Viewer.viewport()->grab().toImage();
        benchmark::DoNotOptimize(Shown.constBits());
        State.PauseTiming();
        const auto Start = std::chrono::steady_clock::now();
        Viewer.FinishLayout();
        Rest += std::chrono::steady_clock::now() - Start;
        State.ResumeTiming();
    }
    State.counters["pages"] = Viewer.PageCount();
    State.counters["rest_ms"] =
        std::chrono::duration<double, std::milli>(Rest).count() / static_cast<double>(State.iterations());
    State.counters["rows"] = static_cast<double>(Rows);
}
BENCHMARK(BM_ReportViewer_FirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
