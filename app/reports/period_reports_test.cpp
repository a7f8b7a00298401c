// The period reports on the real engine: every window's SQL as it builds it
// for each choice, run; the oil-change and other-expense walks; the next
// changes; the integrated list; what never shows; the empty results and
// the windows' controls.
#include "app/main_window/window_registry.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/report_windows.h"
#include "app/reports/test_period_reports.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo_box.h"

#include <QCheckBox>
#include <QGroupBox>

#include <gtest/gtest.h>

#include <functional>

namespace quelmaro::testing {
namespace {

using TFabrica = std::function<std::unique_ptr<TRelatorioPeriodo>(TDM&, IDadosRelatorio&)>;

template <class TForm> TFabrica Fabrica() {
    return [](TDM& DM, IDadosRelatorio& Dados) { return std::make_unique<TForm>(DM, Dados); };
}

struct TJanelaCaso {
    const char* Classe;
    TFabrica Cria;
    bool Horimetro;
    bool Fornecedor;
    const char* Caption;
    const char* Mensagem;
};

const TJanelaCaso Janelas[] = {
    {"TForm330", Fabrica<TForm330>(), false, true, "Relação dos Abastecimentos",
     "Não houve abastecimentos no período informado."},
    {"TForm332", Fabrica<TForm332>(), true, true, "Relação dos Abastecimentos - Horímetro",
     "Não houve abastecimentos no período informado."},
    {"TForm340", Fabrica<TForm340>(), false, true, "Relação das Trocas de Oléo",
     "Não houve trocas de óleo no período informado."},
    {"TForm342", Fabrica<TForm342>(), true, true, "Relação das Trocas de Oléo - Horímetro",
     "Não houve trocas de óleo no período informado."},
    {"TForm345", Fabrica<TForm345>(), false, false, "Próximas Trocas de Óleo",
     "Não houve trocas de óleo até o momento."},
    {"TForm347", Fabrica<TForm347>(), true, false, "Próximas Trocas de Óleo - Horímetro",
     "Não houve trocas de óleo até o momento."},
    {"TForm350", Fabrica<TForm350>(), false, true, "Relação das Outras Despesas",
     "Não houve outras despesas no período informado."},
    {"TForm352", Fabrica<TForm352>(), true, true, "Relação das Outras Despesas - Horímetro",
     "Não houve outras despesas no período informado."},
    {"TForm360", Fabrica<TForm360>(), false, false, "Relatório Integrado dos Gastos dos Veículos",
     "Não houve gastos no período informado."},
    {"TForm362", Fabrica<TForm362>(), true, false, "Relatório Integrado dos Gastos dos Equipamentos",
     "Não houve gastos no período informado."},
};

class PeriodReportsTest : public PeriodReportTest {
  protected:
    std::unique_ptr<TRelatorioPeriodo> Abre(const TJanelaCaso& Caso,
                                            velqor::TDateTime Data1 = Dia(2023, 2, 1),
                                            velqor::TDateTime Data2 = Dia(2023, 2, 28)) {
        std::unique_ptr<TRelatorioPeriodo> Form = Caso.Cria(*DM, *Dados);
        Form->SetJanela(&View);
        Form->Activate();
        Form->Escolhas.SetData(TEscolhasRelatorio::frData1, Data1);
        Form->Escolhas.SetData(TEscolhasRelatorio::frData2, Data2);
        return Form;
    }

    // A vehicle and an equipment with one entry of each kind in February,
    // on supplier 2.
    void UmDeCada(const std::string& Sufixo) {
        for (bool Horimetro : {false, true}) {
            const int V = Veiculo((Horimetro ? "EQUIPAMENTO " : "VEICULO ") + Sufixo, Horimetro);
            Abastece({V, "2023-02-03", 1000, 40, 300, 2});
            Despesa({V, "2023-02-04", 1010, 0, 50, 2});
            TrocaOleo({V, "2023-02-05", 1020, 0, 120, 2, "", false, 6020});
        }
    }
};

// Every window's SQL, without and with a vehicle and a supplier chosen,
// runs and lists the entries of the fleet it reports on.
TEST_F(PeriodReportsTest, EverySqlOfTheWindowsRunsForEachChoice) {
    UmDeCada("A");
    UmDeCada("B");
    // Keys: 1 VEICULO A, 2 EQUIPAMENTO A, 3 VEICULO B, 4 EQUIPAMENTO B.
    for (const TJanelaCaso& Caso : Janelas) {
        for (int Escolha = 0; Escolha < 4; ++Escolha) {
            const bool ComVeiculo = Escolha & 1;
            const bool ComFornecedor = Escolha & 2;
            if (ComFornecedor && !Caso.Fornecedor) continue;
            SCOPED_TRACE(std::string(Caso.Classe) + " vehicle " + std::to_string(ComVeiculo) + " supplier " +
                         std::to_string(ComFornecedor));
            auto Form = Abre(Caso);
            if (ComVeiculo)
                Form->Escolhas.Veiculo.SetKeyValue(velqor::Variant(int32_t{Caso.Horimetro ? 4 : 3}));
            if (ComFornecedor) Form->Escolhas.Fornecedor.SetKeyValue(velqor::Variant(int32_t{2}));
            ASSERT_TRUE(Form->Validacao());
            const std::string Classe = Caso.Classe;
            const bool Integrado = Classe >= "TForm360";
            const bool Leituras = Classe != "TForm345" && Classe != "TForm347" && !Integrado;
            EXPECT_EQ(Form->ClientDS1.RecordCount(), (ComVeiculo ? 1 : 2) * (Integrado ? 3 : 1));
            const std::string Frota = Caso.Horimetro ? "EQUIPAMENTO " : "VEICULO ";
            for (const auto& Linha : Linhas(Form->ClientDS1, {Leituras ? "T04_Veiculo" : "MEM_Veiculo"})) {
                EXPECT_EQ(Linha[0].substr(0, Frota.size()), Frota);
                if (ComVeiculo) {
                    EXPECT_EQ(Linha[0], Frota + "B");
                }
            }
        }
    }
    EXPECT_TRUE(Recorder.Messages.empty());
}

// Every window reads its rows through the report data it was given, not
// past it on the data module's query.
TEST_F(PeriodReportsTest, EveryWindowReadsThroughItsReportData) {
    UmDeCada("A");
    for (const TJanelaCaso& Caso : Janelas) {
        SCOPED_TRACE(Caso.Classe);
        TDadosGravados Gravados(*Dados);
        std::unique_ptr<TRelatorioPeriodo> Form = Caso.Cria(*DM, Gravados);
        Form->SetJanela(&View);
        Form->Activate();
        Form->Escolhas.SetData(TEscolhasRelatorio::frData1, Dia(2023, 2, 1));
        Form->Escolhas.SetData(TEscolhasRelatorio::frData2, Dia(2023, 2, 28));
        ASSERT_TRUE(Form->Validacao());
        ASSERT_FALSE(Gravados.Textos.empty());
        EXPECT_TRUE(QString::fromStdString(Gravados.Textos[0].at(0))
                        .trimmed()
                        .startsWith("Select", Qt::CaseInsensitive));
    }
}

// A window with nothing to show says so in its words, keeps the focus on
// its preview button and previews nothing; the windows name their choices.
TEST_F(PeriodReportsTest, EachWindowSaysWhenNothingMatchesAndNamesItsControls) {
    for (const TJanelaCaso& Caso : Janelas) {
        SCOPED_TRACE(Caso.Classe);
        Recorder.Messages.clear();
        auto Form = Abre(Caso);
        EXPECT_EQ(Form->Controls[TForm960::Form960].Caption(), QString::fromUtf8(Caso.Caption));
        EXPECT_EQ(Form->Controls[TRelatorioPeriodo::GroupBox2].Caption(),
                  Caso.Horimetro ? QStringLiteral(" Informe o Equipamento (opcional) ")
                                 : QStringLiteral(" Informe o Veículo (opcional) "));
        EXPECT_EQ(Form->Controls.Find(TRelatorioPeriodo::GroupBox3) != nullptr, Caso.Fornecedor);
        Form->BotaoVisualizaClick();
        EXPECT_TRUE(View.Previews.empty());
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{QString::fromUtf8(Caso.Mensagem)});
        EXPECT_EQ(Form->Controls.FocusedName(), TForm960::BotaoVisualiza);
    }
}

// The period windows start on the last 180 days and refuse a period
// without a start or ending before it starts.
TEST_F(PeriodReportsTest, ThePeriodStartsOnTheLastHalfYearAndIsChecked) {
    TForm330 Form(*DM, *Dados);
    Form.SetJanela(&View);
    Form.Activate();
    EXPECT_EQ(Form.Escolhas.TextoData(TEscolhasRelatorio::frData1), QStringLiteral("09/07/2022"));
    EXPECT_EQ(Form.Escolhas.TextoData(TEscolhasRelatorio::frData2), QStringLiteral("05/01/2023"));
    const struct {
        velqor::TDateTime Data1, Data2;
        const char* Mensagem;
        QString Foco;
    } Cases[] = {
        {0, Dia(2023, 2, 1), "A data inicial tem que ser preenchida.", TRelatorioPeriodo::frData1},
        {Dia(2023, 2, 1), 0, "A data final tem que ser preenchida.", TRelatorioPeriodo::frData2},
        {Dia(2023, 2, 2), Dia(2023, 2, 1), "A data final tem que ser posterior à inicial.",
         TRelatorioPeriodo::frData2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mensagem);
        Recorder.Messages.clear();
        Form.Escolhas.SetData(TEscolhasRelatorio::frData1, C.Data1);
        Form.Escolhas.SetData(TEscolhasRelatorio::frData2, C.Data2);
        EXPECT_FALSE(Form.Validacao());
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{QString::fromUtf8(C.Mensagem)});
        EXPECT_EQ(Form.Controls.FocusedName(), C.Foco);
    }
}

// Oil changes and other expenses are measured from the vehicle's previous
// entry of the same kind only; the first ever shows nothing, an equal
// reading shows nothing and the next measures from the older one.
TEST_F(PeriodReportsTest, OilChangesAndOtherExpensesAreMeasuredFromTheirOwnKind) {
    const int V = Veiculo("CAMINHAO 01");
    // A fuelling between would shorten the distances were it counted.
    Abastece({V, "2023-01-25", 9900, 40});
    Abastece({V, "2023-02-08", 10100, 40});
    for (auto Entrada : {&PeriodReportTest::TrocaOleo, &PeriodReportTest::Despesa}) {
        (this->*Entrada)({V, "2023-01-20", 9600});
        (this->*Entrada)({V, "2023-02-01", 10000});
        (this->*Entrada)({V, "2023-02-10", 10000});
        (this->*Entrada)({V, "2023-02-15", 10500});
    }
    const int W = Veiculo("CAMINHAO 02");
    TrocaOleo({W, "2023-02-02", 5000});
    Despesa({W, "2023-02-02", 5000});
    const std::vector<std::vector<std::string>> Esperadas = {{"CAMINHAO 01", "400", "12"},
                                                             {"CAMINHAO 01", "0", "0"},
                                                             {"CAMINHAO 01", "500", "14"},
                                                             {"CAMINHAO 02", "0", "0"}};
    auto Oleo = Janela<TForm340>();
    ASSERT_TRUE(Oleo->Validacao());
    EXPECT_EQ(Linhas(Oleo->ClientDS1, {"T04_Veiculo", "qKmRodado", "qDiasTrocas"}), Esperadas);
    EXPECT_EQ(Oleo->ConsultasAnteriores(), 2);
    auto Outras = Janela<TForm350>();
    ASSERT_TRUE(Outras->Validacao());
    EXPECT_EQ(Linhas(Outras->ClientDS1, {"T04_Veiculo", "qKmRodado", "qDiasOutras"}), Esperadas);
    EXPECT_EQ(Outras->ConsultasAnteriores(), 2);
}

// Deleted entries and deactivated vehicles show in no report, nor do
// entries outside the period (both ends inclusive).
TEST_F(PeriodReportsTest, DeletedEntriesAndDeactivatedVehiclesNeverShow) {
    for (bool Horimetro : {false, true}) {
        const int Ativo = Veiculo(Horimetro ? "E ATIVO" : "V ATIVO", Horimetro);
        const int Inativo = Veiculo(Horimetro ? "E INATIVO" : "V INATIVO", Horimetro, true);
        for (int V : {Ativo, Inativo}) {
            for (auto Entrada :
                 {&PeriodReportTest::Abastece, &PeriodReportTest::Despesa, &PeriodReportTest::TrocaOleo}) {
                (this->*Entrada)({V, "2023-02-01", 100, 10, 10});
                (this->*Entrada)({V, "2023-02-28", 200, 10, 10});
                (this->*Entrada)({V, "2023-02-10", 150, 10, 10, 1, "", true});
                (this->*Entrada)({V, "2023-01-31", 90, 10, 10});
                (this->*Entrada)({V, "2023-03-01", 210, 10, 10});
            }
        }
    }
    for (const TJanelaCaso& Caso : Janelas) {
        SCOPED_TRACE(Caso.Classe);
        auto Form = Abre(Caso);
        ASSERT_TRUE(Form->Validacao());
        const std::string Classe = Caso.Classe;
        const bool Proximas = Classe == "TForm345" || Classe == "TForm347";
        const bool Integrado = Classe >= "TForm360";
        EXPECT_EQ(Form->ClientDS1.RecordCount(), Proximas ? 1 : Integrado ? 6 : 2);
        const char* Nome = Proximas || Integrado ? "MEM_Veiculo" : "T04_Veiculo";
        for (const auto& Linha : Linhas(Form->ClientDS1, {Nome}))
            EXPECT_EQ(Linha[0], Caso.Horimetro ? "E ATIVO" : "V ATIVO");
        if (Proximas) {
            // The latest change not deleted, whatever the period.
            EXPECT_EQ(Linhas(Form->ClientDS1, {"MEM_Data", "MEM_Km"}),
                      (std::vector<std::vector<std::string>>{{"01/03/2023", "210"}}));
        }
    }
}

// The next change of each vehicle is its latest oil change; a vehicle never
// changed prints blank; on equal latest dates the engine's last row under
// "Order By T09_Data" counts, which is the one entered last.
TEST_F(PeriodReportsTest, TheNextChangeIsTheLatestOilChange) {
    const int A = Veiculo("A TROCADO");
    TrocaOleo({A, "2022-06-01", 10000, 0, 0, 1, "", false, 15000});
    TrocaOleo({A, "2022-12-01", 15000, 0, 0, 1, "", false, 20000});
    TrocaOleo({A, "2022-09-01", 12000, 0, 0, 1, "", false, 17000});
    Veiculo("B NUNCA");
    const int C = Veiculo("C EMPATE");
    TrocaOleo({C, "2022-11-10", 7000, 0, 0, 1, "", false, 12000});
    TrocaOleo({C, "2022-11-10", 6000, 0, 0, 1, "", false, 11000});
    auto Form = Janela<TForm345>(0, 0);
    ASSERT_TRUE(Form->Validacao());
    EXPECT_EQ(Form->ConsultasTrocas(), 3);
    EXPECT_EQ(Linhas(Form->ClientDS1, {"MEM_Veiculo", "MEM_Data", "MEM_Km", "MEM_ProxTroca"}),
              (std::vector<std::vector<std::string>>{{"A TROCADO", "01/12/2022", "15000", "20000"},
                                                     {"B NUNCA", "", "0", "0"},
                                                     {"C EMPATE", "10/11/2022", "6000", "11000"}}));
    Form->ppReport1.Layout();
    const std::vector<QString> Textos = this->Textos(Form->ppReport1.Layout());
    for (const char* Texto :
         {"Relação das próximas trocas de óleo", "-- Troca Anterior --", "15.000", "20.000", "01/12/2022"})
        EXPECT_NE(std::find(Textos.begin(), Textos.end(), QString::fromUtf8(Texto)), Textos.end()) << Texto;
    EXPECT_EQ(std::find(Textos.begin(), Textos.end(), QStringLiteral("0")), Textos.end());

    // One vehicle chosen: one row, one query.
    Form->Escolhas.Veiculo.SetKeyValue(velqor::Variant(int32_t{C}));
    ASSERT_TRUE(Form->Validacao());
    EXPECT_EQ(Form->ClientDS1.RecordCount(), 1);
    EXPECT_EQ(Form->ConsultasTrocas(), 1);
}

// The integrated list: each vehicle's three kinds by date under its name,
// the kinds word for word, the totals; the period and a chosen vehicle
// reach all three selects of the union.
TEST_F(PeriodReportsTest, TheIntegratedListJoinsTheThreeKindsByVehicleAndDate) {
    const int B = Veiculo("B SEGUNDO");
    const int A = Veiculo("A PRIMEIRO");
    for (int V : {B, A}) {
        TrocaOleo({V, "2023-02-20", 300, 0, 100});
        Abastece({V, "2023-02-05", 100, 10, 200});
        Despesa({V, "2023-02-10", 200, 0, 50.5});
        Abastece({V, "2023-03-05", 400, 10, 999});
        Despesa({V, "2023-01-10", 50, 0, 999});
        TrocaOleo({V, "2023-01-20", 60, 0, 999});
    }
    auto Form = Janela<TForm360>();
    ASSERT_TRUE(Form->Validacao());
    const std::vector<std::vector<std::string>> UmVeiculo = {
        {"05/02/2023", "Abastecimento", "100"},
        {"10/02/2023", "Outras Despesas", "200"},
        {"20/02/2023", velqor::AnsiFromText(QStringLiteral("Troca de Óleo")), "300"}};
    std::vector<std::vector<std::string>> Ambos;
    for (const char* Nome : {"A PRIMEIRO", "B SEGUNDO"})
        for (auto Linha : UmVeiculo) {
            Linha.insert(Linha.begin(), Nome);
            Ambos.push_back(Linha);
        }
    EXPECT_EQ(Linhas(Form->ClientDS1, {"MEM_Veiculo", "MEM_Data", "MEM_TipoGasto", "MEM_Km"}), Ambos);
    const std::vector<QString> Textos = this->Textos(Form->ppReport1.Layout());
    EXPECT_EQ(std::count(Textos.begin(), Textos.end(), QStringLiteral("Total do Veículo:")), 2);
    EXPECT_EQ(std::count(Textos.begin(), Textos.end(), QStringLiteral("350,50")), 2);
    EXPECT_EQ(std::count(Textos.begin(), Textos.end(), QStringLiteral("701,00")), 1);
    EXPECT_EQ(std::count(Textos.begin(), Textos.end(), QStringLiteral("Troca de Óleo")), 2);

    Form->Escolhas.Veiculo.SetKeyValue(velqor::Variant(int32_t{B}));
    ASSERT_TRUE(Form->Validacao());
    std::vector<std::vector<std::string>> SoB;
    for (auto Linha : UmVeiculo) {
        Linha.insert(Linha.begin(), "B SEGUNDO");
        SoB.push_back(Linha);
    }
    EXPECT_EQ(Linhas(Form->ClientDS1, {"MEM_Veiculo", "MEM_Data", "MEM_TipoGasto", "MEM_Km"}), SoB);
}

// A sort in memory that fails reaches the caller: nothing is previewed in
// the order the union delivered.
TEST_F(PeriodReportsTest, AFailedSortOfTheIntegratedListPrintsNothing) {
    class TFalhaAoOrdenar : public TForm360 {
      public:
        using TForm360::TForm360;
        void OrdenaEmMemoria() override { throw velqor::EDatabaseError("Index 'Indice1' not found"); }
    };
    const int V = Veiculo("CAMINHAO 01");
    Abastece({V, "2023-02-05", 100, 10, 200});
    TFalhaAoOrdenar Form(*DM, *Dados);
    Form.SetJanela(&View);
    Form.Activate();
    Form.Escolhas.SetData(TEscolhasRelatorio::frData1, Dia(2023, 2, 1));
    Form.Escolhas.SetData(TEscolhasRelatorio::frData2, Dia(2023, 2, 28));
    EXPECT_THROW(Form.BotaoVisualizaClick(), velqor::EDatabaseError);
    EXPECT_TRUE(View.Previews.empty());
    EXPECT_FALSE(View.Cursor);
}

// The average as the group footer writes it: six significant digits with
// thousands and two decimals, a million or more in full.
TEST(PeriodAverageText, SixSignificantDigitsWithTwoDecimals) {
    const struct {
        double Valor;
        const char* Texto;
    } Cases[] = {
        {11.904762, "11,90"},          {10.97561, "10,98"},         {3, "3,00"},
        {12345.678, "12.345,70"},      {0.0123456, "0,01"},         {999999.4, "999.999,00"},
        {1234567.891, "1.234.567,89"}, {25000000, "25.000.000,00"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(TextoMedia(C.Valor), QString::fromUtf8(C.Texto)) << C.Valor;
}

// The program opens the ten windows by class, each with its caption and
// the controls of its choices.
TEST_F(PeriodReportsTest, TheTenWindowsAreRegisteredWithTheirControls) {
    TJanelas Registro;
    RegistraRelatorios(Registro, [&](TDM& Modulo) {
        return std::make_unique<TDadosRelatorio>(*Modulo.T03_Config, *Modulo.Query0, *Modulo.Query1);
    });
    for (const TJanelaCaso& Caso : Janelas) {
        SCOPED_TRACE(Caso.Classe);
        const TJanelas::TCria* Cria = Registro.Procura(Caso.Classe);
        ASSERT_NE(Cria, nullptr);
        std::unique_ptr<QWidget> Janela((*Cria)(*DM, nullptr));
        EXPECT_EQ(Janela->windowTitle(), QString::fromUtf8(Caso.Caption));
        const std::string Classe = Caso.Classe;
        const bool Proximas = Classe == "TForm345" || Classe == "TForm347";
        const bool Integrado = Classe >= "TForm360";
        EXPECT_EQ(Janela->findChild<velqor::TDBDateEdit*>("frData1") != nullptr, !Proximas);
        EXPECT_EQ(Janela->findChild<velqor::TDBDateEdit*>("frData2") != nullptr, !Proximas);
        auto* Grupo = Janela->findChild<QGroupBox*>("GroupBox2");
        ASSERT_NE(Grupo, nullptr);
        EXPECT_EQ(Grupo->title(), Caso.Horimetro ? QStringLiteral(" Informe o Equipamento (opcional) ")
                                                 : QStringLiteral(" Informe o Veículo (opcional) "));
        auto* Veiculo = Janela->findChild<velqor::TDBLookupComboBox*>("T04_NUMVEICULO");
        ASSERT_NE(Veiculo, nullptr);
        EXPECT_EQ(Veiculo->Combo().DropDownRows(), Proximas ? 5 : Integrado ? 6 : 13);
        EXPECT_EQ(Janela->findChild<velqor::TDBLookupComboBox*>("T10_NUMFORNEC") != nullptr, Caso.Fornecedor);
        auto* Caixa = Janela->findChild<QCheckBox*>("CheckBox1");
        EXPECT_EQ(Caixa != nullptr, !Proximas && !Integrado);
        if (Caixa) {
            EXPECT_EQ(Caixa->text(), QStringLiteral("Imprimir observação "));
        }
    }
}

} // namespace
} // namespace quelmaro::testing
