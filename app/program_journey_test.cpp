// The program's data kept through a working session, through the logic
// classes on one installed folder and the real engine: the login turned on
// and user 1 logged in; a fuel type, a supplier and a vehicle registered;
// fuellings kept; the day's backup; a fuelling deleted and brought back by
// the restore; a fresh start that upgrades and reindexes, every index
// verified.

#include "app/backup_window.h"
#include "app/fuel_type_windows.h"
#include "app/login_window.h"
#include "app/main_window_maintenance.h"
#include "app/reindex_window.h"
#include "app/restore_window.h"
#include "app/supplier_windows.h"
#include "app/test_record_windows.h"
#include "app/vehicle_windows.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// The steps of the test share the inherited Recorder, DM and folder, so each one starts from what
// the step before it left on disk.
class ProgramJourneyTest : public RecordWindowsTest {
  protected:
    // Saves the insert window's row and answers the message it showed.
    template <class TJanela> QString Grava(const std::vector<std::pair<const char*, QString>>& Campos) {
        // Emptied first, so that the text returned comes from this window and not from an earlier
        // save that showed the same success message.
        Recorder.Messages.clear();
        auto Janela = Abre<TJanela>();
        for (const auto& [Campo, Valor] : Campos)
            Digita(*Janela, Campo, Valor);
        Janela->BotaoOKClick();
        // A window that showed nothing gives an empty string, which fails the comparison with the
        // success text just as an error message does.
        return Recorder.Texts().empty() ? QString() : Recorder.Texts().back();
    }
    // Rows with a deletion date are left out and the rest are ordered by key, so two calls can be
    // compared as whole vectors.
    std::vector<QString> Abastecimentos() {
        return LinhasPorChave(
            "Select T07_NumAbastec, T07_Data, T07_Km From T07_ABAS Where T07_Exclusao is Null "
            "Order By T07_NumAbastec");
    }
};

TEST_F(ProgramJourneyTest, LoginRegistersBackupRestoreAndReindexKeepTheData) {
    Sql("Update T03_CONF Set T03_PedeSenha = True");
    ASSERT_TRUE(DM->Dados().LeConfiguracao().PedeSenha);
    int Falhas = 0;
    TForm070 Login(*DM, Falhas);
    Login.Controls["frUsuario"].SetText("ADMIN");
    Login.Controls["frSenha"].SetText("ADMIN");
    Login.BotaoOKClick();
    ASSERT_TRUE(Login.Validado());
    EXPECT_EQ(DM->vNumUsuario, 1);
    EXPECT_EQ(DM->vLogado, "S");

    const QString Sucesso = "Inclusão efetuada com sucesso.";
    EXPECT_EQ(Grava<TForm100>({{"T05_Combustivel", "GASOLINA"}}), Sucesso);
    EXPECT_EQ(Grava<TForm130>({{"T10_Fornecedor", "POSTO CENTRAL"}, {"T10_CNPJ", "11.222.333/0001-81"}}),
              Sucesso);
    EXPECT_EQ(Grava<TForm120>({{"T04_Veiculo", "GOL ABC1234"}}), Sucesso);
    // The fuellings below write these keys as literals (vehicle 1, fuel 1, supplier 2). Another
    // number stops the test here instead of letting them point to other rows.
    ASSERT_EQ(Linhas("Select T05_NumCombust From T05_COMB Where T05_Combustivel = 'GASOLINA'"),
              std::vector<QString>{"1"});
    ASSERT_EQ(Linhas("Select T10_NumFornec From T10_FORN Where T10_Fornecedor = 'POSTO CENTRAL'"),
              std::vector<QString>{"2"});
    ASSERT_EQ(Linhas("Select T04_NumVeiculo From T04_VEIC Where T04_Veiculo = 'GOL ABC1234'"),
              std::vector<QString>{"1"});
    // Each string fills two columns, T07_Data and T07_Km. The later date with 10500 km goes in
    // first, so the order of entry runs against the order of dates.
    for (const char* Linha : {"'2023-02-15', 10500", "'2023-02-01', 10000"})
        Sql(QString("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
                    "T07_Litros, T07_Valor) Values (1, 1, 2, %1, 40, 250)")
                .arg(Linha));
    const std::vector<QString> Guardados = Abastecimentos();
    // Without this check, two empty lists would compare equal later and the test would prove
    // nothing.
    ASSERT_EQ(Guardados.size(), 2u);

    Recorder.Messages.clear();
    {
        TForm015 Backup(*DM);
        // The name built from 5 January 2023 has to be the one the restore picks below,
        // z3OV-2023-01-05.bkp.
        Backup.Controls["frDestino2"].SetText(NomeBackupDoDia(QDate(2023, 1, 5)));
        Backup.BotaoOKClick();
    }
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Backup realizado com sucesso."});

    // The row stays in the table but now has a deletion date, so the list falls from two rows to
    // one. The restore must bring the null back.
    Sql("Update T07_ABAS Set T07_Exclusao = '2023-01-05' Where T07_Km = 10500");
    EXPECT_EQ(Abastecimentos().size(), 1u);

    Recorder.Messages.clear();
    {
        TForm016 Restore(*DM, TabelasRestauradas());
        Restore.ArquivoClick("z3OV-2023-01-05.bkp");
        Restore.BotaoOKClick();
        EXPECT_TRUE(Restore.Encerrado());
        Restore.FormClose();
    }
    EXPECT_EQ(Abastecimentos(), Guardados);

    // The program started again on the folder: upgrade, then the reindex.
    DM.reset();
    // The old module is destroyed first. Assignment alone would build the new one while the old
    // one still lived, with both on the same folder.
    DM = std::make_unique<TDM>(ServicesOn(folder.Path()));
    DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    Recorder.Messages.clear();
    {
        TForm040 Reordena(*DM);
        // Called before the OK click, so that the reindex works on tables that already have their
        // new fields.
        Reordena.NovosCamposNasTabelas();
        Reordena.BotaoOKClick();
        for (int Indice = 0; Indice < TForm040::NumeroTabelas; ++Indice)
            EXPECT_EQ(Reordena.Controls[TForm040::Status(Indice)].Caption(), "OK") << Indice;
        // Counted from zero, position 6 is T07_ABAS in the list of names below, and the expected 2
        // is the number of fuellings kept.
        EXPECT_EQ(Reordena.Controls[TForm040::Registros(6)].Text(), "2");
    }
    EXPECT_TRUE(Recorder.Messages.empty());
    for (const char* Nome : {"T01_USUA", "T02_ACES", "T03_CONF", "T04_VEIC", "T05_COMB", "T06_DESP",
                             "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"}) {
        velqor::TVELQORTable Tabela;
        // The table object lives for one turn of the loop and is gone before Abastecimentos
        // queries T07_ABAS again.
        Tabela.SetSessionName(DM->Session1->SessionName());
        Tabela.SetDatabaseName("Database1");
        Tabela.SetTableName(Nome);
        Tabela.SetExclusive(true);
        EXPECT_TRUE(Tabela.VerifyTable()) << Nome;
    }
    EXPECT_EQ(Abastecimentos(), Guardados);
}

} // namespace
} // namespace quelmaro::testing
