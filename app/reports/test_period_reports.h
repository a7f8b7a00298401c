#pragma once
// Test support for the period reports: the data module on an installed
// program folder (clock on 5 January 2023), the report windows' data made
// from its components, a fake view, and helpers that add registers and
// entries with SQL and read a report's rows and pages.

#include "app/reports/period_report.h"
#include "app/reports/report_data_module.h"
#include "app/reports/test_report_window.h"
#include "app/testing/test_data_module.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/db_date_edit.h"

#include <memory>
#include <string>
#include <vector>

namespace quelmaro::testing {

inline velqor::TDateTime Dia(int Ano, int Mes, int DiaDoMes) {
    velqor::TDateTime Result = 0;
    velqor::TryEncodeDate(Ano, Mes, DiaDoMes, Result);
    return Result;
}

class PeriodReportTest : public DataModuleOnTablesTest {
  public:
    void SetUp() override {
        DataModuleOnTablesTest::SetUp();
        if (HasFatalFailure()) return;
        DM->vProgramaAberto = true;
        Dados = std::make_unique<TDadosRelatorio>(*DM->T03_Config, *DM->Query0, *DM->Query1);
        Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
        Sql("INSERT INTO T06_DESP (T06_Descricao) VALUES ('PEDAGIO')");
        Sql("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('POSTO DOIS')");
    }

    void Sql(const std::string& Texto) {
        RunSql(*DM->Database1, velqor::AnsiFromText(QString::fromStdString(Texto)));
    }

    // A vehicle (or equipment) added; answers its key.
    int Veiculo(const std::string& Nome, bool Horimetro = false, bool Desativado = false) {
        Sql("INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro, T04_Desativado) VALUES ('" + Nome + "', " +
            (Horimetro ? "TRUE" : "FALSE") + ", " + (Desativado ? "TRUE" : "FALSE") + ")");
        return ++FVeiculos;
    }

    // An entry of T07_ABAS ("Abastece"), T08_OUTR or T09_OLEO; Data as
    // 'yyyy-mm-dd'; a deleted one has its exclusion dated.
    struct TEntrada {
        int Veiculo;
        const char* Data;
        int Km;
        double Litros = 0;
        double Valor = 0;
        int Fornecedor = 1;
        const char* Obs = "";
        bool Excluida = false;
        int ProxTroca = 0;
    };
    void Abastece(const TEntrada& E) {
        Sql("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
            "T07_Litros, "
            "T07_Valor, T07_Obs, T07_Exclusao) VALUES (" +
            std::to_string(E.Veiculo) + ", 1, " + std::to_string(E.Fornecedor) + ", '" + E.Data + "', " +
            std::to_string(E.Km) + ", " + std::to_string(E.Litros) + ", " + std::to_string(E.Valor) + ", '" +
            E.Obs + "', " + (E.Excluida ? "'2023-03-01'" : "NULL") + ")");
    }
    void Despesa(const TEntrada& E) {
        Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
            "T08_Valor, "
            "T08_Obs, T08_Exclusao) VALUES (" +
            std::to_string(E.Veiculo) + ", 1, " + std::to_string(E.Fornecedor) + ", '" + E.Data + "', " +
            std::to_string(E.Km) + ", " + std::to_string(E.Valor) + ", '" + E.Obs + "', " +
            (E.Excluida ? "'2023-03-01'" : "NULL") + ")");
    }
    void TrocaOleo(const TEntrada& E) {
        Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_ProxTroca, "
            "T09_Valor, "
            "T09_Obs, T09_Exclusao) VALUES (" +
            std::to_string(E.Veiculo) + ", " + std::to_string(E.Fornecedor) + ", '" + E.Data + "', " +
            std::to_string(E.Km) + ", " + std::to_string(E.ProxTroca) + ", " + std::to_string(E.Valor) +
            ", '" + E.Obs + "', " + (E.Excluida ? "'2023-03-01'" : "NULL") + ")");
    }

    // A report window on the fake view, activated, its period set.
    template <class TForm>
    std::unique_ptr<TForm> Janela(velqor::TDateTime Data1 = Dia(2023, 2, 1),
                                  velqor::TDateTime Data2 = Dia(2023, 2, 28)) {
        auto Form = std::make_unique<TForm>(*DM, *Dados);
        Form->SetJanela(&View);
        Form->Activate();
        if (Data1) Form->Escolhas.SetData(TEscolhasRelatorio::frData1, Data1);
        if (Data2) Form->Escolhas.SetData(TEscolhasRelatorio::frData2, Data2);
        return Form;
    }

    // The values of Fields of every row of Rows, as text (dates as
    // dd/mm/yyyy), a row a vector.
    static std::vector<std::vector<std::string>> Linhas(velqor::TDataSet& Rows,
                                                        const std::vector<const char*>& Fields) {
        std::vector<std::vector<std::string>> Result;
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            std::vector<std::string> Linha;
            for (const char* Name : Fields) {
                velqor::TField* Field = Rows.FieldByName(Name);
                if (Field->DataType() == velqor::ftDate && !Field->IsNull())
                    Linha.push_back(velqor::DateEditText(Field->AsDateTime()).toStdString());
                else
                    Linha.push_back(Field->AsString());
            }
            Result.push_back(Linha);
        }
        Rows.First();
        return Result;
    }

    // The texts printed on Page, top to bottom, left to right.
    static std::vector<QString> Textos(const velqor::TReportPage& Page) {
        std::vector<QString> Result;
        for (const velqor::TPagePrimitive& P : Page.Primitives)
            if (P.Kind == velqor::TPrimitiveKind::Text) Result.push_back(P.Text);
        return Result;
    }
    static std::vector<QString> Textos(const velqor::TReportDocument& Document) {
        std::vector<QString> Result;
        for (const velqor::TReportPage& Page : Document.Pages)
            for (const QString& Text : Textos(Page))
                Result.push_back(Text);
        return Result;
    }

    std::unique_ptr<TDadosRelatorio> Dados;
    TJanelaRelatorioFalsa View;

  private:
    int FVeiculos = 0;
};

} // namespace quelmaro::testing
