// The restore window on installed tables and the real engine: a missing
// file, a restore that brings the ten tables back and ends the program, and
// a failed restore followed by a good one with the same tables.

#include "app/main_window/main_window_maintenance.h"
#include "app/maintenance/backup_window.h"
#include "app/maintenance/restore_window.h"
#include "app/testing/test_maintenance.h"

#include <gtest/gtest.h>

#include <map>

namespace quelmaro::testing {
namespace {

using velqor::TMessageType;

// Table names as SQL takes them, without the ".dat" ending of the names TabelasRestauradas gives.
const std::vector<std::string> DezTabelas = {"T01_USUA", "T02_ACES", "T03_CONF", "T04_VEIC", "T05_COMB",
                                             "T06_DESP", "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"};

// Works through the fixture's one data module, so the rows written here, the backup and the
// restore all meet in the same installed tables.
class RestoreTest : public MaintenanceTest {
  protected:
    // Two results are equal when the ten counts are equal. A changed value in an existing row goes
    // unnoticed, so the T03_CONF update needs a query of its own.
    std::map<std::string, int32_t> Contagens() {
        std::map<std::string, int32_t> Result;
        for (const std::string& Nome : DezTabelas)
            Result[Nome] = Linhas(Nome);
        return Result;
    }
    // The day's backup made through the backup window; its full name.
    std::string FazBackup() {
        TForm015 Backup(*DM);
        // The file name comes from Agora's date, while the returned path is a literal; the two
        // match only while the fixture's clock stands on 2023-01-25.
        Backup.Controls["frDestino2"].SetText(NomeBackupDoDia(Agora.date()));
        Backup.BotaoOKClick();
        // The tests compare Recorder.Texts() as a whole, so the backup's own messages must be gone
        // before the restore starts.
        Recorder.Messages.clear();
        return PastaBackup() + "/z3OV-2023-01-25.bkp";
    }
    // Rows in every table that the install left empty, and changes to two
    // of the others.
    void MudaTabelas() {
        // Each call adds one row to nine tables and leaves the row count of the tenth, T03_CONF,
        // as it was. A second call raises the nine counts again.
        Executa("Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (1, 'Sair', 'N')");
        Executa("Insert Into T05_COMB (T05_Combustivel, T05_Desativado) Values ('ETANOL', False)");
        Executa("Insert Into T06_DESP (T06_Descricao, T06_Desativado) Values ('PNEUS', False)");
        Executa("Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('GOL ABC1234', "
                "False, False)");
        Executa("Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Km, T07_Litros, "
                "T07_Valor) Values (1, 1, 1, 1000, 40, 200)");
        Executa("Insert Into T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Km, T08_Valor) "
                "Values (1, 1, 1, 1000, 90)");
        Executa("Insert Into T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Km, T09_ProxTroca, T09_Valor) "
                "Values (1, 1, 1000, 6000, 150)");
        Executa("Insert Into T01_USUA (T01_Usuario, T01_Senha) Values ('ANA', 'X')");
        Executa("Insert Into T10_FORN (T10_Fornecedor, T10_Desativado) Values ('POSTO', False)");
        Executa("Update T03_CONF Set T03_Rodape = 'mudado'");
    }
};

// No backup is made here, so the named file does not exist. A window that stays shows in three
// ways: OnFecha not called, Encerrado false and Terminados still 0.
TEST_F(RestoreTest, AMissingFileIsReportedAndTheWindowStays) {
    TForm016 Form(*DM, TabelasRestauradas());
    bool Fechou = false;
    Form.OnFecha = [&] { Fechou = true; };
    Form.Controls["frOrigem"].SetText(QString::fromStdString(PastaBackup() + "/z3OV-1999-01-01.bkp"));
    Form.BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(),
              std::vector<QString>{"Arquivo de origem do backup a ser restaurado não foi encontrado."});
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
    EXPECT_FALSE(Fechou);
    EXPECT_FALSE(Form.Encerrado());
    EXPECT_EQ(Terminados, 0);
}

TEST_F(RestoreTest, AGoodFileBringsTheTenTablesBackToTheBackupsRowsAndEndsTheProgram) {
    MudaTabelas();
    // Counted after the first changes and before the backup, so these are the counts the file
    // holds.
    const std::map<std::string, int32_t> NoBackup = Contagens();
    const std::string Arquivo = FazBackup();
    MudaTabelas();
    // Leaves one table with fewer rows than the backup and others with more, so the restore must
    // both bring back and remove rows. T07_ABAS goes from 1 row at the backup to 2, then 0, and
    // must end at 1.
    Executa("Delete From T07_ABAS");
    // Without a difference here the last comparison would pass even if nothing was restored.
    ASSERT_NE(Contagens(), NoBackup);

    TForm016 Form(*DM, TabelasRestauradas());
    EXPECT_EQ(Form.vListaTabelas().size(), 10u);
    EXPECT_EQ(Form.Arquivos(), QStringList{"z3OV-2023-01-25.bkp"});
    bool Fechou = false;
    Form.OnFecha = [&] { Fechou = true; };
    // As the file dialog may give it: quoted.
    Form.Controls["frOrigem"].SetText("\"" + QString::fromStdString(Arquivo) + "\"");
    // The quotes must be taken off the name, or the file would not be found.
    Form.BotaoOKClick();
    EXPECT_EQ(
        Recorder.Texts(),
        (std::vector<QString>{"O backup dos dados foi restaurado com sucesso.",
                              "A execução será encerrada e será necessário acessar novamente o programa."}));
    EXPECT_TRUE(Form.Encerrado());
    EXPECT_TRUE(Fechou);
    EXPECT_EQ(Terminados, 1);
    // No view exists to close the window, so the test makes the call itself; it reconnects the
    // database before the rows are counted.
    Form.FormClose();
    EXPECT_EQ(Contagens(), NoBackup);
    // The first MudaTabelas ran before the backup, so the backed-up settings row already holds
    // 'mudado'.
    EXPECT_EQ(RunSql(*DM->Database1, "Select * From T03_CONF Where T03_Rodape = 'mudado'"), 1);
}

TEST_F(RestoreTest, AFailedRestoreThenAnotherFileRestoresTheSameTenTables) {
    const std::map<std::string, int32_t> NoBackup = Contagens();
    const std::string Arquivo = FazBackup();
    MudaTabelas();
    // The file exists, so the missing-file check lets it through and the failure comes from the
    // restore itself, with a different message.
    Grava(PastaBackup() + "/estragado.bkp", std::string(2048, 'z'));

    TForm016 Form(*DM, TabelasRestauradas());
    Form.ArquivoClick("estragado.bkp");
    EXPECT_EQ(Form.Controls["frOrigem"].Text(), QString::fromStdString(PastaBackup() + "/estragado.bkp"));
    Form.BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Não foi possível restaurar o backup dos dados."});
    EXPECT_FALSE(Form.Encerrado());
    EXPECT_EQ(Terminados, 0);

    Recorder.Messages.clear();
    // The same form is used again on purpose: a failed attempt must not use up or shorten its
    // table list, which the comparison with TabelasRestauradas checks.
    Form.ArquivoClick("z3OV-2023-01-25.bkp");
    Form.BotaoOKClick();
    EXPECT_TRUE(Form.Encerrado());
    EXPECT_EQ(Form.vListaTabelas(), TabelasRestauradas());
    Form.FormClose();
    EXPECT_EQ(Contagens(), NoBackup);
}

} // namespace
} // namespace quelmaro::testing
