// The program's data kept through a working session, through the windows'
// logic on one installed folder and the real engine, its clock on
// 25/02/2023: the login turned on in the user window and user 1 logged in;
// a fuel type, a supplier and a vehicle registered through their insert
// windows; fuellings typed into the insert window, the order of readings
// checked against earlier dates only; the browse window's list newest
// first; the manual backup; a fuelling deleted through the delete window
// and brought back by the restore; a fresh start that logs in again,
// upgrades and reindexes, every index verified.

#include "app/entries/fuelling_windows.h"
#include "app/main_window/main_window_maintenance.h"
#include "app/maintenance/backup_window.h"
#include "app/maintenance/reindex_window.h"
#include "app/maintenance/restore_window.h"
#include "app/registers/fuel_type_windows.h"
#include "app/registers/supplier_windows.h"
#include "app/registers/vehicle_windows.h"
#include "app/testing/test_record_windows.h"
#include "app/users/login_window.h"
#include "app/users/user_windows.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quelmaro::testing {
namespace {

const QString Sucesso = QStringLiteral("Inclusão efetuada com sucesso.");

class ProgramJourneyTest : public RecordWindowsTest {
  protected:
    void SetUp() override {
        RecordWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        Inicia();
    }

    // The program started on the folder: a data module with the test's
    // clock, its database in the program's folder.
    void Inicia() {
        DM.reset();
        TDMServices Servicos = ServicesOn(folder.Path());
        Servicos.Now = [this] { return Agora; };
        Servicos.Terminate = [this] { ++Encerramentos; };
        DM = std::make_unique<TDM>(std::move(Servicos));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    }

    // Logs in through the login window; answers whether it let the user in.
    bool Entra(const QString& Usuario, const QString& Senha) {
        int Falhas = 0;
        TForm070 Login(*DM, Falhas);
        Login.Controls["frUsuario"].SetText(Usuario);
        Login.Controls["frSenha"].SetText(Senha);
        Login.BotaoOKClick();
        return Login.Validado();
    }

    // Saves the insert window's row and answers the message it showed.
    template <class TJanela> QString Grava(const std::vector<std::pair<const char*, QString>>& Campos) {
        Recorder.Messages.clear();
        auto Janela = Abre<TJanela>();
        for (const auto& [Campo, Valor] : Campos)
            Digita(*Janela, Campo, Valor);
        Janela->BotaoOKClick();
        return Recorder.Texts().empty() ? QString() : Recorder.Texts().back();
    }

    // Picks the row listed as Texto in the window's lookup combo, as the
    // user does in its list.
    static void Escolhe(TJanelaRegistro& Janela, const char* Controle, const QString& Texto) {
        velqor::TDBLookupCombo* Combo = Janela.Lookup(QString::fromLatin1(Controle));
        ASSERT_TRUE(Combo) << Controle;
        for (const velqor::TDBLookupCombo::TItem& Item : Combo->Items())
            if (velqor::TextFromAnsi(Item.Text) == Texto) {
                Combo->SetKeyValue(Item.Key);
                return;
            }
        ADD_FAILURE() << Controle << " lists no " << Texto.toStdString();
    }

    // Types a whole fuelling of the registered vehicle into the insert
    // window and presses OK; answers the messages it showed.
    std::vector<QString> Abastece(TForm200& Janela, const QString& Data, const QString& Km) {
        Escolhe(Janela, "T04_NUMVEICULO", "GOL ABC1234");
        Escolhe(Janela, "T05_NUMCOMBUST", "GASOLINA");
        Escolhe(Janela, "T10_NUMFORNEC", "POSTO CENTRAL");
        Janela.Controls["T07_DATA"].SetText(Data);
        Digita(Janela, "T07_KM", Km);
        Digita(Janela, "T07_LITROS", "40");
        Digita(Janela, "T07_VALOR", "250,00");
        Recorder.Messages.clear();
        Janela.BotaoOKClick();
        return Recorder.Texts();
    }

    // A list window's rows of February 2023, as its grid shows them.
    template <class TJanela> std::unique_ptr<TJanela> AbreFevereiro() {
        auto Janela = Abre<TJanela>();
        Janela->Controls["frData1"].SetText("01/02/2023");
        Janela->Controls["frData2"].SetText("28/02/2023");
        Janela->BotaoFiltrarClick();
        return Janela;
    }

    std::vector<QString> Abastecimentos() {
        return LinhasPorChave(
            "Select T07_NumAbastec, T07_Data, T07_Km, T07_Litros, T07_Valor From T07_ABAS Where T07_Exclusao "
            "is Null Order By T07_NumAbastec");
    }

    QDateTime Agora{QDate(2023, 2, 25), QTime(10, 20, 30)};
    int Encerramentos = 0;
};

TEST_F(ProgramJourneyTest, LoginRegistersEntriesBackupRestoreAndReindexKeepTheData) {
    // The login turned on in the user window, then user 1 logs in.
    {
        auto Usuarios = Abre<TForm060>();
        Usuarios->CheckBox1Click(true);
    }
    ASSERT_TRUE(DM->Dados().LeConfiguracao().PedeSenha);
    ASSERT_TRUE(Entra("ADMIN", "ADMIN"));
    EXPECT_EQ(DM->Sessao().NumUsuario(), 1);
    EXPECT_TRUE(DM->Sessao().Logado());

    EXPECT_EQ(Grava<TForm100>({{"T05_Combustivel", "GASOLINA"}}), Sucesso);
    EXPECT_EQ(Grava<TForm130>({{"T10_Fornecedor", "POSTO CENTRAL"}, {"T10_CNPJ", "11.222.333/0001-81"}}),
              Sucesso);
    EXPECT_EQ(Grava<TForm120>({{"T04_Veiculo", "GOL ABC1234"}}), Sucesso);
    ASSERT_EQ(Linhas("Select T05_NumCombust From T05_COMB Where T05_Combustivel = 'GASOLINA'"),
              std::vector<QString>{"1"});
    ASSERT_EQ(Linhas("Select T10_NumFornec From T10_FORN Where T10_Fornecedor = 'POSTO CENTRAL'"),
              std::vector<QString>{"2"});
    ASSERT_EQ(Linhas("Select T04_NumVeiculo From T04_VEIC Where T04_Veiculo = 'GOL ABC1234'"),
              std::vector<QString>{"1"});

    // Only fuellings on or before the date typed are compared: the one of
    // 01/02 goes in below the reading of 15/02, the one of 20/02 does not.
    {
        auto Inclusao = Abre<TForm200>();
        EXPECT_EQ(Abastece(*Inclusao, "15/02/2023", "10500"), std::vector<QString>{Sucesso});
        EXPECT_EQ(Abastece(*Inclusao, "01/02/2023", "10000"), std::vector<QString>{Sucesso});
        EXPECT_EQ(
            Abastece(*Inclusao, "20/02/2023", "10400"),
            std::vector<QString>{"Este veículo já foi abastecido com km igual ou superior a informada.\rA "
                                 "gravação dos dados não pode ser efetuada."});
        EXPECT_EQ(Inclusao->Controls.FocusedName(), "T07_KM");
        EXPECT_EQ(Abastecimentos().size(), 2u);
    }
    const std::vector<QString> Guardados = Abastecimentos();
    ASSERT_EQ(Guardados, (std::vector<QString>{"15/02/2023|10500|40|250", "01/02/2023|10000|40|250"}));

    // The browse window lists them newest first.
    {
        auto Consulta = AbreFevereiro<TForm206>();
        EXPECT_EQ(Coluna(*Consulta, "T07_DATA"), (std::vector<QString>{"15/02/2023", "01/02/2023"}));
        EXPECT_EQ(Coluna(*Consulta, "T07_KM"), (std::vector<QString>{"10500", "10000"}));
    }

    // The manual backup of the day, placed in "Backup".
    const QString Arquivo = NomeBackupDoDia(Agora.date());
    ASSERT_EQ(Arquivo, "z3OV-2023-02-25.bkp");
    Recorder.Messages.clear();
    {
        TForm015 Backup(*DM);
        Backup.Controls["frDestino2"].SetText(Arquivo);
        Backup.BotaoOKClick();
    }
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Backup realizado com sucesso."});
    EXPECT_TRUE(std::filesystem::exists(folder / ("Backup/" + Arquivo.toStdString())));

    // The fuelling of 15/02, first in the list, deleted.
    {
        auto Exclusao = AbreFevereiro<TForm204>();
        ASSERT_EQ(Coluna(*Exclusao, "T07_KM"), (std::vector<QString>{"10500", "10000"}));
        Exclusao->ClientDS1().First();
        Recorder.Messages.clear();
        Recorder.Script({velqor::mrYes});
        Exclusao->BotaoExcluiClick();
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma a exclusão ?"});
        EXPECT_EQ(Coluna(*Exclusao, "T07_KM"), std::vector<QString>{"10000"});
    }
    EXPECT_EQ(Abastecimentos(), std::vector<QString>{Guardados[1]});

    // The restore picks the day's file from its list, brings the row back
    // and ends the program.
    Recorder.Messages.clear();
    {
        TForm016 Restore(*DM, TabelasRestauradas());
        ASSERT_EQ(Restore.Arquivos(), QStringList{Arquivo});
        Restore.ArquivoClick(Arquivo);
        Restore.BotaoOKClick();
        EXPECT_TRUE(Restore.Encerrado());
        Restore.FormClose();
    }
    EXPECT_EQ(
        Recorder.Texts(),
        (std::vector<QString>{"O backup dos dados foi restaurado com sucesso.",
                              "A execução será encerrada e será necessário acessar novamente o programa."}));
    EXPECT_EQ(Encerramentos, 1);
    EXPECT_EQ(Abastecimentos(), Guardados);

    // The program started again: the restored settings ask for the login,
    // then the upgrade and the reindex.
    Inicia();
    ASSERT_TRUE(DM->Dados().LeConfiguracao().PedeSenha);
    ASSERT_TRUE(Entra("ADMIN", "ADMIN"));
    Recorder.Messages.clear();
    {
        TForm040 Reordena(*DM);
        Reordena.NovosCamposNasTabelas();
        Reordena.BotaoOKClick();
        for (int Indice = 0; Indice < TForm040::NumeroTabelas; ++Indice)
            EXPECT_EQ(Reordena.Controls[TForm040::Status(Indice)].Caption(), "OK") << Indice;
        for (const auto& [Indice, Registros] : {std::pair{3, "1"}, std::pair{4, "1"}, std::pair{6, "2"}})
            EXPECT_EQ(Reordena.Controls[TForm040::Registros(Indice)].Text(), Registros) << Indice;
    }
    EXPECT_TRUE(Recorder.Messages.empty());
    for (const char* Nome : {"T01_USUA", "T02_ACES", "T03_CONF", "T04_VEIC", "T05_COMB", "T06_DESP",
                             "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"}) {
        velqor::TVELQORTable Tabela;
        Tabela.SetSessionName(DM->Session1->SessionName());
        Tabela.SetDatabaseName("Database1");
        Tabela.SetTableName(Nome);
        Tabela.SetExclusive(true);
        EXPECT_TRUE(Tabela.VerifyTable()) << Nome;
    }
    EXPECT_EQ(Abastecimentos(), Guardados);
    auto Consulta = AbreFevereiro<TForm206>();
    EXPECT_EQ(Coluna(*Consulta, "T07_KM"), (std::vector<QString>{"10500", "10000"}));
}

} // namespace
} // namespace quelmaro::testing
