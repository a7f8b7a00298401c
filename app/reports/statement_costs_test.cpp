/*
 * Checks the statements and charts over the fleet in two ways. The first test lets each window
 * build its SQL through a recording data object, then opens every recorded text again on a query
 * of its own, with parameters bound by name, and compares the columns. The other tests open a
 * window, fill in its controls, run Validacao or the print button, and compare the rows left in
 * ClientDS1 or the text of the printed page. The expected figures rest on the entries Frota loads,
 * so a change to that fleet changes the numbers here.
 */
#include "app/reports/chart_window.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"
#include "app/reports/test_statements.h"
#include "components/velqor_query.h"
#include "platform/report/test_report_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace quelmaro::testing {
namespace {

using TInclusao = TRelatorioFrota::TInclusao;

// The columns a text gives, from what it selects.
std::vector<std::string> ColunasEsperadas(const std::string& Primeira) {
    // rfind with position 0 tests a prefix. The three spaces before the comma matter: they tell
    // the vehicle list from the supplier statement's empty set, whose text goes on with
    // "T04_Veiculo, 0 as".
    if (Primeira.rfind("Select T04_Veiculo   ,", 0) == 0)
        return {"T04_Veiculo", "qAbastec", "qOutrasDesp", "T04_NumVeiculo", "qTrocaOleo", "qTotal"};
    if (Primeira.rfind("Select T04_Veiculo, 0 as T04_NumVeiculo", 0) == 0)
        return {"T04_Veiculo", "T04_NumVeiculo", "T10_NumFornec", "T10_Fornecedor",
                "qAbastec",    "qOutrasDesp",    "qTrocaOleo",    "qTotal"};
    if (Primeira.rfind("Select T04_NumVeiculo, T04_Veiculo, T10_NumFornec", 0) == 0)
        return {"T04_NumVeiculo", "T04_Veiculo", "T10_NumFornec", "T10_Fornecedor", "MEM_Valor"};
    // This alias is searched for in the whole first line, not only at its start, because the name
    // of the summed table's columns differs per kind of cost.
    if (Primeira.find("as MEM_NumVeiculo") != std::string::npos) return {"MEM_NumVeiculo", "MEM_Valor"};
    if (Primeira.rfind("Select  Sum(", 0) == 0) return {"qValor", "qAno", "qMes"};
    if (Primeira.rfind("Select T07_NumVeiculo, T07_Data", 0) == 0)
        return {"T07_NumVeiculo", "T07_Data",       "T07_Km",         "T07_Litros",   "T07_Valor",
                "T07_Obs",        "qKmRodado",      "qKmLitro",       "qDiasAbastec", "T04_Veiculo",
                "qLitros",        "T07_NumAbastec", "T05_Combustivel"};
    if (Primeira.rfind("Select T07_Data, T07_KM", 0) == 0) return {"T07_Data", "T07_KM"};
    if (Primeira.rfind("Select T07_NumVeiculo, Max(T07_Data)", 0) == 0)
        return {"T07_NumVeiculo", "qUltimaData"};
    // No window has a column of this name, so a text that matches no case above fails the
    // comparison and shows its real columns in the message.
    return {"(unknown text)"};
}

// One window with one set of choices.
struct TEscolha {
    // Assigned to the form directly, in place of a click on RadioGroup1.
    TInclusao Inclusao;
    bool Desativados;
    int32_t Escolhido; // -1: none
};

// Every SQL text of the statements and charts, as each window builds it for
// every choice, runs on the installed tables without a refusal, and gives
// the columns its window reads: the positions of "Group By 1, 2, 3, 4",
// "Group By 2, 3" and "Order By 2, 3" and the aliases that reuse column
// names included.
TEST_F(StatementsTest, EverySqlTextRunsAndGivesItsColumns) {
    // The fleet must be loaded before any window opens, since the lookups choose rows by their
    // numbers.
    Frota();
    // The average consumption statements read their fuellings with the fuel.
    Run("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    // Passed to the windows by reference and collects in Textos the lines of each SQL text they
    // ask for. It has to outlive the windows the functions below create.
    TDadosGravados Gravados(*Dados);
    // Each window with the row its lookup chooses.
    std::vector<std::pair<std::function<std::unique_ptr<TRelatorioFrota>()>, int32_t>> Janelas{
        {[&] { return std::make_unique<TForm370>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm375>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm380>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm382>(*DM, Gravados); }, 3},
        {[&] { return std::make_unique<TForm385>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm400>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm410>(*DM, Gravados); }, 1},
        {[&] { return std::make_unique<TForm420>(*DM, Gravados); }, 1},
    };
    // Three kinds, two states of the box, and with or without a chosen row: 3 x 2 x 2 = 12 sets of
    // choices.
    std::vector<TEscolha> Escolhas;
    for (TInclusao Inclusao :
         {TRelatorioFrota::SomenteVeiculos, TRelatorioFrota::SomenteEquipamentos, TRelatorioFrota::Tudo})
        for (bool Desativados : {false, true})
            for (int32_t Escolhido : {-1, 1})
                Escolhas.push_back({Inclusao, Desativados, Escolhido});
    for (auto& [Cria, Chave] : Janelas)
        for (const TEscolha& e : Escolhas) {
            // A new window for every set of choices, so that no chosen row or typed value carries
            // over from the set before.
            std::unique_ptr<TRelatorioFrota> Form = Cria();
            Form->SetJanela(&Janela);
            Form->Activate();
            // The period and the year are both filled in whichever window is open; each reads the
            // controls it has a use for, and both point to 2024.
            Form->Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("01/03/2024"));
            Form->Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("31/03/2024"));
            Form->Controls[QStringLiteral("frAno")].SetText(QStringLiteral("2024"));
            Form->Inclusao = e.Inclusao;
            Form->IncluirDesativados = e.Desativados;
            // Here Escolhido only says whether to choose. The number that goes to the lookup is
            // Chave, because the rows differ per window: TForm382 takes 3 and the others 1.
            if (e.Escolhido > 0) {
                Form->Lookup.Escolhe(Chave);
                // If the lookup did not take the key, the window would build the text for no
                // choice and the one for a chosen row would go untested.
                EXPECT_TRUE(Form->Lookup.Escolhido());
            }
            // The answer is ignored on purpose: a window may refuse because no rows are left, and
            // its texts have been recorded by then.
            EXPECT_NO_THROW(Form->Validacao());
        }
    // Eight windows times twelve sets of choices need at least 96 texts, one for each Validacao.
    // Fewer would mean that some window was refused before it reached its SQL.
    ASSERT_GE(Gravados.Textos.size(), 8u * 12u);

    size_t Rodados = 0;
    for (const std::vector<std::string>& Texto : Gravados.Textos) {
        // The whole text in one string serves both the failure message and the search for how a
        // parameter is used.
        std::string Junto;
        for (const std::string& Linha : Texto)
            Junto += Linha + "\n";
        SCOPED_TRACE(Junto);
        velqor::TVELQORQuery Query;
        Query.SetSessionName(DM->Database1->SessionName());
        Query.SetDatabaseName("Database1");
        for (const std::string& Linha : Texto)
            Query.SQL().Add(Linha);
        for (int32_t i = 0; i < Query.Params().Count(); ++i) {
            velqor::TParam* p = Query.Params()[i];
            // Names such as P01 do not say what they hold, so the text decides: with "NumVeiculo =
            // :P01" in it, P01 is a vehicle's number and must not be bound as a date.
            const bool Veiculo = Junto.find("NumVeiculo = :" + p->Name()) != std::string::npos;
            // Dates are bound as day numbers: 45382 - 45352 = 30 days, the first to the last of
            // March.
            if (p->Name() == "pData1" || (p->Name() == "P00"))
                p->SetAsDate(45352); // 01/03/2024
            else if (p->Name() == "pData2" || (p->Name() == "P01" && !Veiculo))
                p->SetAsDate(45382); // 31/03/2024
            else if (p->Name() == "pData")
                p->SetAsInteger(2024);
            else
                p->SetAsInteger(1);
        }
        // Stops the test here, because the fields read next exist only on an open query.
        ASSERT_NO_THROW(Query.Open());
        std::vector<std::string> Colunas;
        for (int32_t i = 0; i < Query.FieldCount(); ++i)
            Colunas.push_back(Query.Fields()[i]->FieldName());
        // The vectors compare order as well as names, so a column that moves within the Select
        // fails too. The text's first line is enough to tell which columns belong to it.
        EXPECT_EQ(Colunas, ColunasEsperadas(Texto[0]));
        if (Texto[0].rfind("Select T04_Veiculo, 0 as T04_NumVeiculo", 0) == 0) {
            // The longest name in the fixture, "AUTO POSTO SERVICOS PARAISO LTDA FILIAL1", fills
            // these 40 characters exactly; a narrower column would lose the digit that tells
            // FILIAL1 from FILIAL2.
            EXPECT_EQ(Query.FieldByName("T10_Fornecedor")->Size(), 40) << "the supplier's whole name";
            // This text only gives the shape of the row set. Its rows come later, from the sums
            // placed on it.
            EXPECT_EQ(Query.RecordCount(), 0);
        }
        // The last line is compared exactly, its trailing space included, so a change in how the
        // window writes it has to be made here as well.
        if (Texto.back() == "Group By 1, 2, 3, 4 ") {
            // Each row one vehicle and supplier, named as their numbers say.
            for (Query.First(); !Query.Eof(); Query.Next()) {
                const int32_t Veiculo = Query.FieldByName("T04_NumVeiculo")->AsInteger();
                const std::string Nome = Query.FieldByName("T04_Veiculo")->AsString();
                EXPECT_EQ(Nome, Veiculo == 1 ? "CAMINHAO A" : Veiculo == 2 ? "CARRO B" : "TRATOR C");
            }
        }
        // These rows are grouped by year and month. With the year fixed at 2024, comparing months
        // alone is enough, starting from 0, which is below January.
        if (Texto.back() == "Order By 2, 3") {
            int Anterior = 0;
            for (Query.First(); !Query.Eof(); Query.Next()) {
                EXPECT_EQ(Query.FieldByName("qAno")->AsInteger(), 2024);
                // Strictly greater: a month that came twice would mean its sum had been split over
                // two rows.
                EXPECT_GT(Query.FieldByName("qMes")->AsInteger(), Anterior);
                Anterior = Query.FieldByName("qMes")->AsInteger();
            }
        }
        Query.Close();
        ++Rodados;
    }
    EXPECT_EQ(Rodados, Gravados.Textos.size());
}

// A statement on the fixture: the window, its choices and the rows it
// prints ("name|fuellings|oil|other|total").
struct TCasoGastos {
    const char* Nome;
    int Janela; // 370, 375 or 385
    TInclusao Inclusao;
    bool Desativados;
    // A vehicle's number for windows 370 and 375, but a supplier's number for 385, whose lookup
    // lists suppliers. -1 leaves the lookup without a choice.
    int32_t Escolhido;
    // nullptr marks the year statement, which gets 2024 typed in its year field in place of two
    // dates.
    const char* Inicio;
    const char* Fim;
    std::vector<std::string> Linhas; // empty: "Não houve gastos no período informado."
};

// Each case runs Validacao and compares the rows of ClientDS1 in printing order. The values are
// fuellings, oil changes and other expenses, then their sum: 300.30 + 50.05 + 10.01 = 360.36 for
// CAMINHAO A in March. The vehicle statements keep a listed vehicle without costs as a row of
// zeros, while the supplier statement has rows only where a sum arrived, which is why only a 385
// case can end without rows here.
TEST_F(StatementsTest, TheStatementsSumTheirPeriodForTheChoicesMade) {
    Frota();
    // The 385 rows follow the supplier's name first and the vehicle's name within it, so CARRO B
    // can stand before CAMINHAO A, and one vehicle prints once for each supplier it has costs
    // with.
    const std::vector<TCasoGastos> Casos{
        {"370 Tudo: both ends of March, not the days next to them; a vehicle without costs with zeros",
         370,
         TRelatorioFrota::Tudo,
         false,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"CAMINHAO A|300.30|50.05|10.01|360.36", "SEM GASTOS D|0.00|0.00|0.00|0.00",
          "TRATOR C|400.40|60.06|20.02|480.48"}},
        {"370 Somente os veículos",
         370,
         TRelatorioFrota::SomenteVeiculos,
         false,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"CAMINHAO A|300.30|50.05|10.01|360.36", "SEM GASTOS D|0.00|0.00|0.00|0.00"}},
        {"370 Somente os equipamentos",
         370,
         TRelatorioFrota::SomenteEquipamentos,
         false,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"TRATOR C|400.40|60.06|20.02|480.48"}},
        {"370 ticked: the deactivated vehicle too",
         370,
         TRelatorioFrota::Tudo,
         true,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"CAMINHAO A|300.30|50.05|10.01|360.36", "CARRO B|300.30|0.00|0.00|300.30",
          "SEM GASTOS D|0.00|0.00|0.00|0.00", "TRATOR C|400.40|60.06|20.02|480.48"}},
        {"370 a chosen deactivated vehicle overrides kind and box",
         370,
         TRelatorioFrota::SomenteEquipamentos,
         false,
         2,
         "01/03/2024",
         "31/03/2024",
         {"CARRO B|300.30|0.00|0.00|300.30"}},
        {"370 one day, the first of March",
         370,
         TRelatorioFrota::SomenteVeiculos,
         false,
         1,
         "01/03/2024",
         "01/03/2024",
         {"CAMINHAO A|100.10|0.00|0.00|100.10"}},
        {"375 2024: 01/01 and 31/12 count, 31/12/2023 and 01/01/2025 do not",
         375,
         TRelatorioFrota::SomenteVeiculos,
         false,
         -1,
         nullptr,
         nullptr,
         {"CAMINHAO A|3315.30|50.05|10.01|3375.36", "SEM GASTOS D|0.00|0.00|0.00|0.00"}},
        {"385 Tudo: one group per supplier in name order, the one without costs absent",
         385,
         TRelatorioFrota::Tudo,
         false,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"TRATOR C|400.40|0.00|0.00|400.40", "CAMINHAO A|300.30|0.00|0.00|300.30",
          "CAMINHAO A|0.00|50.05|10.01|60.06", "TRATOR C|0.00|60.06|20.02|80.08"}},
        {"385 ticked and only vehicles",
         385,
         TRelatorioFrota::SomenteVeiculos,
         true,
         -1,
         "01/03/2024",
         "31/03/2024",
         {"CARRO B|300.30|0.00|0.00|300.30", "CAMINHAO A|300.30|0.00|0.00|300.30",
          "CAMINHAO A|0.00|50.05|10.01|60.06"}},
        {"385 a chosen supplier",
         385,
         TRelatorioFrota::Tudo,
         false,
         4,
         "01/03/2024",
         "31/03/2024",
         {"CAMINHAO A|0.00|50.05|10.01|60.06", "TRATOR C|0.00|60.06|20.02|80.08"}},
        {"385 a period without costs", 385, TRelatorioFrota::Tudo, true, -1, "01/01/2020", "31/01/2020", {}},
    };
    for (const TCasoGastos& c : Casos) {
        SCOPED_TRACE(c.Nome);
        // The recorder is shared by all the cases, and the case without costs expects exactly one
        // message.
        Recorder.Messages.clear();
        std::unique_ptr<TRelatorioFrota> Form;
        if (c.Janela == 370) Form = Abre<TForm370>();
        if (c.Janela == 375) Form = Abre<TForm375>();
        if (c.Janela == 385) Form = Abre<TForm385>();
        if (c.Inicio) {
            Form->Controls[TRelatorioFrota::frData1].SetText(QString::fromLatin1(c.Inicio));
            Form->Controls[TRelatorioFrota::frData2].SetText(QString::fromLatin1(c.Fim));
        } else {
            Form->Controls[TForm375::frAno].SetText(QStringLiteral("2024"));
        }
        Form->Inclusao = c.Inclusao;
        Form->IncluirDesativados = c.Desativados;
        if (c.Escolhido > 0) Form->Lookup.Escolhe(c.Escolhido);
        const bool Valida = Form->Validacao();
        // The hourglass has to be gone whether the input gave rows or not, so this stands before
        // the two outcomes part.
        EXPECT_FALSE(Janela.Cursor);
        if (c.Linhas.empty()) {
            EXPECT_FALSE(Valida);
            EXPECT_EQ(Recorder.Texts(),
                      (std::vector<QString>{QStringLiteral("Não houve gastos no período informado.")}));
            // After the message the focus is on the print button.
            EXPECT_EQ(Form->Controls.FocusedName(), TForm960::BotaoVisualiza);
            continue;
        }
        // The rows are compared only after an accepted run; otherwise the loop would go on to read
        // a data set that was not completed.
        ASSERT_TRUE(Valida);
        EXPECT_EQ(Linhas(Form->ClientDS1, {"T04_Veiculo", "qAbastec", "qTrocaOleo", "qOutrasDesp", "qTotal"}),
                  c.Linhas);
    }
}

// The supplier statement's rows and page: the two suppliers alike in their
// first 30 characters stay two groups in name order although their sums
// arrive in vehicle order; the supplier of two vehicles prints one group of
// two lines with subtotals of oil changes, other expenses and total only.
TEST_F(StatementsTest, TheSupplierStatementPrintsOneGroupPerSupplier) {
    Frota();
    auto Form = Abre<TForm385>();
    Form->Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("01/03/2024"));
    Form->Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("31/03/2024"));
    ASSERT_TRUE(Form->Validacao());
    // Supplier 3 comes before supplier 2 because FILIAL1 sorts before FILIAL2: the name decides,
    // not the number.
    EXPECT_EQ(Linhas(Form->ClientDS1, {"T10_Fornecedor", "T10_NumFornec", "T04_NumVeiculo"}),
              (std::vector<std::string>{std::string(FornecedorParecido01) + "|3|3",
                                        std::string(FornecedorParecido02) + "|2|1", "OFICINA MECANICA|4|1",
                                        "OFICINA MECANICA|4|3"}));
    Form->BotaoVisualizaClick();
    ASSERT_EQ(Janela.Paginas.Pages.size(), 1u);
    const std::string Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
    // PageTexts puts the page's texts in one string, so an expected piece can run across several
    // printed lines. After a group's rows come its subtotals without the fuellings: for OFICINA
    // MECANICA 50,05 + 60,06 = 110,11 oil changes, 10,01 + 20,02 = 30,03 other expenses and 140,14
    // in all. The general total does have the fuellings: 300,30 + 400,40 = 700,70.
    for (const char* Esperado : {
             "Demonstrativo dos gastos por fornecedor no período de 01/03/2024 a 31/03/2024",
             "AUTO POSTO SERVICOS PARAISO LTDA FILIAL1 Veículo / Equipamento           Abastecimento   Troca "
             "Óleo   "
             "Outras Desp.         Total ------------------------------  ------------- ------------  "
             "------------- "
             "------------- TRATOR C 400,40 0,00 0,00 400,40 0,00 0,00 400,40 AUTO POSTO SERVICOS PARAISO "
             "LTDA "
             "FILIAL2",
             "CAMINHAO A 300,30 0,00 0,00 300,30 0,00 0,00 300,30 OFICINA MECANICA",
             "CAMINHAO A 0,00 50,05 10,01 60,06 TRATOR C 0,00 60,06 20,02 80,08 110,11 30,03 140,14",
             "Total Geral: 700,70 110,11 30,03 840,84",
         })
        EXPECT_NE(Texto.find(Esperado), std::string::npos) << Esperado << "\n" << Texto;
    EXPECT_EQ(
        Janela.Paginas.Title,
        QStringLiteral("Demonstrativo dos gastos por fornecedor no período de 01/03/2024 a 31/03/2024"));
}

// The period and year statements' windows: captions, defaults on the
// program's clock, titles and the page with its heading and summary.
TEST_F(StatementsTest, ThePeriodAndYearStatementsStartAndPrintAsTheySay) {
    Frota();
    auto Periodo = Abre<TForm370>();
    EXPECT_EQ(Periodo->Controls[TForm960::Form960].Caption(),
              QStringLiteral("Demonstrativo dos Gastos - Por Período"));
    // The default period opens 90 days before its last day: 07/10/2022 to 05/01/2023.
    EXPECT_EQ(Periodo->Controls[TRelatorioFrota::frData1].Text(), QStringLiteral("07/10/2022"));
    EXPECT_EQ(Periodo->Controls[TRelatorioFrota::frData2].Text(), QStringLiteral("05/01/2023"));
    EXPECT_EQ(Periodo->Inclusao, TRelatorioFrota::Tudo);
    EXPECT_EQ(Periodo->Controls[TRelatorioFrota::CheckBox1].Caption(),
              QStringLiteral("Incluir os desativados"));
    // The lookup lists vehicles and equipment, deactivated ones too, never deleted ones.
    std::vector<std::string> Nomes;
    for (const auto& Item : Periodo->Lookup.Combo.Items())
        Nomes.push_back(Item.Text);
    // CARRO B is deactivated and still offered, because a chosen vehicle overrides the box, as the
    // 370 case with vehicle 2 shows.
    EXPECT_EQ(Nomes, (std::vector<std::string>{"CAMINHAO A", "CARRO B", "SEM GASTOS D", "TRATOR C"}));
    Periodo->Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("01/03/2024"));
    Periodo->Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("31/03/2024"));
    // The click is enough by itself: it checks the input, reads the rows and prints, with no call
    // of Validacao before it.
    Periodo->BotaoVisualizaClick();
    ASSERT_EQ(Janela.Paginas.Pages.size(), 1u);
    std::string Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
    for (const char* Esperado :
         {"Demonstrativo dos gastos no período de 01/03/2024 a 31/03/2024",
          "Veículo / Equipamento           Abastecimento   Troca Óleo   Outras Desp.         Total",
          "CAMINHAO A 300,30 50,05 10,01 360,36 SEM GASTOS D 0,00 0,00 0,00 0,00 TRATOR C 400,40 60,06 20,02 "
          "480,48",
          "Total Geral: 700,70 110,11 30,03 840,84"})
        EXPECT_NE(Texto.find(Esperado), std::string::npos) << Esperado << "\n" << Texto;

    auto Ano = Abre<TForm375>();
    EXPECT_EQ(Ano->Controls[TForm375::frAno].Text(), QStringLiteral("2023"));
    Ano->Controls[TForm375::frAno].SetText(QStringLiteral("2024"));
    Ano->BotaoVisualizaClick();
    // The second print replaced the pages of the period statement, so index 0 is now the year's
    // page. Its heading writes "Veículo/Equipamento" without spaces, and the amounts carry a point
    // for thousands: 3315.30 prints as 3.315,30.
    Texto = velqor::PageTexts(Janela.Paginas.Pages[0]);
    for (const char* Esperado :
         {"Demonstrativo dos gastos do ano de 2024",
          "Veículo/Equipamento             Abastecimento   Troca Óleo   Outras Desp.         "
          "Total",
          "CAMINHAO A 3.315,30 50,05 10,01 3.375,36"})
        EXPECT_NE(Texto.find(Esperado), std::string::npos) << Esperado << "\n" << Texto;
}

} // namespace
} // namespace quelmaro::testing
