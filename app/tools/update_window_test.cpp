// The update check against version files on disk (file://): a newer, an
// equal and a missing file, each with the window shown and not shown; an
// empty address; the address the environment names.
#include "app/tools/update_window.h"

#include "app/testing/test_main_window.h"

#include <QFile>
#include <QUrl>

#include <cstdlib>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// The three texts repeat the window's messages letter for letter, \r included, so a change of
// wording there must be made here too.
const QString NovaVersao =
    "Já se encontra disponível uma nova atualização para esta versão.\rUtilize a opção "
    "<Atualização> para realizar esta operação.";
const QString SemAtualizacao = "Não existe atualização disponível no momento.";
const QString Erro =
    "Ocorreu um erro na atualização.\r\rCausas possíveis:\rNão existe conexão com a internet "
    "ou foi desconectado.";

// Gives each test a data module and a way to put one version file on disk. The messages are read
// from Recorder, which comes with the base class.
class Form005Test : public MainWindowTest {
  protected:
    // The base class is built first, so Services() and Dados can be used here; DM is also
    // destroyed before them.
    Form005Test() : DM(Services(), Dados) {}

    // The address of a version file holding Conteudo ("" for no file).
    QString Arquivo(const QByteArray& Conteudo) {
        const QString Nome = QString::fromStdString(Folder.Path()) + "/versao.txt";
        // The cases share one file name. Without the removal, the "missing" case would find the
        // file the case before it wrote.
        QFile::remove(Nome);
        if (!Conteudo.isEmpty()) {
            // This local hides the method's name. Its destructor closes the file at the end of the
            // block, so the content is on disk before the address is handed out.
            QFile Arquivo(Nome);
            EXPECT_TRUE(Arquivo.open(QIODevice::WriteOnly));
            Arquivo.write(Conteudo);
        }
        return QUrl::fromLocalFile(Nome).toString();
    }

    TDM DM;
};

// Runs each file content through the function alone, then through the form twice, shown and
// hidden. Comparing the function's answer first tells a wrong reading of the file from a wrong
// message.
TEST_F(Form005Test, EachAnswerOfTheCheckShownAndNotShown) {
    // Mostrada and Oculta are the full lists of messages expected with the window shown and
    // hidden; an empty list means silence.
    struct Case {
        const char* Nome;
        QByteArray Conteudo;
        TResultadoAtualizacao Resultado;
        std::vector<TRecordedMessage> Mostrada;
        std::vector<TRecordedMessage> Oculta;
    };
    const TRecordedMessage Nova{NovaVersao, TMessageButtons::Ok, TMessageType::Information};
    // The contents also probe the parsing around NumeroVersao 13: "14\r\n" has a carriage return
    // to strip, " 12 " has blanks and no line end, and "versão 14" fails because the number must
    // be the whole line. When the program's version number rises, the newer and equal cases must
    // move with it.
    const Case Cases[] = {
        {"newer", "14\r\nnotas da versão\n", TResultadoAtualizacao::NovaVersao, {Nova}, {Nova}},
        {"equal",
         "13\n",
         TResultadoAtualizacao::SemAtualizacao,
         {{SemAtualizacao, TMessageButtons::Ok, TMessageType::Error}},
         {}},
        {"older",
         " 12 ",
         TResultadoAtualizacao::SemAtualizacao,
         {{SemAtualizacao, TMessageButtons::Ok, TMessageType::Error}},
         {}},
        {"missing",
         "",
         TResultadoAtualizacao::Falhou,
         {{Erro, TMessageButtons::Ok, TMessageType::Error}},
         {}},
        {"no number",
         "versão 14\n",
         TResultadoAtualizacao::Falhou,
         {{Erro, TMessageButtons::Ok, TMessageType::Error}},
         {}},
    };
    for (const Case& Item : Cases) {
        SCOPED_TRACE(Item.Nome);
        const QString Endereco = Arquivo(Item.Conteudo);
        EXPECT_EQ(VerificaAtualizacao(Endereco), Item.Resultado);
        for (const bool Visivel : {true, false}) {
            // Recorder keeps messages across runs; clearing it lets the whole list be compared,
            // which also catches an extra message.
            Recorder.Messages.clear();
            TForm005 Form(DM, Endereco);
            Form.Visivel = Visivel;
            int Fechadas = 0;
            // Stands in for the view: it counts the closings, and no dialog is made.
            Form.OnFecha = [&] { ++Fechadas; };
            Form.BotaoOKClick();
            EXPECT_EQ(Recorder.Messages, Visivel ? Item.Mostrada : Item.Oculta) << Visivel;
            // The shown window closes after its answer; the hidden one has
            // nothing to close.
            EXPECT_EQ(Fechadas, Visivel ? 1 : 0);
        }
    }
}

// Takes a null address, a blank one, one with an unknown scheme and one on a local port where no
// server is expected. The first two fail before any request is made; the other two must come back
// as failures of the request.
TEST_F(Form005Test, AnEmptyOrUnusableAddressIsAServerThatCannotBeReached) {
    for (const QString& Endereco : {QString(), QString("  "), QString("nada://exemplo/versao.txt"),
                                    QString("http://127.0.0.1:1/versao.txt")}) {
        // A limit of 5000 ms keeps the test short should a connection hang instead of being
        // refused.
        EXPECT_EQ(VerificaAtualizacao(Endereco, 5000), TResultadoAtualizacao::Falhou)
            << Endereco.toStdString();
    }
    TForm005 Form(DM, "");
    // There is no view to set this, and without it the failure would be silent.
    Form.Visivel = true;
    Form.BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{Erro});
}

TEST_F(Form005Test, TheEnvironmentOverridesTheBuildsAddress) {
    const char* Antes = std::getenv("QUELMARO_UPDATE_URL");
    // Copied, because the pointer from getenv may not outlast the setenv below.
    const std::string Guardado = Antes ? Antes : "";
    // The blanks around the address check that it is trimmed.
    setenv("QUELMARO_UPDATE_URL", " file:///tmp/versao.txt ", 1);
    EXPECT_EQ(EnderecoAtualizacao(), "file:///tmp/versao.txt");
    unsetenv("QUELMARO_UPDATE_URL");
    // This build names none.
    EXPECT_EQ(EnderecoAtualizacao(), "");
    // The environment belongs to the whole process, so a value found at the start is put back for
    // later tests. The checks above are EXPECT, which do not leave the test early, so this line is
    // reached even when they fail.
    if (Antes) setenv("QUELMARO_UPDATE_URL", Guardado.c_str(), 1);
}

// The constructor alone sets the captions, so they can be read without a view and without running
// a check.
TEST_F(Form005Test, TheWindowsTexts) {
    TForm005 Form(DM, "");
    EXPECT_EQ(Form.Controls["Form005"].Caption(), "Atualização do Software");
    EXPECT_EQ(Form.Controls["BotaoOK"].Caption(),
              "Verificar se existe alguma atualização para este software");
    EXPECT_TRUE(Form.Controls["Label2"].Caption().contains("\"Reordenar Arquivos\""));
}

} // namespace
} // namespace quelmaro::testing
