#pragma once
// Test support for the statements and charts: the data module on an
// installed program folder (the clock on 5 January 2023) with the report
// windows' data on its settings table and queries, a report window's view
// as a fake, and a small fleet of costs around March 2024:
//
//   vehicles  1 "CAMINHAO A" (active), 2 "CARRO B" (deactivated),
//             3 "TRATOR C" (equipment), 4 "SEM GASTOS D" (no costs),
//             5 "VELHO E" (deleted, with deleted entries only)
//   suppliers 2 and 3 with names of 40 characters alike in their first 39
//             (2 "...FILIAL2", 3 "...FILIAL1"), 4 "OFICINA MECANICA"
//   fuellings of 1 on both ends of March (100,10 and 200,20, supplier 2),
//             the days next to them outside (1.000 and 2.000), a deleted one
//             (5.000), both ends of 2024 (7 and 8) and the days outside
//             2024 (70.000 and 80.000); of 2 (300,30, supplier 3) and 3
//             (400,40, supplier 3) in March
//   oil changes of 1 (50,05) and 3 (60,06) in March, supplier 4; other
//             expenses of 1 (10,01) and 3 (20,02) in March, supplier 4

#include "app/reports/report_data_module.h"
#include "app/reports/test_report_window.h"
#include "app/testing/test_data_module.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"

#include <memory>
#include <string>
#include <vector>

namespace quelmaro::testing {

inline const char* const FornecedorParecido02 = "AUTO POSTO SERVICOS PARAISO LTDA FILIAL2";
inline const char* const FornecedorParecido01 = "AUTO POSTO SERVICOS PARAISO LTDA FILIAL1";

class StatementsTest : public DataModuleOnTablesTest {
  protected:
    void SetUp() override {
        DataModuleOnTablesTest::SetUp();
        if (HasFatalFailure()) return;
        DM->vCabecalho = QStringLiteral("Quelmaro 3.3");
        DM->SubstituiConfiguracao(
            {.MarSup = 12, .Rodape = QStringLiteral("Transportes Ação Ltda."), .Relatorio = true});
        Dados = std::make_unique<TDadosRelatorio>(*DM->T03_Config, *DM->Query0, *DM->Query1);
    }

    void TearDown() override { Dados.reset(); }

    // Runs Sql (UTF-8) on the module's database.
    void Run(const std::string& Sql) {
        ASSERT_GE(RunSql(*DM->Database1, velqor::AnsiFromText(QString::fromStdString(Sql))), 0) << Sql;
    }

    void Frota() {
        for (const char* Sql : {
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) VALUES ('CAMINHAO A', "
                 "FALSE, "
                 "FALSE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) VALUES ('CARRO B', TRUE, "
                 "FALSE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) VALUES ('TRATOR C', "
                 "FALSE, TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) VALUES ('SEM GASTOS D', "
                 "FALSE, "
                 "FALSE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro, T04_Exclusao) VALUES "
                 "('VELHO E', FALSE, FALSE, '2023-06-01')",
             })
            Run(Sql);
        Run(std::string("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('") + FornecedorParecido02 + "')");
        Run(std::string("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('") + FornecedorParecido01 + "')");
        Run("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('OFICINA MECANICA')");
        const struct {
            int Veiculo, Fornecedor;
            const char* Data;
            const char* Valor;
            bool Excluido;
        } Abastecimentos[] = {
            {1, 2, "2024-03-01", "100.10", false}, {1, 2, "2024-03-31", "200.20", false},
            {1, 2, "2024-02-29", "1000", false},   {1, 2, "2024-04-01", "2000", false},
            {1, 2, "2024-03-15", "5000", true},    {1, 2, "2024-01-01", "7", false},
            {1, 2, "2024-12-31", "8", false},      {1, 2, "2023-12-31", "70000", false},
            {1, 2, "2025-01-01", "80000", false},  {2, 3, "2024-03-10", "300.30", false},
            {3, 3, "2024-03-10", "400.40", false}, {5, 2, "2024-03-10", "900", true},
        };
        int Km = 1000;
        for (const auto& a : Abastecimentos)
            Run("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
                "T07_Litros, T07_Valor, T07_Exclusao) VALUES (" +
                std::to_string(a.Veiculo) + ", 1, " + std::to_string(a.Fornecedor) + ", '" + a.Data + "', " +
                std::to_string(Km += 100) + ", 40, " + a.Valor + ", " +
                (a.Excluido ? "'2024-05-01'" : "NULL") + ")");
        for (const char* Sql : {
                 "INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_Valor) VALUES "
                 "(1, 4, "
                 "'2024-03-15', 5000, 50.05)",
                 "INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_Valor) VALUES "
                 "(3, 4, "
                 "'2024-03-16', 500, 60.06)",
                 "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
                 "T08_Valor) VALUES (1, 1, 4, '2024-03-20', 5100, 10.01)",
                 "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
                 "T08_Valor) VALUES (3, 1, 4, '2024-03-21', 510, 20.02)",
                 "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
                 "T08_Valor, T08_Exclusao) VALUES (5, 1, 4, '2024-03-21', 510, 99, '2024-05-01')",
             })
            Run(Sql);
    }

    // The form activated on the fake view (defaults set, lookup filled).
    template <class TForm> std::unique_ptr<TForm> Abre() {
        auto Form = std::make_unique<TForm>(*DM, *Dados);
        Form->SetJanela(&Janela);
        Form->Activate();
        return Form;
    }

    // The rows of Rows as "field=value" texts of Fields joined by "|".
    static std::vector<std::string> Linhas(velqor::TDataSet& Rows, const std::vector<const char*>& Fields) {
        std::vector<std::string> Result;
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            std::string Line;
            for (const char* Field : Fields) {
                velqor::TField* F = Rows.FieldByName(Field);
                std::string Value = F->AsString();
                if (F->DataType() == velqor::ftFloat || F->DataType() == velqor::ftBCD ||
                    F->DataType() == velqor::ftCurrency)
                    Value = QString::number(F->AsFloat(), 'f', 2).toStdString();
                Line += (Line.empty() ? "" : "|") + Value;
            }
            Result.push_back(Line);
        }
        return Result;
    }

    std::unique_ptr<TDadosRelatorio> Dados;
    TJanelaRelatorioFalsa Janela;
};

} // namespace quelmaro::testing
