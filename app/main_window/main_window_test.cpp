// The main window's logic: creation, first showing and activation, the
// actions and their tabs and dialogs, keys, help, closing, and the single
// running copy against a lock a forked child holds.
#include "app/main_window/main_window.h"

#include "app/main_window/main_window_actions.h"
#include "app/testing/test_main_window.h"

#include <QImage>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// Form is built on DM and works on it by reference, so DM has to stay declared before it: members
// are constructed in declaration order and destroyed in reverse. Both run on the fixture's fakes,
// which record what the logic asks for.
class Form000Test : public MainWindowTest {
  protected:
    Form000Test() : DM(Services(), Dados), Form(DM, Janelas) {}

    // Creation, showing and activation as the start runs them.
    void Start() {
        // The creation comes first because it can empty OnShow and OnActivate when another copy is
        // running; the two calls after it then do no work.
        Form.FormCreate();
        Form.Show();
        Form.Activate();
    }

    TDM DM;
    TForm000 Form;
};

TEST_F(Form000Test, CreationSetsCaptionPanelsVersionFormatsAndMovesTheDatabase) {
    Form.FormCreate();
    EXPECT_EQ(Form.Controls["Form000"].Caption(), "Quelmaro 3.3");
    EXPECT_EQ(DM.vCabecalho, "Quelmaro 3.3");
    EXPECT_EQ(DM.vVersao, "3.3");
    EXPECT_EQ(DM.vDataVersao, "Jan/2023");
    EXPECT_TRUE(DM.vProgramaAberto);
    EXPECT_FALSE(Form.vFlag);
    const QString Pasta = QString::fromStdString(Folder.Path());
    EXPECT_EQ(Form.Controls[TForm000::PanelPasta].Caption(), "Pasta de instalação: " + Pasta);
    EXPECT_EQ(Form.Controls[TForm000::PanelPrograma].Caption(), "quelmaro");
    EXPECT_EQ(Form.Controls[TForm000::PanelData].Caption(), "05/01/2023");
    EXPECT_EQ(Form.PaginaRibbon(), "Principal");
    EXPECT_EQ(Dados.BancoAberto, Pasta);
    EXPECT_TRUE(Recorder.Messages.empty());
}

// In these cases the width alone decides: 1000 is under 1024 and warns, while 1280 x 720 and 1024
// x 600 pass without a message although their heights are under 768.
TEST_F(Form000Test, ANarrowScreenIsWarnedWithBothDimensions) {
    const QString Aviso = "A resolução de vídeo mínima exigida pelo Quelmaro é 1024 x 768\rEste computador "
                          "está com a resolução "
                          "inferior ao necessário:\rLargura: 1000\rAltura: 768\rEsta diferença poderá "
                          "provocar que parte das janelas "
                          "não sejam exibidas corretamente.\r\rVocê deseja que a janela de configuração de "
                          "vídeo do windows será "
                          "aberta para que possa realizar esta alteração ?";
    struct Case {
        QSize Tela;
        std::vector<TRecordedMessage> Mensagens;
    };
    const Case Cases[] = {
        {{1000, 768}, {{Aviso, TMessageButtons::Ok, TMessageType::Error}}},
        {{1280, 720}, {}},
        {{1024, 600}, {}},
    };
    for (const Case& C : Cases) {
        Tela = C.Tela;
        Recorder.Messages.clear();
        // A fresh form each turn, since creation is what reads Tela. Its destruction at the end of
        // the turn gives the single-copy lock back; otherwise the next creation would add the
        // message about a running copy.
        TForm000 Outro(DM, Janelas);
        Outro.FormCreate();
        EXPECT_EQ(Recorder.Messages, C.Mensagens) << C.Tela.width() << "x" << C.Tela.height();
        // A warning only: the creation goes on.
        EXPECT_EQ(Outro.Controls["Form000"].Caption(), "Quelmaro 3.3");
    }
}

// A child process plays the running copy. It reports through Pronto whether it has the lock and
// keeps it until a byte arrives on Fim, so the parent controls both moments without sleeping.
TEST_F(Form000Test, ASecondCopyIsToldAndEndsWithoutShowingOrActivationWork) {
    const std::string Lock = Folder / "MarvistoQuelmaro3.OnlyOne";
    int Pronto[2];
    int Fim[2];
    ASSERT_EQ(pipe(Pronto), 0);
    ASSERT_EQ(pipe(Fim), 0);
    const pid_t Filho = fork();
    ASSERT_GE(Filho, 0);
    if (Filho == 0) {
        const int Descritor = open(Lock.c_str(), O_RDWR | O_CREAT, 0600);
        // LOCK_NB makes a lock already held elsewhere an immediate 'n', which fails the assertion
        // in the parent instead of leaving both processes waiting.
        const char Sinal = flock(Descritor, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(Pronto[1], &Sinal, 1);
        char Fecha;
        (void)!read(Fim[0], &Fecha, 1);
        // _exit leaves without running the destructors and exit handlers copied from the parent,
        // which belong to the test run. The end of the process closes the descriptor and so frees
        // the lock.
        _exit(0);
    }
    char Sinal = 0;
    // Waiting for the child's byte keeps the order: if Start ran earlier, the form could take the
    // lock itself and find no other copy.
    ASSERT_EQ(read(Pronto[0], &Sinal, 1), 1);
    ASSERT_EQ(Sinal, 'y');

    // With the about box available, the empty Modais below means that the activation did nothing,
    // not that the window was missing.
    Janelas.Existentes = {"TForm080"};
    Start();
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas.",
                   TMessageButtons::Ok, TMessageType::Error}}));
    // The end of the program is a counted service here and returns, so Start still goes on to Show
    // and Activate. The emptied handlers are what keep those two without effect.
    EXPECT_EQ(Terminados, 1);
    EXPECT_FALSE(Form.OnShow);
    EXPECT_FALSE(Form.OnActivate);
    EXPECT_TRUE(Janelas.Modais.empty()) << "no about box";
    EXPECT_TRUE(Atalhos.empty());
    EXPECT_FALSE(Form.vFlag);

    (void)!write(Fim[1], "x", 1);
    int Status = 0;
    // waitpid returns once the child has ended, so its lock is free before the next creation tries
    // it.
    waitpid(Filho, &Status, 0);
    for (int Descritor : {Pronto[0], Pronto[1], Fim[0], Fim[1]})
        close(Descritor);

    // With the other copy gone, a new start runs.
    Recorder.Messages.clear();
    // Form still exists at this point, so this also shows that a refused copy holds no lock of its
    // own.
    TForm000 Depois(DM, Janelas);
    Depois.FormCreate();
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_TRUE(Depois.OnShow);
}

TEST_F(Form000Test, TheFirstCopyHoldsTheLockUntilItGoes) {
    Form.FormCreate();
    {
        // Both forms live in this one process, so the lock also works between two instances and
        // not just between processes.
        TForm000 Segundo(DM, Janelas);
        Segundo.FormCreate();
        EXPECT_EQ(Recorder.Messages.size(), 1u);
        EXPECT_EQ(Terminados, 1);
    }
}

TEST_F(Form000Test, ShowingWithoutLoginOpensTheAboutBoxAndCopiesTheSettings) {
    // The values are positional: 15 becomes MarSup, "Rodapé" Rodape, "/backup" PastaBackup and the
    // last true Relatorio. A field added in the middle would shift them.
    Dados.Configuracao = {false, 15, "Rodapé", "", "/backup", true};
    Janelas.Existentes = {"TForm080", "TForm070"};
    Start();
    EXPECT_EQ(Janelas.Modais, std::vector<QString>{"TForm080"});
    EXPECT_EQ(Dados.UsuarioConsultado, -1) << "rights are read only after a login";
    EXPECT_EQ(DM.Configuracao().MarSup, 15);
    EXPECT_EQ(DM.Configuracao().Rodape, "Rodapé");
    EXPECT_EQ(DM.Configuracao().PastaBackup, "/backup");
    EXPECT_TRUE(DM.Configuracao().Relatorio);
    EXPECT_EQ(Atalhos, std::vector<QString>{"Quelmaro 3"});
    for (const char* Botao : {"BotaoAtualiza", "BotaoReordena", "BotaoSkin"}) {
        // Assigned proves that the logic wrote the caption; an empty text alone could also come
        // from a state nobody has set.
        EXPECT_TRUE(Form.Controls[Botao].Assigned(velqor::TControlProperty::Caption)) << Botao;
        EXPECT_EQ(Form.Controls[Botao].Caption(), "") << Botao;
    }
    EXPECT_TRUE(Form.vFlag);
}

TEST_F(Form000Test, DeniedRightsDisableTheActionsOfThoseCaptions) {
    Dados.Configuracao.PedeSenha = true;
    // Rights name actions by caption. The second entry matches none and has to be passed over; the
    // third repeats the first with other case and a trailing space, and the result must still be
    // one disabled action.
    Dados.Negadas = {"Exclusão de Veículos", "Uma ação que não existe", "exclusão de veículos "};
    Janelas.Existentes = {"TForm124", "TForm080"};
    // The login has to come before Start, which asks for the rights of the user in the session.
    DM.Sessao().Entra(7, "MARIA", "SOL");
    Start();
    EXPECT_EQ(Dados.UsuarioConsultado, 7);
    EXPECT_TRUE(Janelas.Modais.empty()) << "no about box after a login";
    std::vector<QString> Desligadas;
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        if (const velqor::TControlState* Estado = Form.Controls.Find(Acao.Nome); Estado && !Estado->Enabled())
            Desligadas.push_back(Acao.Nome);
    EXPECT_EQ(Desligadas, std::vector<QString>{"CAD_Veiculos_Exc"});
    Form.Execute("CAD_Veiculos_Exc");
    EXPECT_TRUE(Janelas.Criadas.empty()) << "a disabled action runs nothing";
}

TEST_F(Form000Test, TheBackgroundPictureShowsWhenItLoads) {
    QImage Imagem(4, 3, QImage::Format_RGB32);
    Imagem.fill(Qt::red);
    ASSERT_TRUE(Imagem.save(QString::fromStdString(Folder / "fundo.png")));
    struct Case {
        QString Arquivo;
        bool Visivel;
    };
    for (const Case& C : {Case{"", false}, Case{"fundo.png", true}, Case{"falta.png", false}}) {
        Dados.Configuracao.ArqFoto = C.Arquivo;
        // FormShow runs without a creation, so each turn takes no lock and judges the picture
        // alone. A file that is missing leaves the image at 0 x 0 and hidden.
        TForm000 Outro(DM, Janelas);
        EXPECT_FALSE(Outro.Controls["Image1"].Visible());
        Outro.FormShow();
        EXPECT_EQ(Outro.Controls["Image1"].Visible(), C.Visivel) << C.Arquivo.toStdString();
        EXPECT_EQ(Outro.Imagem().size(), C.Visivel ? QSize(4, 3) : QSize(0, 0)) << C.Arquivo.toStdString();
    }
    Recorder.Messages.clear();
    Form.Image1DblClick({800, 600});
    EXPECT_EQ(Recorder.Texts(),
              std::vector<QString>{
                  "A imagem para ocupar toda a tela deste computador, deverá ter a dimensão de 800x600"});
}

TEST_F(Form000Test, AnOpenTabComesForwardAndAClosedOneOpensAFreshWindow) {
    Janelas.Existentes = {"TForm120", "TForm200"};
    Start();
    Form.Execute("CAD_Veiculos_Inc");
    Form.Execute("LCT_Abastecimento_Inc");
    EXPECT_EQ(Janelas.Abas, (std::vector<QString>{"Inclusão de Veículos", "Inclusão dos Abastecimentos"}));
    EXPECT_EQ(Janelas.Ativa, 1);

    Form.Execute("CAD_Veiculos_Inc");
    EXPECT_EQ(Janelas.Criadas.size(), 2u) << "no second window";
    EXPECT_EQ(Janelas.Ativa, 0);

    // Erasing the first tab stands for the user closing it. The other tab moves to index 0, so the
    // fresh window is added at index 1.
    Janelas.Abas.erase(Janelas.Abas.begin());
    Form.Execute("CAD_Veiculos_Inc");
    EXPECT_EQ(Janelas.Criadas, (std::vector<QString>{"TForm120", "TForm200", "TForm120"}));
    EXPECT_EQ(Janelas.Abas.back(), "Inclusão de Veículos");
    EXPECT_EQ(Janelas.Ativa, 1);

    // A window the program does not have yet opens nothing.
    Form.Execute("CAD_Fornecedor_Inc");
    Form.Execute("REL1_Veiculos");
    Form.Execute("NaoExiste");
    EXPECT_EQ(Janelas.Criadas.size(), 3u);
    EXPECT_TRUE(Janelas.Modais.empty());
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form000Test, BackupRestoreAndReindexRunWithEveryTabClosedAndTheProgramOutOfUse) {
    Start();
    for (const char* Acao : {"FER_Backup", "FER_Restore", "FER_Reordena"}) {
        SCOPED_TRACE(Acao);
        const QString Classe = AcaoPrincipal(Acao)->Classe;
        Janelas.Abas = {"Inclusão de Veículos"};
        Janelas.Modais.clear();
        Janelas.Existentes = {};
        Form.Execute(Acao);
        EXPECT_EQ(Janelas.Abas.size(), 1u) << "a window not there closes no tab";
        EXPECT_TRUE(DM.vProgramaAberto);

        Janelas.Existentes = {Classe};
        // Both start at values the checks below reject, so a dialog that never opens cannot pass.
        bool AbertoDurante = true;
        size_t AbasDurante = 99;
        // vProgramaAberto is true again when Execute returns, so its value during the dialog can
        // only be seen from inside it.
        Janelas.DuranteModal = [&] {
            AbertoDurante = DM.vProgramaAberto;
            AbasDurante = Janelas.Abas.size();
        };
        Form.Execute(Acao);
        EXPECT_EQ(Janelas.Modais, std::vector<QString>{Classe});
        EXPECT_FALSE(AbertoDurante);
        EXPECT_EQ(AbasDurante, 0u);
        EXPECT_TRUE(DM.vProgramaAberto);

        // A tab whose window stays open keeps the dialog closed.
        Janelas.Abas = {"Inclusão de Veículos"};
        Janelas.AbasRecusam = true;
        Form.Execute(Acao);
        EXPECT_EQ(Janelas.Modais.size(), 1u);
        EXPECT_TRUE(DM.vProgramaAberto);
        Janelas.AbasRecusam = false;
        // The lambda refers to variables of this turn, which end with it, so it must not stay set.
        Janelas.DuranteModal = nullptr;
    }
}

TEST_F(Form000Test, ThePasswordWindowOpensOnlyAfterALogin) {
    Janelas.Existentes = {"TForm013"};
    Start();
    Form.Execute("FER_AlteraSenha");
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"A opção de acesso do usuário com senha não esta ativa no cadastro de usuários.",
                   TMessageButtons::Ok, TMessageType::Information}}));
    EXPECT_TRUE(Janelas.Modais.empty());
    DM.Sessao().Entra(1, "ADMIN", "ADMIN");
    Form.Execute("FER_AlteraSenha");
    EXPECT_EQ(Janelas.Modais, std::vector<QString>{"TForm013"});
    EXPECT_EQ(Recorder.Messages.size(), 1u);
}

TEST_F(Form000Test, TheOverlayDimsOnlyAfterTheFirstActivation) {
    Form.FormCreate();
    Form.Show();
    Form.ApplicationEvents1ModalBegin();
    EXPECT_FALSE(Form.Controls["Form001"].Visible());
    Form.ApplicationEvents1ModalEnd();
    Form.Activate();
    Form.ApplicationEvents1ModalBegin();
    EXPECT_TRUE(Form.Controls["Form001"].Visible());
    Form.ApplicationEvents1ModalEnd();
    EXPECT_FALSE(Form.Controls["Form001"].Visible());
    // Activations after the first do nothing more.
    Form.Activate();
    EXPECT_TRUE(Form.vFlag);
}

TEST_F(Form000Test, KeysMoveTheFocusClearALookupOrPressAButton) {
    using enum TControleFocado;
    using enum TRespostaTecla;
    struct Case {
        int Key;
        TControleFocado Foco;
        TRespostaTecla Resposta;
    };
    // The focused control decides who gets a key. A grid keeps the four tried here; a closed
    // lookup keeps Up and Down but lets Enter move on; an open one keeps Enter for its list;
    // Delete clears a lookup in both states.
    const Case Cases[] = {
        {Qt::Key_Return, Outro, Proximo},
        {Qt::Key_Enter, Outro, Proximo},
        {Qt::Key_Down, Outro, Proximo},
        {Qt::Key_Up, Outro, Anterior},
        {Qt::Key_Delete, Outro, Nada},
        {Qt::Key_A, Outro, Nada},
        {Qt::Key_Return, Lookup, Proximo},
        {Qt::Key_Return, LookupAberto, Nada},
        {Qt::Key_Delete, Lookup, LimpaLookup},
        {Qt::Key_Delete, LookupAberto, LimpaLookup},
        {Qt::Key_Down, Lookup, Nada},
        {Qt::Key_Up, Lookup, Nada},
        {Qt::Key_Return, Grade, Nada},
        {Qt::Key_Down, Grade, Nada},
        {Qt::Key_Up, Grade, Nada},
        {Qt::Key_Delete, Grade, Nada},
        // A focused button is pressed by Enter; other keys move as elsewhere.
        {Qt::Key_Return, Botao, Pressiona},
        {Qt::Key_Enter, Botao, Pressiona},
        {Qt::Key_Down, Botao, Proximo},
        {Qt::Key_Up, Botao, Anterior},
        {Qt::Key_Space, Botao, Nada},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Form.FormKeyDown(C.Key, C.Foco), C.Resposta) << C.Key << " " << static_cast<int>(C.Foco);
}

TEST_F(Form000Test, HelpStartsHelp3BesideTheProgramAndFailsSilently) {
    Form.MenuBotaoAjudaClick();
    EXPECT_EQ(Iniciados, std::vector<QString>{QString::fromStdString(Folder / "Help3") + " "});
    TDMServices Falha = Services();
    Falha.StartProgram = [](const QString&, const QStringList&) -> bool { throw std::runtime_error("x"); };
    TDM Outro(std::move(Falha), Dados);
    TForm000 Janela(Outro, Janelas);
    // The failure ends inside the click: no exception gets out and no message appears.
    EXPECT_NO_THROW(Janela.MenuBotaoAjudaClick());
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(Form000Test, ClosingEndsTheProgramEvenWhenAStepFails) {
    Start();
    Janelas.Abas = {"Inclusão de Veículos"};
    Form.MenuBotaoSairClick();
    EXPECT_FALSE(DM.vProgramaAberto);
    EXPECT_TRUE(Janelas.Abas.empty());
    EXPECT_TRUE(Dados.BancoFechado);
    EXPECT_EQ(Terminados, 1);
    // A close can follow the Sair click, as when the window then closes too; the second run must
    // not end the program twice.
    Form.FormClose();
    EXPECT_EQ(Terminados, 1) << "closing runs once";

    TForm000 Outro(DM, Janelas);
    Janelas.FalhaAoFecharAbas = true;
    Dados.FalhaAoFechar = true;
    Dados.BancoFechado = false;
    // Two steps fail here and the first failure, that of the tabs, is the one that comes out.
    // EXPECT_THROW compares only the type, so the inner catch checks the text and throws again for
    // it.
    EXPECT_THROW(
        {
            try {
                Outro.FormClose();
            } catch (const std::runtime_error& E) {
                EXPECT_STREQ(E.what(), "falha ao fechar as abas");
                throw;
            }
        },
        std::runtime_error);
    // The database close and the end of the program were still reached after the tabs failed: the
    // count goes from 1 to 2.
    EXPECT_TRUE(Dados.BancoFechado);
    EXPECT_EQ(Terminados, 2);
}

} // namespace
} // namespace quelmaro::testing
