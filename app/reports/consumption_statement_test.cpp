/*
 * Runs the vehicle and the equipment consumption statements on a small fleet stored in the test
 * database and checks what reaches the user. The fixture inserts vehicles and fuellings; a test
 * opens a window, sets its period and choices, and presses a button or calls Validacao. Results
 * are read back from the laid out pages, the message recorder or the rows of ClientDS1. The
 * recorder and the lists of previews and prints outlive a single case, so the loops clear what
 * they are about to count.
 */
#include "app/main_window/window_registry.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/report_windows.h"
#include "app/reports/test_statements.h"
#include "platform/report/report_output.h"
#include "platform/report/test_poppler.h"
#include "platform/report/test_report_data.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// February 2023:
//   1 "AAA CAMINHAO"  01/02 10.000 km 40 l, 15/02 10.500 km 42 l, nothing
//                     earlier, and a deleted fuelling on 10/02
//   2 "BBB PICAPE"    one fuelling, 10/02 5.000 km 30 l
//   3 "CCC VAN"       01/02 1.000 km 20 l, 16/02 1.300 km 25 l
//   4 "DDD PARADO"    deactivated, 05/02 2.000 km 20 l
//   5 "EEE TRATOR"    equipment: 95 h and then 90 h on 20/01, in the period
//                     100 h 15 l on 03/02 and 110 h 30 l on 13/02
class ConsumptionTest : public StatementsTest {
  protected:
    void SetUp() override {
        StatementsTest::SetUp();
        if (HasFatalFailure()) return;
        Run("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
        // The insert order gives the vehicles their numbers 1 to 5, which the fuellings below and
        // the Escolhe calls use, so a new vehicle goes at the end.
        for (const char* Veiculo :
             {"('AAA CAMINHAO', FALSE, FALSE)", "('BBB PICAPE', FALSE, FALSE)", "('CCC VAN', FALSE, FALSE)",
              "('DDD PARADO', TRUE, FALSE)", "('EEE TRATOR', FALSE, TRUE)"})
            Run(std::string("INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) VALUES ") +
                Veiculo);
        // Vehicle 5 gets its 95 h before its 90 h on the same date, so a walk that took the last
        // row entered would measure from 90. The deleted row of vehicle 1 carries 50 litres and a
        // value of 999, which would show in the sums if it were read.
        const struct {
            int Veiculo;
            const char* Data;
            int Km;
            const char* Litros;
            const char* Valor;
            bool Excluido;
        } Abastecimentos[] = {
            {1, "2023-02-01", 10000, "40", "200", false}, {1, "2023-02-15", 10500, "42", "210.5", false},
            {1, "2023-02-10", 10200, "50", "999", true},  {2, "2023-02-10", 5000, "30", "150", false},
            {3, "2023-02-01", 1000, "20", "100", false},  {3, "2023-02-16", 1300, "25", "120", false},
            {4, "2023-02-05", 2000, "20", "99", false},   {5, "2023-01-20", 95, "10", "50", false},
            {5, "2023-01-20", 90, "10", "50", false},     {5, "2023-02-03", 100, "15", "75", false},
            {5, "2023-02-13", 110, "30", "150", false},
        };
        // A deleted fuelling is a row whose T07_Exclusao holds a date; NULL marks a live one. Fuel
        // and supplier are number 1 throughout, the fuel being the DIESEL row inserted above.
        for (const auto& a : Abastecimentos)
            Run("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
                "T07_Litros, T07_Valor, T07_Exclusao) VALUES (" +
                std::to_string(a.Veiculo) + ", 1, 1, '" + a.Data + "', " + std::to_string(a.Km) + ", " +
                a.Litros + ", " + a.Valor + ", " + (a.Excluido ? "'2023-03-01'" : "NULL") + ")");
    }

    // Hides the base's Abre, which is why the call inside names StatementsTest. The dates are set
    // after the window has opened because opening writes the default period into the same two
    // edits.
    template <class TForm> std::unique_ptr<TForm> Abre(const char* Inicio, const char* Fim) {
        auto Form = StatementsTest::Abre<TForm>();
        Form->Controls[TRelatorioFrota::frData1].SetText(QString::fromLatin1(Inicio));
        Form->Controls[TRelatorioFrota::frData2].SetText(QString::fromLatin1(Fim));
        return Form;
    }

    // The page's texts after the frame's header, from the heading's rule on.
    std::string Corpo() {
        EXPECT_EQ(Janela.Paginas.Pages.size(), 1u);
        if (Janela.Paginas.Pages.empty()) return {};
        const std::string Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
        const size_t Regua = Texto.find("--------------------------------------- ");
        EXPECT_NE(Regua, std::string::npos) << Texto;
        if (Regua == std::string::npos) return Texto;
        // The rule's columns are 39, 9, 8, 8, 11 and 7 dashes with one space between them, so the
        // last starts at 39 + 9 + 8 + 8 + 11 + 5 = 80. The search begins there, and the space
        // after that column ends the heading. A change of column widths must change this offset.
        const size_t Depois = Texto.find(' ', Texto.find("-------", Regua + 80));
        const size_t Rodape = Texto.rfind(" Transportes Ação Ltda.");
        // Depois and Rodape both point at a space, so the body comes out with neither a leading
        // nor a trailing one.
        return Texto.substr(Depois + 1, Rodape - Depois - 1);
    }
};

// One statement with its choices and the lines it prints, one a vehicle
// ("name, last reading, litres, average, value, mean interval", the empty
// average leaving nothing between litres and value).
struct TCasoConsumo {
    const char* Nome;
    bool Horimetro;
    bool Desativados;
    int32_t Escolhido; // -1: none
    const char* Inicio;
    const char* Fim;
    const char* Linhas; // nullptr: the message
};

// Drives the preview button for each case and compares either the printed lines or the message.
// The case from 02/02 to 14/02 holds only the deleted fuelling of 10/02 for vehicle 1, so the
// expected message also shows that a deleted row does not count as a fuelling.
TEST_F(ConsumptionTest, EachVehicleIsOneLineOfItsPeriod) {
    // AAA CAMINHAO has 40 + 42 = 82 litres, but only the 42 of the second row count for the
    // average: 500 / 42 = 11,90. Its days are 0 + 14 over 2 rows, so 7. CCC VAN gives 300 / 25 =
    // 12,00 and 15 / 2 = 7,5, written 8. EEE TRATOR gives 45 litres over 5 + 10 hours = 3,00 and
    // 14 + 10 days over 2 rows = 12.
    const TCasoConsumo Casos[] = {
        {"vehicles: the worked example; no predecessor, no average; 0 and 15 days give 8", false, false, -1,
         "01/02/2023", "28/02/2023",
         "AAA CAMINHAO 10.500 82 11,90 410,50 7 BBB PICAPE 5.000 30 150,00 0 CCC VAN 1.300 45 12,00 220,00 "
         "8"},
        {"the deactivated vehicle when ticked", false, true, -1, "01/02/2023", "28/02/2023",
         "AAA CAMINHAO 10.500 82 11,90 410,50 7 BBB PICAPE 5.000 30 150,00 0 CCC VAN 1.300 45 12,00 220,00 8 "
         "DDD PARADO 2.000 20 99,00 0"},
        {"a chosen vehicle alone", false, false, 3, "01/02/2023", "28/02/2023",
         "CCC VAN 1.300 45 12,00 220,00 8"},
        {"both ends of the period count", false, false, 1, "01/02/2023", "15/02/2023",
         "AAA CAMINHAO 10.500 82 11,90 410,50 7"},
        {"the days next to the period do not", false, false, 1, "02/02/2023", "14/02/2023", nullptr},
        {"equipment: from the highest reading of the latest earlier date", true, false, -1, "01/02/2023",
         "28/02/2023", "EEE TRATOR 110 45 3,00 225,00 12"},
        {"no fuelling in the period", true, false, -1, "01/03/2023", "31/03/2023", nullptr},
    };
    for (const TCasoConsumo& c : Casos) {
        SCOPED_TRACE(c.Nome);
        Recorder.Messages.clear();
        std::unique_ptr<TMediaConsumo> Form;
        if (c.Horimetro)
            Form = Abre<TForm382>(c.Inicio, c.Fim);
        else
            Form = Abre<TForm380>(c.Inicio, c.Fim);
        Form->IncluirDesativados = c.Desativados;
        if (c.Escolhido > 0) Form->Lookup.Escolhe(c.Escolhido);
        Form->BotaoVisualizaClick();
        EXPECT_FALSE(Janela.Cursor);
        if (!c.Linhas) {
            EXPECT_EQ(Janela.Previews.size(), 0u);
            EXPECT_EQ(
                Recorder.Texts(),
                (std::vector<QString>{QStringLiteral("Não houve abastecimentos no período informado.")}));
            EXPECT_EQ(Form->Controls.FocusedName(), TForm960::BotaoVisualiza);
            continue;
        }
        ASSERT_EQ(Janela.Previews.size(), 1u);
        // Emptied so that the next case counts from zero; Corpo reads Janela.Paginas and is not
        // affected.
        Janela.Previews.clear();
        EXPECT_TRUE(Recorder.Texts().empty());
        EXPECT_EQ(Corpo(), c.Linhas);
    }
}

// The walk's rows under the one line: the first fuelling without a
// predecessor counts neither its distance, days nor litres; the
// equipment's first row in the period measures from 95 h, not from the 90 h
// entered after it on the same day.
TEST_F(ConsumptionTest, TheRowsBehindTheLinesAreTheFuellingWalks) {
    // Validacao is called directly, without the button, because it fills ClientDS1 by itself and
    // no page is needed to read the rows.
    auto Veiculos = Abre<TForm380>("01/02/2023", "28/02/2023");
    Veiculos->Lookup.Escolhe(1);
    ASSERT_TRUE(Veiculos->Validacao());
    // No reading comes before 10000, so that row's counted fields are zeros; the second gives
    // 10500 - 10000 = 500 km, 14 days and 500 / 42 = 11,90 km per litre.
    EXPECT_EQ(Linhas(Veiculos->ClientDS1, {"T07_Km", "qKmRodado", "qDiasAbastec", "qKmLitro", "qLitros"}),
              (std::vector<std::string>{"10000|0|0|0.00|0.00", "10500|500|14|11.90|42.00"}));

    auto Equipamentos = Abre<TForm382>("01/02/2023", "28/02/2023");
    ASSERT_TRUE(Equipamentos->Validacao());
    // From 95 h the first row covers 5 h, and 15 / 5 = 3,00; from 90 h it would read 10 h and
    // 1,50. For equipment qKmLitro holds litres per hour, the inverse of the vehicles' ratio.
    EXPECT_EQ(Linhas(Equipamentos->ClientDS1, {"T07_Km", "qKmRodado", "qDiasAbastec", "qKmLitro", "qLitros"}),
              (std::vector<std::string>{"100|5|14|3.00|15.00", "110|10|10|3.00|30.00"}));
}

// The telling cases are 2,5 and -2,5: rounding to even would give 2 and -2, and rounding half up
// -2 for the negative one. No days over no rows must still give 0. 2469135 / 2 = 1234567,5 checks
// the rounding and the thousands separators together.
TEST_F(ConsumptionTest, TheMeanIntervalRoundsHalfAwayFromZero) {
    const struct {
        double Dias, Linhas;
        const char* Texto;
    } Casos[] = {{15, 2, "8"}, {14, 2, "7"},  {5, 2, "3"},
                 {1, 3, "0"},  {2, 3, "1"},   {0, 1, "0"},
                 {0, 0, "0"},  {-5, 2, "-3"}, {2469135, 2, "1.234.568"}};
    for (const auto& c : Casos)
        EXPECT_EQ(TextoIntervalo(c.Dias, c.Linhas), QString::fromLatin1(c.Texto))
            << c.Dias << "/" << c.Linhas;
}

// The two windows: captions, defaults on the program's clock, the lookup
// of their fleet's active rows, the period check, the page's headings and
// title, and the statement written as a PDF file.
TEST_F(ConsumptionTest, TheWindowsStartPrintAndWriteAPdf) {
    // DDD PARADO is missing from both lists because it is deactivated, and EEE TRATOR appears only
    // in the equipment window's list.
    const struct {
        bool Horimetro;
        const char* Grupo;
        const char* CheckBox;
        std::vector<std::string> Lista;
        const char* Titulos[2];
    } Janelas[] = {
        {false,
         " Informe o Veículo (opcional) ",
         "Incluir os veículos desativados",
         {"AAA CAMINHAO", "BBB PICAPE", "CCC VAN"},
         {" Última    Total               Valor    Interv.",
          "Veículo                                 Kilometr.  Litros    Km/l      Total    de Dias"}},
        {true,
         " Informe o Equipamento (opcional) ",
         "Incluir os equipamentos desativados",
         {"EEE TRATOR"},
         {" Último    Total               Valor    Interv.",
          "Equipamento                             Horímetro  Litros  l/Hora      Total    de Dias"}},
    };
    for (const auto& j : Janelas) {
        SCOPED_TRACE(j.Horimetro);
        std::unique_ptr<TMediaConsumo> Form;
        if (j.Horimetro)
            Form = StatementsTest::Abre<TForm382>();
        else
            Form = StatementsTest::Abre<TForm380>();
        EXPECT_EQ(Form->Controls[TForm960::Form960].Caption(),
                  QStringLiteral("Demonstrativo da Média de Consumo"));
        // The defaults span 180 days, from 09/07/2022 to the test clock's day, 05/01/2023.
        EXPECT_EQ(Form->Controls[TRelatorioFrota::frData1].Text(), QStringLiteral("09/07/2022"));
        EXPECT_EQ(Form->Controls[TRelatorioFrota::frData2].Text(), QStringLiteral("05/01/2023"));
        EXPECT_EQ(Form->Controls[TRelatorioFrota::GrupoLookup].Caption(), QString::fromUtf8(j.Grupo));
        EXPECT_EQ(Form->Controls[TRelatorioFrota::CheckBox1].Caption(), QString::fromUtf8(j.CheckBox));
        EXPECT_EQ(Form->Lookup.Combo.DropDownRows(), 9);
        std::vector<std::string> Nomes;
        for (const auto& Item : Form->Lookup.Combo.Items())
            Nomes.push_back(Item.Text);
        EXPECT_EQ(Nomes, j.Lista);

        Recorder.Messages.clear();
        Form->Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("28/02/2023"));
        Form->Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("01/02/2023"));
        Form->BotaoVisualizaClick();
        EXPECT_EQ(Recorder.Texts(),
                  (std::vector<QString>{QStringLiteral("A data final tem que ser posterior à inicial.")}));

        Form->Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("01/02/2023"));
        Form->Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("28/02/2023"));
        Form->BotaoVisualizaClick();
        ASSERT_EQ(Janela.Paginas.Pages.size(), 1u);
        const std::string Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
        const std::string Titulo = "Demonstrativo da média de consumo no período de 01/02/2023 a 28/02/2023";
        for (const std::string& Esperado :
             {Titulo,
              std::string(j.Titulos[0]) + " " + j.Titulos[1] +
                  " --------------------------------------- --------- -------- -------- ----------- -------"})
            EXPECT_NE(Texto.find(Esperado), std::string::npos) << Esperado << "\n" << Texto;
        // Only the group footers print.
        EXPECT_EQ(Texto.find("Total Geral"), std::string::npos) << Texto;
        EXPECT_EQ(Texto.find("DIESEL"), std::string::npos) << Texto;
        EXPECT_EQ(Janela.Paginas.Title, QString::fromStdString(Titulo));

        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) continue;
        Janela.Impressos.clear();
        Form->BotaoImprimeClick();
        ASSERT_EQ(Janela.Impressos.size(), 1u);
        const QString Pdf =
            QDir(QString::fromStdString(folder.Path())).filePath(QStringLiteral("média de consumo.pdf"));
        velqor::WritePdf(Janela.Impressos[0], Pdf);
        // The -layout option keeps the column spacing, which the heading line with its runs of
        // spaces needs to be found; the last argument sends the text to standard output.
        const QString Pagina = velqor::RunTool("pdftotext", {"-layout", Pdf, "-"});
        for (const char* Esperado :
             {Titulo.c_str(), j.Titulos[0], j.Horimetro ? "EEE TRATOR" : "AAA CAMINHAO",
              j.Horimetro ? "3,00" : "11,90"})
            EXPECT_TRUE(Pagina.contains(QString::fromUtf8(Esperado))) << Esperado << "\n"
                                                                      << Pagina.toStdString();
    }
}

// The program opens both windows by class: the period, the lookup of their
// fleet and the check box, without the kind's radio group.
TEST_F(ConsumptionTest, TheTwoWindowsAreRegisteredWithTheirControls) {
    TJanelas Registro;
    RegistraRelatorios(Registro, [&](TDM& Modulo) {
        return std::make_unique<TDadosRelatorio>(*Modulo.T03_Config, *Modulo.Query0, *Modulo.Query1);
    });
    const struct {
        const char* Classe;
        const char* Grupo;
        const char* CheckBox;
    } Casos[] = {
        {"TForm380", " Informe o Veículo (opcional) ", "Incluir os veículos desativados"},
        {"TForm382", " Informe o Equipamento (opcional) ", "Incluir os equipamentos desativados"},
    };
    for (const auto& c : Casos) {
        SCOPED_TRACE(c.Classe);
        const TJanelas::TCria* Cria = Registro.Procura(c.Classe);
        ASSERT_NE(Cria, nullptr);
        // Created without a parent, so the unique_ptr is the sole owner and the view is gone
        // before the next class is tried.
        std::unique_ptr<QWidget> View((*Cria)(*DM, nullptr));
        EXPECT_EQ(View->windowTitle(), QStringLiteral("Demonstrativo da Média de Consumo"));
        // findChild searches at any depth, so nullptr here means that the radio group was not
        // built anywhere in the window.
        EXPECT_EQ(View->findChild<QGroupBox*>(TRelatorioFrota::RadioGroup1), nullptr);
        auto* Periodo = View->findChild<QGroupBox*>("GroupBoxPeriodo");
        ASSERT_NE(Periodo, nullptr);
        EXPECT_EQ(Periodo->title(), QStringLiteral(" Do Período "));
        auto* Lookup = View->findChild<QGroupBox*>(TRelatorioFrota::GrupoLookup);
        ASSERT_NE(Lookup, nullptr);
        EXPECT_EQ(Lookup->title(), QString::fromUtf8(c.Grupo));
        EXPECT_NE(Lookup->findChild<QWidget*>("T04_NUMVEICULO"), nullptr);
        auto* Caixa = View->findChild<QCheckBox*>(TRelatorioFrota::CheckBox1);
        ASSERT_NE(Caixa, nullptr);
        EXPECT_EQ(Caixa->text(), QString::fromUtf8(c.CheckBox));
        EXPECT_FALSE(Caixa->isChecked());
    }
}

} // namespace
} // namespace quelmaro::testing
