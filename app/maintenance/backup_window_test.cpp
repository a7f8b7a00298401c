// The backup window on installed tables and the real engine: the day's
// file, the automatic backup's silence on a second start, the manual
// backup's question, the alternate folder, and the two faults mended: a
// failing backup keeps the day's old file, and a backup folder that cannot
// be made leaves the file where the message says.

#include "app/main_window/main_window_maintenance.h"
#include "app/maintenance/backup_window.h"
#include "app/testing/test_maintenance.h"
#include "components/velqor_database.h"
#include "platform/ui/ansi_text.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

using velqor::mrNo;
using velqor::mrYes;
using velqor::TMessageType;

// Has to match BotaoOKClick's question exactly, '\r' included, as the tests compare whole texts.
const QString Pergunta =
    "Já existe um arquivo de backup com este nome.\rDeseja excluir este arquivo e fazer um novo backup ?";

class BackupTest : public MaintenanceTest {
  protected:
    // Builds the logic without its view, named and flagged as its opener would do. The constructor
    // reads the settings, so a test must change them before calling this.
    std::unique_ptr<TForm015> Janela(bool Automatico) {
        auto Form = std::make_unique<TForm015>(*DM);
        Form->Controls["frDestino2"].SetText(NomeBackupDoDia(Agora.date()));
        Form->vBackupAutomatico = Automatico;
        return Form;
    }
    // The name is fixed to 25/01/2023, the day the tests' clock starts on; a clock moved to
    // another day would no longer lead to this file.
    std::string Arquivo() const { return PastaBackup() + "/z3OV-2023-01-25.bkp"; }
    // The parameter hides the fixture's Pasta() inside this method.
    QString TextoDiario(const QString& Pasta) const {
        return "Backup diário realizado com sucesso.\r\rO nome do arquivo gerado foi: "
               "z3OV-2023-01-25.bkp\rna "
               "pasta " +
               Pasta +
               "\r\rCopie este arquivo para um pendrive para se prevenir\rde um problema no seu computador, "
               "exclusão acidental\rde arquivos ou por ataque de vírus.\r\rÉ sua responsabilidade manter uma "
               "cópia do backup em um pendrive ou CD.";
    }
    // The description and tables a backup file holds; false when it is no
    // backup.
    bool Le(const std::string& Nome, std::string& Descricao, std::vector<std::string>& Tabelas) {
        velqor::TDateTime Quando = 0;
        return DM->Database1->BackupInfo(Nome, Descricao, Quando, Tabelas);
    }
};

TEST_F(BackupTest, TheDailyBackupIsTheDaysFileInBackupAndASecondStartThatDayMakesNoneAndSaysNothing) {
    EXPECT_EQ(NomeBackupDoDia(QDate(2023, 1, 25)), "z3OV-2023-01-25.bkp");
    {
        auto Form = Janela(true);
        EXPECT_EQ(Form->Controls["frOrigem1"].Text(), QString::fromStdString(Pasta() + "/T*.dat"));
        EXPECT_EQ(Form->Controls["frDestino1"].Text(), QString::fromStdString(PastaBackup()));
        Form->BotaoOKClick();
    }
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Recorder.Messages[0].Message, TextoDiario(QString::fromStdString(PastaBackup())));
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Information);
    std::string Descricao;
    std::vector<std::string> Tabelas;
    ASSERT_TRUE(Le(Arquivo(), Descricao, Tabelas));
    EXPECT_EQ(Descricao, "Backup do dia 25/01/2023 10:20:30");
    // The tables the mask T*.dat finds in the program's folder; installing one more changes this
    // count.
    EXPECT_EQ(Tabelas.size(), 10u);
    EXPECT_TRUE(ArquivosCom(".bkp").empty()) << "the file left the program's folder";

    // The bytes tell whether the file was made again: an hour later, at 11:20:30, the description
    // inside would differ.
    const std::string Antes = Conteudo(Arquivo());
    Agora = Agora.addSecs(3600);
    Janela(true)->BotaoOKClick();
    // Still the first run's message: the second start returned before making a backup or saying
    // anything.
    EXPECT_EQ(Recorder.Messages.size(), 1u);
    EXPECT_EQ(Conteudo(Arquivo()), Antes);
    EXPECT_TRUE(ArquivosCom(".bkp").empty());
}

TEST_F(BackupTest, AManualBackupOverTheDaysFileAsksAndReplacesItOnlyWithACompleteNewOne) {
    std::filesystem::create_directory(PastaBackup());
    // Plain text in place of a real backup, so any replacement shows at once.
    Grava(Arquivo(), "backup antigo");

    // Each answer must be scripted before the button is pressed, since the question comes up
    // during the click.
    Recorder.Script({mrNo});
    Janela(false)->BotaoOKClick();
    ASSERT_EQ(Recorder.Texts(), std::vector<QString>{Pergunta});
    EXPECT_EQ(Recorder.Messages[0].Buttons, velqor::TMessageButtons::YesNo);
    EXPECT_EQ(Conteudo(Arquivo()), "backup antigo");

    // A file the mask finds that is no table makes the engine's backup fail.
    Grava(Pasta() + "/T99_LIXO.dat", std::string(4096, 'x'));
    // Without this the refused run's question would be counted with the next run's messages.
    Recorder.Messages.clear();
    Recorder.Script({mrYes});
    Janela(false)->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(),
              (std::vector<QString>{Pergunta, "Não foi possível realizar o backup dos dados."}));
    // The user agreed to replace the file, yet the old one survives because FazBackup failed
    // before ColocaArquivo was reached.
    EXPECT_EQ(Conteudo(Arquivo()), "backup antigo");
    // The failed attempt leaves no partial file in the program's folder either.
    EXPECT_TRUE(ArquivosCom(".bkp").empty());

    // With the false table gone the mask finds only real ones, and the same yes now ends in
    // success.
    std::filesystem::remove(Pasta() + "/T99_LIXO.dat");
    Recorder.Messages.clear();
    Recorder.Script({mrYes});
    Janela(false)->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{Pergunta, "Backup realizado com sucesso."}));
    std::string Descricao;
    std::vector<std::string> Tabelas;
    EXPECT_TRUE(Le(Arquivo(), Descricao, Tabelas));
    EXPECT_EQ(Tabelas.size(), 10u);
}

TEST_F(BackupTest, TheAlternateFolderGetsACopyOnlyWhenSetAndNeverOverItsOwnFile) {
    // None set: the backup folder alone holds the file.
    Janela(false)->BotaoOKClick();
    const std::string Novo = Conteudo(Arquivo());
    ASSERT_FALSE(Novo.empty());
    std::vector<std::string> Todos;
    // Searches every subfolder too, so a stray copy anywhere under the program's folder would show
    // up in the list.
    for (const auto& Item : std::filesystem::recursive_directory_iterator(Pasta()))
        if (Item.path().extension() == ".bkp") Todos.push_back(Item.path().string());
    EXPECT_EQ(Todos, std::vector<std::string>{Arquivo()});
    // Cleared so that the next backup finds no file of that name and asks nothing, as no answer is
    // scripted here.
    std::filesystem::remove(Arquivo());

    // Two alternate folders written with '\': one holds the day's file.
    struct TCaso {
        const char* Pasta;
        bool TemArquivo;
    };
    // "Vazia" should receive the new file, "Cheia" should keep its "copia antiga".
    for (const TCaso& Caso : {TCaso{"Vazia", false}, TCaso{"Cheia", true}}) {
        SCOPED_TRACE(Caso.Pasta);
        const std::string Alternativa = Pasta() + "/" + Caso.Pasta;
        std::filesystem::create_directory(Alternativa);
        if (Caso.TemArquivo) Grava(Alternativa + "/z3OV-2023-01-25.bkp", "copia antiga");
        TConfiguracao Configuracao = DM->Configuracao();
        Configuracao.PastaBackup = QString::fromStdString(Alternativa).replace('/', '\\');
        // Must come before Janela, whose constructor copies PastaBackup into frDestino3.
        DM->SubstituiConfiguracao(Configuracao);
        auto Form = Janela(false);
        // The field shows the setting with its '\' untouched; the separators are turned only when
        // ColocaArquivo uses it.
        EXPECT_EQ(Form->Controls["frDestino3"].Text(), Configuracao.PastaBackup);
        Form->BotaoOKClick();
        const std::string Feito = Conteudo(Arquivo());
        EXPECT_FALSE(Feito.empty());
        EXPECT_EQ(Conteudo(Alternativa + "/z3OV-2023-01-25.bkp"), Caso.TemArquivo ? "copia antiga" : Feito);
        // Lets the second case start without the day's file, again avoiding the question.
        std::filesystem::remove(Arquivo());
    }
}

TEST_F(BackupTest, ABackupFolderThatCannotBeMadeLeavesTheFileInTheProgramsFolderAndTheMessageSaysSo) {
    // A plain file named Ocupado stands where a parent folder is needed, so mkpath cannot make
    // Ocupado/Backup.
    Grava(Pasta() + "/Ocupado", "um arquivo onde a pasta seria feita");
    auto Form = Janela(true);
    // Set after Janela, over the default the constructor wrote.
    Form->Controls["frDestino1"].SetText(QString::fromStdString(Pasta() + "/Ocupado/Backup"));
    Form->BotaoOKClick();
    // The error about the folder, then the success message, since the backup goes on.
    ASSERT_EQ(Recorder.Messages.size(), 2u);
    EXPECT_EQ(Recorder.Messages[0].Message,
              "Não foi possível criar a pasta de destino para realizar o backup.\rVerifique se você possui "
              "permissões para isso e tente novamente. ");
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
    // The folder named is the program's, not the one in frDestino1.
    EXPECT_EQ(Recorder.Messages[1].Message, TextoDiario(QString::fromStdString(Pasta())));
    EXPECT_EQ(ArquivosCom(".bkp"), std::vector<std::string>{"z3OV-2023-01-25.bkp"});
}

} // namespace
} // namespace quelmaro::testing
