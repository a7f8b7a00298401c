/*
 * Builds the main window's widgets and joins them to TForm000, which decides what happens. Ribbon
 * actions, buttons, keys, modal dialogs and window events go to the logic; it answers through
 * control states, or by calling back the tab and window methods here, which work on the tab bar,
 * the MDI area and the registry of window factories. The constructor puts the listeners and the
 * binder in place before it runs FormCreate, so that the captions and panels set there reach the
 * widgets. Showing is passed on once, activation each time it comes.
 */
#include "app/main_window/main_window_view.h"

#include "app/main_window/main_window_actions.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/dimming_overlay.h"
#include "platform/ui/guarded_slot.h"
#include "platform/ui/mdi_tab_set.h"
#include "platform/ui/modal_dialog.h"
#include "platform/ui/panel_status_bar.h"
#include "platform/ui/ribbon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::Guarded;

TForm000View::TForm000View(TDM& DM, const TJanelas& Janelas, QWidget* Parent)
    : QMainWindow(Parent), FDM(DM), FJanelas(Janelas) {
    setObjectName("Form000");
    auto* Centro = new QWidget(this);
    auto* Coluna = new QVBoxLayout(Centro);
    Coluna->setContentsMargins(0, 0, 0, 0);
    Coluna->setSpacing(0);
    FRibbon = new velqor::TRibbon(RibbonPrincipal(), Centro);
    FRibbon->setObjectName("Ribbon1");
    FArea = new QMdiArea(Centro);
    FArea->setObjectName("MdiArea");
    FArea->setViewMode(QMdiArea::SubWindowView);
    FAbas = new velqor::TMdiTabSet(FArea, Centro);
    FAbas->setObjectName("AdvOfficeMDITabSet1");
    // A window narrower than the ribbon's pages folds their widest toolbars.
    Coluna->addWidget(FRibbon);
    Coluna->addWidget(FAbas);
    Coluna->addWidget(FArea, 1);
    setCentralWidget(Centro);

    // A child of the viewport, kept below the tabs' windows, which are added later. It sits in no
    // layout, so the event filter gives it the viewport's size.
    FImage1 = new QLabel(FArea->viewport());
    FImage1->setObjectName("Image1");
    FImage1->setAlignment(Qt::AlignCenter);
    FImage1->lower();
    FArea->viewport()->installEventFilter(this);

    setStatusBar(new velqor::TPanelStatusBar(
        {{TForm000::PanelPasta, 500}, {TForm000::PanelPrograma, 120}, {TForm000::PanelData, 80}}, this));
    statusBar()->setObjectName("StatusBar1");
    FOverlay = new velqor::TDimmingOverlay(this);
    FOverlay->setObjectName("Form001");

    // The buttons that lose their captions keep a glyph.
    const std::pair<const char*, QStyle::StandardPixmap> Glifos[] = {
        {"BotaoAtualiza", QStyle::SP_BrowserReload},
        {"BotaoReordena", QStyle::SP_FileDialogListView},
        {"BotaoSkin", QStyle::SP_DesktopIcon}};
    for (const auto& [Nome, Glifo] : Glifos)
        if (auto* Botao = FRibbon->findChild<QToolButton*>(Nome))
            Botao->setIcon(style()->standardIcon(Glifo));

    // The cast is made here because the base is private: inside make_unique the conversion would
    // not be accessible.
    FLogic = std::make_unique<TForm000>(DM, static_cast<IJanelasPrincipal&>(*this));
    // 128 of 255 is about half, 0.502.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    FLogic->Controls.AddChangeListener(
        [this](const velqor::TControlState& Control, velqor::TControlProperty) {
            if (Control.Name() == "Form001") {
                if (Control.Visible())
                    FOverlay->Display();
                else
                    FOverlay->hide();
            } else if (Control.Name() == "Image1") {
                FImage1->setPixmap(QPixmap::fromImage(FLogic->Imagem()));
            }
        });
    new velqor::TControlBinder(this, FLogic->Controls);

    for (QAction* Acao : FRibbon->Actions()) {
        // Copied into the lambda; the name is the key that Execute looks up.
        const QString Nome = Acao->objectName();
        connect(Acao, &QAction::triggered, this, Guarded([this, Nome] { FLogic->Execute(Nome); }));
    }
    connect(FRibbon, &velqor::TRibbon::ButtonClicked, this, Guarded([this](const QString& Nome) {
                if (Nome == "MenuBotaoSair") FLogic->MenuBotaoSairClick();
                if (Nome == "MenuBotaoAjuda") FLogic->MenuBotaoAjudaClick();
            }));
    FModalListener =
        velqor::AddModalListener([this] { Guarded([this] { FLogic->ApplicationEvents1ModalBegin(); })(); },
                                 [this] { Guarded([this] { FLogic->ApplicationEvents1ModalEnd(); })(); });
    qApp->installEventFilter(this);

    FLogic->FormCreate();
    FRibbon->ShowPage(FLogic->PaginaRibbon());
    resize(1024, 700);
}

TForm000View::~TForm000View() {
    // Unhooked first, so that events and dialogs during the teardown no longer reach the logic.
    qApp->removeEventFilter(this);
    velqor::RemoveModalListener(FModalListener);
    // The tabs' windows go before the logic they may reach.
    FArea->closeAllSubWindows();
}

bool TForm000View::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate) {
        // Pending work runs first, as the activation's own events.
        QCoreApplication::sendPostedEvents();
        Guarded([this] { FLogic->Activate(); })();
    }
    return QMainWindow::event(Event);
}

void TForm000View::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Qt sends a show event again after the window was hidden. The flag is set before the call, so
    // a show event arising inside it does not start a second one.
    if (FMostrada) return;
    FMostrada = true;
    Guarded([this] { FLogic->Show(); })();
}

void TForm000View::closeEvent(QCloseEvent* Event) {
    // Guarded keeps a failure from stopping the close. After a Sair click the logic has already
    // closed and this call does nothing.
    Guarded([this] { FLogic->FormClose(); })();
    QMainWindow::closeEvent(Event);
}

bool TForm000View::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::Resize:
        if (Watched == FArea->viewport()) FImage1->setGeometry(FArea->viewport()->rect());
        break;
    case QEvent::MouseButtonDblClick:
        if (Watched == FImage1) {
            Guarded([this] { FLogic->Image1DblClick(FImage1->size()); })();
            return true;
        }
        break;
    case QEvent::KeyPress:
        // The filter is on the whole application and an unhandled key travels up through the
        // parents, so only its arrival at the focused control counts; otherwise one press could
        // act several times.
        if (Watched == QApplication::focusWidget()) return PreviewKey(static_cast<QKeyEvent*>(Event));
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// The keys of the controls of this window (its tabs' windows included)
// reach the logic before the control; a key it acts on goes no further.
bool TForm000View::PreviewKey(QKeyEvent* Event) {
    QWidget* Foco = QApplication::focusWidget();
    // A dialog is a window of its own, so its keys stay untouched.
    if (!Foco || Foco->window() != this) return false;
    TControleFocado Tipo = TControleFocado::Outro;
    auto* Combo = qobject_cast<QComboBox*>(Foco);
    // A push button; a check box moves on as an edit does.
    auto* Botao = qobject_cast<QPushButton*>(Foco);
    if (qobject_cast<QAbstractItemView*>(Foco))
        Tipo = TControleFocado::Grade;
    else if (Combo)
        Tipo = Combo->view()->isVisible() ? TControleFocado::LookupAberto : TControleFocado::Lookup;
    else if (Botao)
        Tipo = TControleFocado::Botao;
    const TRespostaTecla Resposta = FLogic->FormKeyDown(Event->key(), Tipo);
    switch (Resposta) {
    case TRespostaTecla::Nada:
        return false;
    case TRespostaTecla::Proximo:
    case TRespostaTecla::Anterior: {
        // The Tab goes through this filter again as a key press. It reaches the control because
        // the logic answers Nada for it; an answer of Proximo for Tab would recurse without end.
        QKeyEvent Tab(QEvent::KeyPress, Resposta == TRespostaTecla::Proximo ? Qt::Key_Tab : Qt::Key_Backtab,
                      Resposta == TRespostaTecla::Proximo ? Qt::NoModifier : Qt::ShiftModifier);
        QCoreApplication::sendEvent(Foco, &Tab);
        return true;
    }
    case TRespostaTecla::LimpaLookup:
        if (Combo) Combo->setCurrentIndex(-1);
        return true;
    case TRespostaTecla::Pressiona:
        if (Botao) Botao->click();
        return true;
    }
    return false;
}

int TForm000View::ContaAbas() const {
    return FAbas->Count();
}

QString TForm000View::CaptionAba(int Indice) const {
    return FAbas->Caption(Indice);
}

void TForm000View::AtivaAba(int Indice) {
    FAbas->Activate(Indice);
}

bool TForm000View::FechaAbas() {
    return FAbas->CloseAll();
}

bool TForm000View::ExisteJanela(const QString& Classe) const {
    return FJanelas.Procura(Classe) != nullptr;
}

void TForm000View::AbreEmAba(const QString& Classe, const QString& Caption) {
    const TJanelas::TCria* Cria = FJanelas.Procura(Classe);
    if (!Cria) return;
    // No repaint while the window is half built. Volta turns it on again on every way out, also
    // when the factory throws.
    setUpdatesEnabled(false);
    struct TVolta {
        QWidget* Janela;
        ~TVolta() { Janela->setUpdatesEnabled(true); }
    } Volta{this};
    // No parent is passed, as addSubWindow wraps the window and takes it over.
    QWidget* Janela = (*Cria)(FDM, nullptr);
    QMdiSubWindow* Sub = FArea->addSubWindow(Janela);
    Sub->show();
    FAbas->AddTab(Sub, Caption);
}

void TForm000View::AbreModal(const QString& Classe) {
    const TJanelas::TCria* Cria = FJanelas.Procura(Classe);
    if (!Cria) return;
    // Owned here although it has a parent, so the window goes when its dialog ends and not with
    // the main window.
    std::unique_ptr<QWidget> Janela((*Cria)(FDM, this));
    if (auto* Dialogo = qobject_cast<QDialog*>(Janela.get())) {
        velqor::RunModal(*Dialogo);
        return;
    }
    QDialog Moldura(this);
    auto* Layout = new QVBoxLayout(&Moldura);
    Layout->setContentsMargins(0, 0, 0, 0);
    // A plain widget is framed in a dialog. The layout gives it to Moldura, so ownership is
    // released in the same step.
    Layout->addWidget(Janela.release());
    velqor::RunModal(Moldura);
}

} // namespace quelmaro
