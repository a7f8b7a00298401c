/*
 * Puts the shared report dialog on screen and joins it to its logic in both directions. Clicks,
 * keys, activation and closing go to the logic through Guarded, and the logic calls back through
 * IJanelaRelatorio to close, show the hourglass, preview or print. A descendant adds its controls
 * to the area first and calls Bind afterwards, which ties the widgets to the logic's states and
 * then fixes the size.
 */
#include "app/reports/report_window_view.h"

#include "app/reports/preview_window_view.h"
#include "platform/report/report_output.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"
#include "platform/ui/modal_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::Guarded;

TForm960View::TForm960View(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados, std::unique_ptr<TForm960> Logic,
                           QWidget* Parent)
    : QDialog(Parent), FDM(DM), FDados(std::move(Dados)), FLogic(std::move(Logic)) {
    setObjectName("Form960");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* Coluna = new QVBoxLayout(this);
    FArea = new QWidget(this);
    FArea->setObjectName("Area");
    Coluna->addWidget(FArea, 1);

    auto* Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto* Linha = new QHBoxLayout(Panel1);
    Linha->setContentsMargins(0, 0, 0, 0);
    auto* Visualiza = new QPushButton(QStringLiteral("Visualiza"), Panel1);
    Visualiza->setObjectName("BotaoVisualiza");
    auto* Imprime = new QPushButton(QStringLiteral("Imprime"), Panel1);
    Imprime->setObjectName("BotaoImprime");
    auto* Fechar = new QPushButton(QStringLiteral("Fechar"), Panel1);
    Fechar->setObjectName("BotaoFechar");
    // Inside a dialog Qt makes push buttons auto-default, and Enter in a field would then press
    // one of them. Turning that off leaves Enter to keyPressEvent.
    for (QPushButton* Botao : {Visualiza, Imprime, Fechar})
        Botao->setAutoDefault(false);
    Linha->addWidget(Visualiza);
    Linha->addWidget(Imprime);
    Linha->addStretch(1);
    Linha->addWidget(Fechar);
    Coluna->addWidget(Panel1);

    FLogic->SetJanela(this);
    // The opacity is half while the blend is on, 128 / 255 or about 0.502, and full otherwise.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    TForm960* Form = FLogic.get();
    connect(Visualiza, &QPushButton::clicked, this, Guarded([Form] { Form->BotaoVisualizaClick(); }));
    connect(Imprime, &QPushButton::clicked, this, Guarded([Form] { Form->BotaoImprimeClick(); }));
    connect(Fechar, &QPushButton::clicked, this, Guarded([Form] { Form->BotaoFecharClick(); }));
    setMinimumWidth(420);
}

TForm960View::~TForm960View() {
    // Takes back an hourglass still showing; the override cursor belongs to the application and
    // would outlive this window.
    Ampulheta(false);
    // The descendant's controls may show what the logic holds (its lookups,
    // its choices): they go before it.
    delete FArea;
    FArea = nullptr;
    // The logic may still name the view from its destructor's work.
    FLogic->SetJanela(nullptr);
}

void TForm960View::Bind() {
    // Later calls reuse the binder and only write the states out again, so neither a second binder
    // nor a new size results.
    if (FBinder) {
        FBinder->ApplyAll();
        return;
    }
    FBinder = new velqor::TControlBinder(this, FLogic->Controls);
    adjustSize();
    setFixedSize(sizeHint());
}

bool TForm960View::event(QEvent* Event) {
    if (Event->type() == QEvent::WindowActivate) Guarded([this] { FLogic->Activate(); })();
    return QDialog::event(Event);
}

void TForm960View::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        Guarded([this, Key = Event->key()] { FLogic->FormKeyDown(Key); })();
        Event->accept();
        return;
    }
    // Enter on a focused button presses it. The buttons are no dialog
    // defaults: Enter in a field presses none.
    auto* Botao = qobject_cast<QPushButton*>(focusWidget());
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Botao) {
        Event->accept();
        Botao->click();
        return;
    }
    QDialog::keyPressEvent(Event);
}

// QDialog's own handler ends in done(), where the logic's closing runs. A refused close therefore
// has to return before that handler is called.
void TForm960View::closeEvent(QCloseEvent* Event) {
    bool Pode = true;
    Guarded([this, &Pode] { Pode = FLogic->FormCloseQuery(); })();
    if (!Pode) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

// Closing by any route passes here. The flag is set before the handler runs, so FormClose is
// called once even if done() is entered again.
void TForm960View::done(int Result) {
    if (!FFechada) {
        FFechada = true;
        Guarded([this] { FLogic->FormClose(); })();
    }
    QDialog::done(Result);
}

// The close is queued because the logic asks for it from inside its own handlers; closing at once
// would run the closing steps in the middle of the handler that asked.
void TForm960View::Fecha() {
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

void TForm960View::Ampulheta(bool Ligada) {
    // Qt stacks override cursors, so each set needs exactly one restore. Ignoring a repeated state
    // keeps at most one on the stack and lets callers switch the hourglass off twice.
    if (Ligada == FAmpulheta) return;
    FAmpulheta = Ligada;
    if (Ligada)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm960View::Visualiza(velqor::TReport& Relatorio, bool Maximizada) {
    // Stays a null rectangle when maximised. Otherwise it takes the geometry of the parent's
    // top-level window, or the screen's free area when there is no parent.
    QRect Principal;
    if (!Maximizada) {
        if (QWidget* Janela = parentWidget() ? parentWidget()->window() : nullptr)
            Principal = Janela->geometry();
        else if (const QScreen* Tela = screen())
            Principal = Tela->availableGeometry();
    }
    TForm961View Preview(FDM, Principal, this);
    // The report is built before the modal loop starts, so an error raised while building leaves
    // this method without the preview having been run, and reaches the logic's handler.
    Preview.Logic().VisualizarRelatorio(Relatorio);
    velqor::RunModal(Preview);
}

bool TForm960View::Imprime(const velqor::TReportDocument& Paginas) {
    return velqor::PrintWithDialog(Paginas, this);
}

} // namespace quelmaro
