/*
 * Drives the main window from creation to exit without touching a widget: it changes the states in
 * Controls and asks FJanelas to find, open and close windows. FormCreate comes first, because it
 * points the database at the program's folder before FormShow reads the settings and the denied
 * actions from it. FormShow turns those denials into disabled entries in Controls, and Execute
 * looks there before it opens an action's window. vFlag turns true as the first activation ends
 * and from then on lets the overlay appear. FDM.vProgramaAberto goes false around dialogs that
 * need every tab closed, and again when FormClose begins.
 */
#include "app/main_window/main_window.h"

#include "app/main_window/main_window_actions.h"

#include <QFileInfo>
#include <QtCore/qnamespace.h>

#include <exception>

namespace quelmaro {

using velqor::TMessageType;

namespace {

const QString FormName = QStringLiteral("Form000");
const QString Image1 = QStringLiteral("Image1");
const QString Form001 = QStringLiteral("Form001");

} // namespace

TForm000::TForm000(TDM& DM, IJanelasPrincipal& Janelas) : FDM(DM), FJanelas(Janelas) {
    OnShow = [this] { FormShow(); };
    OnActivate = [this] { FormActivate(); };
    Controls[Image1].SetVisible(false);
    Controls[Form001].SetVisible(false);
}

void TForm000::VerificaInstancia() {
    if (FInstancia.Obtem(FDM.Services().InstanceLockFile)) return;
    FDM.MyMessage("Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas.",
                  "OK", TMessageType::Error, this);
    // With both hooks empty, a later showing or activation of this second copy runs no upgrade,
    // login or backup.
    OnShow = nullptr;
    OnActivate = nullptr;
    if (FDM.Services().Terminate) FDM.Services().Terminate();
}

void TForm000::FormCreate() {
    const TDMServices& Services = FDM.Services();
    VerificaInstancia();

    const QSize Tela = Services.ScreenSize ? Services.ScreenSize() : QSize();
    // A width of 1024 passes and 1023 warns; the start goes on in both cases.
    if (Tela.width() < 1024)
        FDM.MyMessage(
            "A resolução de vídeo mínima exigida pelo Quelmaro é 1024 x 768\rEste computador está com a "
            "resolução inferior ao necessário:\rLargura: " +
                QString::number(Tela.width()) + "\r" + "Altura: " + QString::number(Tela.height()) + "\r" +
                "Esta diferença poderá provocar que parte das janelas não sejam exibidas corretamente." +
                "\r" + "\r" +
                "Você deseja que a janela de configuração de vídeo do windows será aberta para que possa "
                "realizar esta alteração ?",
            "OK", TMessageType::Error, this);

    FDM.vProgramaAberto = true;
    vFlag = false;
    FDM.vVersao = "3.3";
    FDM.vDataVersao = "Jan/2023";
    FDM.vCabecalho = "Quelmaro " + FDM.vVersao;
    Controls[FormName].SetCaption(FDM.vCabecalho);

    FPaginaRibbon = "Principal";
    Controls[PanelPasta].SetCaption("Pasta de instalação: " + Services.ProgramFolder);
    Controls[PanelPrograma].SetCaption(QFileInfo(Services.ProgramFile).fileName());
    // Without a Now service the date is null and its text empty, so the panel stays blank.
    const QDate Hoje = Services.Now ? Services.Now().date() : QDate();
    Controls[PanelData].SetCaption(Hoje.toString("dd/MM/yyyy"));

    FDM.Dados().AbreBanco(Services.ProgramFolder);
}

void TForm000::FormShow() {
    if (FManutencao) {
        // A failing upgrade has said so itself; the start goes on.
        try {
            FManutencao->NovosCampos();
        } catch (...) {
        }
        FManutencao->TarefaSemanal();
    }

    // Read after NovosCampos, so that an older table has had its upgrade by then.
    const TConfiguracao Configuracao = FDM.Dados().LeConfiguracao();
    if (Configuracao.PedeSenha) {
        AbreModal("TForm070");
        // The user number is taken after the login dialog has returned. Denials are matched by
        // caption, not by name: a denied "Altera Senha" disables Controls["FER_AlteraSenha"],
        // while a text that equals no caption disables nothing.
        for (const QString& Negada : FDM.Dados().AcoesNegadas(FDM.Sessao().NumUsuario()))
            for (const TAcaoPrincipal& Acao : AcoesPrincipal())
                if (Acao.Caption == Negada) Controls[Acao.Nome].SetEnabled(false);
    } else {
        AbreModal("TForm080");
    }

    // These buttons show their glyph only.
    for (const char* Botao : {"BotaoAtualiza", "BotaoReordena", "BotaoSkin"})
        Controls[Botao].SetCaption("");

    FDM.SubstituiConfiguracao(Configuracao);

    if (!Configuracao.ArqFoto.isEmpty()) {
        QImage Imagem;
        // The name is relative to the program's folder. A picture that fails to load also drops
        // the one shown before.
        if (Imagem.load(FDM.Services().ProgramFolder + "/" + Configuracao.ArqFoto)) {
            FImagem = std::move(Imagem);
            Controls[Image1].SetVisible(true);
        } else {
            FImagem = QImage();
            Controls[Image1].SetVisible(false);
        }
    }

    if (FDM.Services().CreateShortcut) {
        try {
            FDM.Services().CreateShortcut("Quelmaro 3");
        } catch (...) {
        }
    }
}

void TForm000::FormActivate() {
    if (vFlag) return;
    // The overlay stays off for the backup's messages, and the backup is
    // not tried again at the next activation, however it ends.
    struct TAtivada {
        bool& Flag;
        ~TAtivada() { Flag = true; }
    } Ativada{vFlag};
    if (FManutencao) {
        // The file name needs a real day, so the system's date stands in for a missing Now
        // service; a null date would give "z3OV-.bkp".
        const QDate Hoje = FDM.Services().Now ? FDM.Services().Now().date() : QDate::currentDate();
        FManutencao->BackupDoDia(NomeBackupDoDia(Hoje));
    }
}

void TForm000::AbreModal(const QString& Classe) {
    if (FJanelas.ExisteJanela(Classe)) FJanelas.AbreModal(Classe);
}

void TForm000::AbreAba(const QString& Classe, const QString& Caption) {
    // A tab is recognised by its caption, so running an action twice brings back its open tab. Two
    // actions sharing a caption would share a tab; the ending " - Horímetro" keeps the equipment
    // entries apart from the vehicle ones.
    for (int Indice = 0; Indice < FJanelas.ContaAbas(); ++Indice)
        if (FJanelas.CaptionAba(Indice) == Caption) {
            FJanelas.AtivaAba(Indice);
            return;
        }
    if (FJanelas.ExisteJanela(Classe)) FJanelas.AbreEmAba(Classe, Caption);
}

void TForm000::Execute(const QString& Nome) {
    const TAcaoPrincipal* Acao = AcaoPrincipal(Nome);
    if (!Acao) return;
    // An action without an entry in Controls counts as enabled.
    if (const velqor::TControlState* Estado = Controls.Find(Nome); Estado && !Estado->Enabled()) return;
    switch (Acao->Modo) {
    case TModoAcao::Aba:
        AbreAba(Acao->Classe, Acao->Caption);
        return;
    case TModoAcao::Modal:
        AbreModal(Acao->Classe);
        return;
    case TModoAcao::ModalSemAbas: {
        // Checked before the tabs close, so that an unknown window does not cost the user the open
        // tabs.
        if (!FJanelas.ExisteJanela(Acao->Classe)) return;
        // No window may hold a table open meanwhile.
        FDM.vProgramaAberto = false;
        // The destructor restores normal use on each way out: after the dialog, when FechaAbas
        // returns false and the dialog is skipped, and when either call throws.
        struct TVolta {
            TDM& DM;
            ~TVolta() { DM.vProgramaAberto = true; }
        } Volta{FDM};
        if (FJanelas.FechaAbas()) FJanelas.AbreModal(Acao->Classe);
        return;
    }
    case TModoAcao::ModalAposLogin:
        if (FDM.Sessao().Logado())
            AbreModal(Acao->Classe);
        else
            velqor::ShowMessage(
                "A opção de acesso do usuário com senha não esta ativa no cadastro de usuários.",
                velqor::TMessageButtons::Ok, TMessageType::Information);
        return;
    }
}

TRespostaTecla TForm000::FormKeyDown(int Key, TControleFocado Foco) const {
    const bool Enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    switch (Foco) {
    case TControleFocado::Grade:
        return TRespostaTecla::Nada;
    case TControleFocado::Lookup:
    case TControleFocado::LookupAberto:
        if (Key == Qt::Key_Delete) return TRespostaTecla::LimpaLookup;
        // With the list dropped down Enter is not intercepted, so the list itself can take it.
        if (Enter && Foco == TControleFocado::Lookup) return TRespostaTecla::Proximo;
        return TRespostaTecla::Nada;
    case TControleFocado::Botao:
        if (Enter) return TRespostaTecla::Pressiona;
        // Enter has returned by now; what falls through is Down and Up, which move the focus from
        // a button as from other controls.
        [[fallthrough]];
    case TControleFocado::Outro:
        if (Enter || Key == Qt::Key_Down) return TRespostaTecla::Proximo;
        if (Key == Qt::Key_Up) return TRespostaTecla::Anterior;
        return TRespostaTecla::Nada;
    }
    return TRespostaTecla::Nada;
}

void TForm000::Image1DblClick(QSize Area) {
    velqor::ShowMessage("A imagem para ocupar toda a tela deste computador, deverá ter a dimensão de " +
                            QString::number(Area.width()) + "x" + QString::number(Area.height()),
                        velqor::TMessageButtons::Ok, TMessageType::Information);
}

void TForm000::MenuBotaoAjudaClick() {
    const TDMServices& Services = FDM.Services();
    if (!Services.StartProgram) return;
    try {
        Services.StartProgram(Services.ProgramFolder + "/Help3", {});
    } catch (...) {
    }
}

void TForm000::MenuBotaoSairClick() {
    FormClose();
}

void TForm000::ApplicationEvents1ModalBegin() {
    // While vFlag is false, the login or about box of the first showing opens undimmed.
    if (vFlag) Controls[Form001].SetVisible(true);
}

void TForm000::ApplicationEvents1ModalEnd() {
    Controls[Form001].SetVisible(false);
}

void TForm000::FormClose() {
    if (FFechado) return;
    // Set before any work, so that a second call arriving during the closing returns at once.
    FFechado = true;
    FDM.vProgramaAberto = false;
    std::exception_ptr Falha;
    try {
        FJanelas.FechaAbas();
    } catch (...) {
        Falha = std::current_exception();
    }
    try {
        FDM.Dados().FechaBanco();
    } catch (...) {
        // The first failure is the one passed on; a later one from the database is dropped.
        if (!Falha) Falha = std::current_exception();
    }
    if (FDM.Services().Terminate) FDM.Services().Terminate();
    if (Falha) std::rethrow_exception(Falha);
}

} // namespace quelmaro
