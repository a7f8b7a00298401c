/*
 * Builds the preview dialog and joins it to TForm961 in both directions. Button clicks, edits in
 * the page box and viewer signals run handlers of the logic; the logic answers through
 * IVisualizador, whose methods here pass straight on to FViewer. All the wiring is done in the
 * constructor and its order counts: the named widgets and FViewer come first, then the logic that
 * may call them, then the binder and the connections. The window's size is settled last, from the
 * rectangle the logic reports.
 */
#include "app/reports/preview_window_view.h"

#include "platform/report/report_viewer.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::Guarded;

TForm961View::TForm961View(TDM& DM, QRect JanelaPrincipal, QWidget* Parent) : QDialog(Parent) {
    setObjectName("Form961");
    // CustomizeWindowHint drops the default title bar controls, so just the ones listed remain:
    // title, system menu and close, with no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* Coluna = new QVBoxLayout(this);
    Coluna->setContentsMargins(0, 0, 0, 0);
    Coluna->setSpacing(0);

    auto* Barra = new QWidget(this);
    Barra->setObjectName("pnlPreviewBar");
    Barra->setFocusPolicy(Qt::StrongFocus);
    auto* Linha = new QHBoxLayout(Barra);
    Linha->setContentsMargins(4, 2, 4, 2);
    // Buttons enter the row in the order of the calls below, which is therefore their order on
    // screen. The captures by reference hold only while the constructor runs, so no connection may
    // keep this lambda.
    auto Botao = [&](const char* Nome, const QString& Texto) {
        auto* Novo = new QToolButton(Barra);
        Novo->setObjectName(Nome);
        Novo->setText(Texto);
        // A click leaves the focus where it was, so someone typing in the page box stays in it.
        Novo->setFocusPolicy(Qt::NoFocus);
        Linha->addWidget(Novo);
        return Novo;
    };
    QToolButton* Imprime = Botao("spbPreviewPrint", QStringLiteral("Imprime"));
    QToolButton* Inteira = Botao("spbPreviewWhole", QStringLiteral("Página Inteira"));
    QToolButton* Primeira = Botao("spbPreviewFirst", QStringLiteral("|<"));
    QToolButton* Anterior = Botao("spbPreviewPrior", QStringLiteral("<"));
    FPagina = new QLineEdit(Barra);
    FPagina->setObjectName("mskPreviewPage");
    // Unfinished input still passes while typing: an emptied box or a lone "0" counts as
    // intermediate and is not rejected, so the textEdited handler can receive either. Five
    // characters are enough for the top value, 99999.
    FPagina->setValidator(new QIntValidator(1, 99999, FPagina));
    FPagina->setMaxLength(5);
    FPagina->setFixedWidth(FPagina->fontMetrics().horizontalAdvance(QStringLiteral("999999")) + 12);
    Linha->addWidget(FPagina);
    QToolButton* Proxima = Botao("spbPreviewNext", QStringLiteral(">"));
    QToolButton* Ultima = Botao("spbPreviewLast", QStringLiteral(">|"));
    QToolButton* Largura = Botao("spbPreviewWidth", QStringLiteral("Largura da Página"));
    QToolButton* Cem = Botao("spbPreview100Percent", QStringLiteral("100 %"));
    QToolButton* Mais = Botao("BotaoZoomMais", QStringLiteral("+"));
    QToolButton* Menos = Botao("BotaoZoomMenos", QStringLiteral("-"));
    auto* Percentual = new QLineEdit(Barra);
    Percentual->setObjectName("mskPreviewPercentage");
    Percentual->setReadOnly(true);
    Percentual->setFixedWidth(Percentual->fontMetrics().horizontalAdvance(QStringLiteral("9999 %")) + 12);
    Linha->addWidget(Percentual);
    QToolButton* Cancela = Botao("spbPreviewCancel", QStringLiteral("Cancela"));
    Linha->addStretch(1);
    QToolButton* Fechar = Botao("BotaoFechar", QStringLiteral("Fechar"));
    Coluna->addWidget(Barra);

    FViewer = new velqor::TReportViewer(this);
    FViewer->setObjectName("ppViewer1");
    Coluna->addWidget(FViewer, 1);
    auto* Status = new QLabel(this);
    Status->setObjectName("pnlStatusBar");
    Status->setContentsMargins(4, 2, 4, 2);
    Coluna->addWidget(Status);

    // FViewer must be set by now, since whatever the logic asks of its view lands there. The base
    // is private, so this conversion compiles only inside the class.
    FLogic = std::make_unique<TForm961>(DM, static_cast<IVisualizador&>(*this), JanelaPrincipal);
    FLogic->OnFecha = [this] { close(); };
    // 128 of 255 is an opacity of about 0.5; switching it off makes the window fully opaque again.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    new velqor::TControlBinder(this, FLogic->Controls);

    // The slots below keep this raw pointer. It stays good because FLogic is set once and not
    // replaced while the dialog lives.
    TForm961* Logic = FLogic.get();
    connect(FViewer, &velqor::TReportViewer::PageChange, this,
            Guarded([Logic] { Logic->ppViewer1PageChange(); }));
    connect(FViewer, &velqor::TReportViewer::StatusChange, this,
            Guarded([Logic] { Logic->ppViewer1StatusChange(); }));
    connect(FViewer, &velqor::TReportViewer::LayoutFailed, this,
            Guarded([Logic](const std::string& Erro) { Logic->ErroNaMontagem(Erro); }));
    // The logic hears of the change first; then the cursor follows Busy(), so the same slot both
    // sets the wait cursor and takes it away.
    connect(FViewer, &velqor::TReportViewer::PrintStateChange, this, Guarded([this, Barra, Status] {
                FLogic->ppViewer1PrintStateChange();
                const Qt::CursorShape Forma = FViewer->Busy() ? Qt::WaitCursor : Qt::ArrowCursor;
                for (QWidget* Area : {static_cast<QWidget*>(Barra), static_cast<QWidget*>(FViewer),
                                      static_cast<QWidget*>(Status)})
                    Area->setCursor(Forma);
                // A child widget shows its parent's cursor unless it has its own. The arrow set
                // here keeps the cancel button looking clickable while the rest of the bar shows
                // the wait cursor.
                findChild<QToolButton*>("spbPreviewCancel")->setCursor(Qt::ArrowCursor);
            }));
    connect(Imprime, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewPrintClick(); }));
    connect(Inteira, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewWholeClick(); }));
    connect(Primeira, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewFirstClick(); }));
    connect(Anterior, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewPriorClick(); }));
    connect(Proxima, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewNextClick(); }));
    connect(Ultima, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewLastClick(); }));
    connect(Largura, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewWidthClick(); }));
    connect(Cem, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreview100PercentClick(); }));
    connect(Mais, &QToolButton::clicked, this, Guarded([Logic] { Logic->BotaoZoomMaisClick(); }));
    connect(Menos, &QToolButton::clicked, this, Guarded([Logic] { Logic->BotaoZoomMenosClick(); }));
    connect(Cancela, &QToolButton::clicked, this, Guarded([Logic] { Logic->spbPreviewCancelClick(); }));
    connect(Fechar, &QToolButton::clicked, this, Guarded([Logic] { Logic->BotaoFecharClick(); }));
    // textEdited fires for the user's typing but not for setText, so a page number written by the
    // program does not come back as a request to change page.
    connect(FPagina, &QLineEdit::textEdited, this,
            Guarded([Logic](const QString& Texto) { Logic->mskPreviewPageChange(Texto); }));

    // A null rectangle such as QRect() has no width or height and takes this branch. The flag is
    // added to the current state, which keeps the other state bits.
    if (FLogic->Geometria().isEmpty()) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        setGeometry(FLogic->Geometria());
    }
}

// FLogic goes as a member, before the QDialog base deletes the child widgets, so the viewer still
// exists while the logic is being destroyed.
TForm961View::~TForm961View() = default;

// This and the methods down to Cancel are the logic's whole reach into the page view. They add no
// checks or state, so limits on pages and zoom belong to the logic or to FViewer.
void TForm961View::Render(velqor::TReport& Relatorio) {
    FViewer->Render(Relatorio);
}
int TForm961View::AbsolutePageNo() const {
    return FViewer->AbsolutePageNo();
}
void TForm961View::GotoPage(int Pagina) {
    FViewer->GotoPage(Pagina);
}
void TForm961View::FirstPage() {
    FViewer->FirstPage();
}
void TForm961View::PriorPage() {
    FViewer->PriorPage();
}
void TForm961View::NextPage() {
    FViewer->NextPage();
}
void TForm961View::LastPage() {
    FViewer->LastPage();
}
void TForm961View::SetZoomSetting(velqor::TZoomSetting Valor) {
    FViewer->SetZoomSetting(Valor);
}
void TForm961View::SetZoomPercentage(int Valor) {
    FViewer->SetZoomPercentage(Valor);
}
int TForm961View::CalculatedZoom() const {
    return FViewer->CalculatedZoom();
}
bool TForm961View::Busy() const {
    return FViewer->Busy();
}
QString TForm961View::Status() const {
    return FViewer->Status();
}
void TForm961View::Print() {
    FViewer->Print();
}
void TForm961View::Cancel() {
    FViewer->Cancel();
}

} // namespace quelmaro
