// The period reports on the benchmark fleet, with the clock on the fleet's
// last day (31/12/2022), offscreen: from the click on "Visualiza" to the
// first page shown with the page count known, for each of the ten windows
// with its default inputs and for the fuellings of one vehicle over the ten
// years (targets under 0.5 s each); the fuelling report's main SELECT
// beside the same SELECT in SQLite on a copy of the tables; and the
// fuelling report of the whole fleet over the ten years, reported.
//
// Run with --benchmark_filter='ReportPeriod|ReportFuellings'.
#include <benchmark/benchmark.h>

#include <QDateTime>

#include <functional>
#include <memory>
#include <string>

#include "app/data_module.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/report_data_module.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_qt.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/report/report_viewer.h"
#include "platform/ui/message_dialog.h"

namespace {

using namespace velqor;

// The view of a report window that shows the preview in a page view and
// paints its first page.
class TJanelaBench : public quelmaro::IJanelaRelatorio {
  public:
    TJanelaBench() { Viewer.resize(1000, 800); }
    void Fecha() override {}
    void Ampulheta(bool) override {}
    void Visualiza(TReport& Relatorio, bool) override {
        Viewer.Render(Relatorio);
        const QImage Shown = Viewer.viewport()->grab().toImage();
        benchmark::DoNotOptimize(Shown.constBits());
    }
    bool Imprime(const TReportDocument&) override { return true; }

    TReportViewer Viewer;
};

// Takes the windows' messages instead of showing them: a message means the
// window previewed nothing (a fleet without rows for its choices).
class TMensagensBench : public IMessageDialog {
  public:
    int Show(const QString& Message, TMessageButtons Buttons, TMessageType) override {
        Ultima = Message;
        return Buttons == TMessageButtons::Ok ? mrOk : mrNo;
    }
    QString Ultima;
};

// The data module on the fleet's folder, the clock on its last day.
struct TFrota {
    TFrota() : DM(Servicos()) {
        DM.Dados().AbreBanco(QString::fromStdString(Pasta));
        Dados = std::make_unique<quelmaro::TDadosRelatorio>(*DM.T03_Config, *DM.Query0, *DM.Query1);
    }
    static quelmaro::TDMServices Servicos() {
        quelmaro::TDMServices Result;
        Result.ProgramFolder = QString::fromStdString(Pasta);
        Result.ProgramFile = Result.ProgramFolder + "/quelmaro";
        Result.Now = [] { return QDateTime(QDate(2022, 12, 31), QTime(18, 0)); };
        return Result;
    }

    static inline std::string Pasta;
    quelmaro::TDM DM;
    std::unique_ptr<quelmaro::TDadosRelatorio> Dados;
};

using TFabrica =
    std::function<std::unique_ptr<quelmaro::TRelatorioPeriodo>(quelmaro::TDM&, quelmaro::IDadosRelatorio&)>;

template <class TForm> TFabrica Fabrica() {
    return [](quelmaro::TDM& DM, quelmaro::IDadosRelatorio& Dados) {
        return std::make_unique<TForm>(DM, Dados);
    };
}

TDateTime Dia(int Ano, int Mes, int DiaDoMes) {
    TDateTime Result = 0;
    TryEncodeDate(Ano, Mes, DiaDoMes, Result);
    return Result;
}

// Click to first page: Prepara sets the window's inputs after its
// activation.
void ReportPeriod(benchmark::State& State, const TFabrica& Cria,
                  const std::function<void(quelmaro::TRelatorioPeriodo&)>& Prepara) {
    bench::EnsureApplication();
    TFrota::Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    TMensagensBench Mensagens;
    const TScopedMessageDialog Dialogo(Mensagens);
    {
        TFrota Frota;
        TJanelaBench Janela;
        std::unique_ptr<quelmaro::TRelatorioPeriodo> Form = Cria(Frota.DM, *Frota.Dados);
        Form->SetJanela(&Janela);
        Form->Activate();
        if (Prepara) Prepara(*Form);
        for (auto _ : State)
            Form->BotaoVisualizaClick();
        State.counters["rows"] = Form->ClientDS1.RecordCount();
        State.counters["pages"] = Janela.Viewer.PageCount();
        if (!Mensagens.Ultima.isEmpty())
            State.SkipWithError(("the window said: " + Mensagens.Ultima.toStdString()).c_str());
        else if (Janela.Viewer.PageCount() == 0)
            State.SkipWithError("nothing was shown");
        Form.reset();
    }
}

#define REPORT_PERIOD(Classe)                                                                                \
    BENCHMARK_CAPTURE(ReportPeriod, Classe, Fabrica<quelmaro::Classe>(), nullptr)                            \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime()
REPORT_PERIOD(TForm330);
REPORT_PERIOD(TForm332);
REPORT_PERIOD(TForm340);
REPORT_PERIOD(TForm342);
REPORT_PERIOD(TForm345);
REPORT_PERIOD(TForm347);
REPORT_PERIOD(TForm350);
REPORT_PERIOD(TForm352);
REPORT_PERIOD(TForm360);
REPORT_PERIOD(TForm362);

void TenYears(quelmaro::TRelatorioPeriodo& Form) {
    Form.Escolhas.SetData(quelmaro::TEscolhasRelatorio::frData1, Dia(2013, 1, 1));
    Form.Escolhas.SetData(quelmaro::TEscolhasRelatorio::frData2, Dia(2022, 12, 31));
}

BENCHMARK_CAPTURE(ReportPeriod, TForm330_OneVehicleTenYears, Fabrica<quelmaro::TForm330>(),
                  [](quelmaro::TRelatorioPeriodo& Form) {
                      TenYears(Form);
                      // The first vehicle of the list.
                      const auto& Itens = Form.Escolhas.Veiculo.Items();
                      if (!Itens.empty()) Form.Escolhas.Veiculo.SetKeyValue(Itens.front().Key);
                  })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(ReportPeriod, TForm330_WholeFleetTenYears, Fabrica<quelmaro::TForm330>(), TenYears)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// ---- ReportFuellings: the main SELECT of the fuelling report over the
// default period, all rows read ----

std::string SelecaoAbastecimentos() {
    const quelmaro::TDescricaoLeituras Descricao = quelmaro::DescricaoAbastecimentos(false);
    std::string Sql;
    for (const std::string& Linha : Descricao.Selecao)
        Sql += Linha + "\n";
    return Sql + Descricao.Ordem;
}

const TDateTime Inicio = Dia(2022, 7, 4); // 180 days before 31/12/2022
const TDateTime Fim = Dia(2022, 12, 31);

void ReportFuellingsVelqor(benchmark::State& State) {
    TFrota::Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    long Linhas = 0;
    {
        TFrota Frota;
        TVELQORQuery& Query = *Frota.DM.Query0;
        Query.SQL().Clear();
        Query.SQL().Add(SelecaoAbastecimentos());
        for (auto _ : State) {
            Query.Params()[0]->SetAsDate(Inicio);
            Query.Params()[1]->SetAsDate(Fim);
            Query.Open();
            Linhas = 0;
            for (Query.First(); !Query.Eof(); Query.Next()) {
                benchmark::DoNotOptimize(Query.Fields()[2]->AsInteger());
                ++Linhas;
            }
            Query.Close();
        }
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK(ReportFuellingsVelqor)
    ->Name("ReportFuellings/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ReportFuellingsSqlite(benchmark::State& State) {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Db->db, bench::FleetFolder(1),
                                 {"T04_VEIC", "T05_COMB", "T07_ABAS", "T10_FORN"});
        // The install step's indexes of the tables read.
        Db->Exec("CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)");
        Db->Exec("CREATE INDEX I07_NUMCOMBUST ON T07_ABAS (T07_NUMCOMBUST)");
        Db->Exec("CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)");
        Db->Exec("CREATE INDEX I04_VEICULO ON T04_VEIC (T04_VEICULO)");
        Db->Exec("ANALYZE");
        return Db;
    }();
    std::string Sql = SelecaoAbastecimentos();
    bench::TSqliteStatement Lista(Copia->db, Sql.c_str());
    long Linhas = 0;
    for (auto _ : State) {
        sqlite3_bind_double(Lista.st, 1, Inicio);
        sqlite3_bind_double(Lista.st, 2, Fim);
        Linhas = 0;
        while (sqlite3_step(Lista.st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(Lista.st, 2));
            ++Linhas;
        }
        sqlite3_reset(Lista.st);
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK(ReportFuellingsSqlite)
    ->Name("ReportFuellings/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
