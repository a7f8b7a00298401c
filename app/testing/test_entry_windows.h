#pragma once
// Test support for the entry windows: the installed folder with a small
// fleet (two active vehicles, a deactivated one, an equipment), a fuel, an
// expense type and a second supplier; a data module whose clock the test
// sets; typing an entry's row and saving it.

#include "app/entries/entry_windows.h"
#include "app/entries/fuelling_windows.h"
#include "app/testing/test_record_windows.h"
#include "platform/ui/db_date_edit.h"

#include <QDate>

namespace quelmaro::testing {

// The fuellings of the period reports' example, typed into TForm200 on
// DM's folder for Veiculo with fuel 1 and supplier Fornecedor: 01/02/2023
// at 10000 km, 40 l, R$ 210,50 and 15/02/2023 at 10500 km, 42 l, R$
// 220,25. Answers the messages the window showed.
inline std::vector<QString> EntraExemploAbastecimentos(TDM& DM, velqor::TMessageRecorder& Recorder,
                                                       int32_t Veiculo, int32_t Fornecedor) {
    const size_t Antes = Recorder.Messages.size();
    TForm200 Janela(DM);
    Janela.FormCreate();
    Janela.FormActivate();
    const struct {
        const char* Data;
        int32_t Km;
        double Litros;
        double Valor;
    } Abastecimentos[] = {{"01/02/2023", 10000, 40, 210.5}, {"15/02/2023", 10500, 42, 220.25}};
    for (const auto& A : Abastecimentos) {
        velqor::TClientDataSet& Linha = Janela.ClientDS1();
        Linha.FieldByName("T07_NumVeiculo")->SetAsInteger(Veiculo);
        Linha.FieldByName("T07_NumCombust")->SetAsInteger(1);
        Linha.FieldByName("T07_NumFornec")->SetAsInteger(Fornecedor);
        Linha.FieldByName("T07_KM")->SetAsInteger(A.Km);
        Linha.FieldByName("T07_Litros")->SetAsFloat(A.Litros);
        Linha.FieldByName("T07_Valor")->SetAsFloat(A.Valor);
        Janela.Controls["T07_DATA"].SetText(QString::fromLatin1(A.Data));
        Janela.BotaoOKClick();
    }
    std::vector<QString> Result;
    for (size_t Index = Antes; Index < Recorder.Messages.size(); ++Index)
        Result.push_back(Recorder.Messages[Index].Message);
    return Result;
}

class EntryWindowsTest : public RecordWindowsTest {
  protected:
    // The keys of the fleet's rows.
    static constexpr int32_t Carro = 1;
    static constexpr int32_t Caminhao = 2;
    static constexpr int32_t Velho = 3;
    static constexpr int32_t Trator = 4;
    static constexpr int32_t Posto = 2;

    void SetUp() override {
        RecordWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        DM.reset();
        TDMServices Servicos = ServicesOn(folder.Path());
        Servicos.Now = [this] { return QDateTime(Hoje, QTime(9, 30)); };
        DM = std::make_unique<TDM>(std::move(Servicos));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
        for (const char* Texto : {
                 "INSERT INTO T04_VEIC (T04_Veiculo) VALUES ('AB CARRO')",
                 "INSERT INTO T04_VEIC (T04_Veiculo) VALUES ('CD CAMINHAO')",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Desativado) VALUES ('AB VELHO', TRUE)",
                 "INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro) VALUES ('AB TRATOR', TRUE)",
                 "INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')",
                 "INSERT INTO T06_DESP (T06_Descricao) VALUES ('PNEU')",
                 "INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('POSTO')",
             })
            Sql(QString::fromUtf8(Texto));
    }

    static velqor::TDateTime Data(int Ano, int Mes, int Dia) {
        velqor::TDateTime Result = 0;
        velqor::TryEncodeDate(Ano, Mes, Dia, Result);
        return Result;
    }

    // Types the row of an entry of any table: Valores maps field names to
    // values; the date goes through its control's text as the user types it.
    static void Preenche(TJanelaRegistro& Janela,
                         std::initializer_list<std::pair<const char*, velqor::Variant>> Valores) {
        velqor::TClientDataSet& Linha = Janela.ClientDS1();
        if (Linha.State() == velqor::TDataSetState::dsBrowse) Linha.Edit();
        for (const auto& [Campo, Valor] : Valores)
            Linha.FieldByName(Campo)->SetValue(Valor);
    }

    // Types the date's text into its control.
    static void DigitaData(TJanelaRegistro& Janela, const char* Controle, const QString& Texto) {
        Janela.Controls[QString::fromLatin1(Controle)].SetText(Texto);
    }

    // Presses OK and answers the messages it showed.
    template <class TJanela> std::vector<QString> OK(TJanela& Janela) {
        Recorder.Messages.clear();
        Janela.BotaoOKClick();
        return Recorder.Texts();
    }

    // The period of a list window.
    static void Periodo(TJanelaRegistro& Janela, const QString& De, const QString& Ate) {
        Janela.Controls["frData1"].SetText(De);
        Janela.Controls["frData2"].SetText(Ate);
    }

    QDate Hoje = QDate(2023, 3, 25);
};

} // namespace quelmaro::testing
