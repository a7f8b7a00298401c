/*
 * Builds the window for inserting, changing, deleting or browsing records and joins it to a logic
 * object that decides what happens. The constructor makes the pages and buttons, hangs callbacks
 * on the logic, binds control states to widgets by object name, and only then lets the logic
 * start. From there clicks, keys and focus changes go from the widgets to the logic, while page
 * changes, closing and grid columns come back through the callbacks. FMostrando marks page
 * switches made by the view itself, so that they are not reported as the user's. Activation is
 * wired at the first show, once the view sits in its MDI subwindow.
 */
#include "app/records/record_window_view.h"

#include "app/forms/upper_case_validator.h"
#include "platform/ui/causes_validation.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_check_box.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo_box.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/guarded_slot.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::Guarded;

namespace {

// The object name matters as much as the caption: CriaBotoes looks buttons up by it, and the
// control binder matches states to widgets through it.
QPushButton* Botao(QWidget* Pai, const char* Nome, const QString& Texto) {
    auto* Result = new QPushButton(Texto, Pai);
    Result->setObjectName(Nome);
    return Result;
}

// Indexed by the numeric value of TTipoJanela, so the entries must keep that order. Entry 0 is
// empty because an insert window has no list page.
const QString CaptionLista[] = {QString(), QStringLiteral("Seleção"), QStringLiteral("Exclusão"),
                                QStringLiteral("Consulta")};
// Same index as CaptionLista. The empty entry belongs to the delete window, whose second tab is
// hidden.
const QString CaptionFormulario[] = {QStringLiteral("INCLUSÃO"), QStringLiteral("Alteração"), QString(),
                                     QStringLiteral("Detalhamento da Consulta")};

} // namespace

// Tipo and the class of Logica must agree, since later code casts the logic according to Tipo
// without a check. The parameter Logica is empty once the members are initialised, so the body
// goes through FLogica.
TJanelaRegistroView::TJanelaRegistroView(std::unique_ptr<TJanelaRegistro> Logica, TTipoJanela Tipo,
                                         const std::vector<TControleCampo>& Campos, QWidget* Parent)
    : QWidget(Parent), FLogica(std::move(Logica)), FTipo(Tipo) {
    setObjectName(FLogica->Nome());
    // Closing the view destroys it, and the logic it owns goes with it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* Coluna = new QVBoxLayout(this);
    FPaginas = new QTabWidget(this);
    FPaginas->setObjectName("PageControl1");
    if (Tipo == TTipoJanela::Inclusao) {
        // The insert window is the form alone.
        FTabSheet1 = CriaFormulario(Campos);
        // CriaFormulario leaves its page unnamed because the form is the first page here and the
        // second one in the change and browse windows.
        FTabSheet1->setObjectName("TabSheet1");
        FPaginas->addTab(FTabSheet1, CaptionFormulario[0]);
        // An empty page stands in so that FTabSheet2 is never null: MostraPagina, MostraAba and
        // the visibility calls below use both page pointers without a test.
        FTabSheet2 = new QWidget(FPaginas);
        FTabSheet2->setObjectName("TabSheet2");
        FPaginas->addTab(FTabSheet2, QString());
    } else {
        FTabSheet1 = CriaLista();
        FPaginas->addTab(FTabSheet1, CaptionLista[static_cast<int>(Tipo)]);
        // The delete window makes no field controls, so Campos has no effect there.
        FTabSheet2 = Tipo == TTipoJanela::Exclusao ? new QWidget(FPaginas) : CriaFormulario(Campos);
        FTabSheet2->setObjectName("TabSheet2");
        FPaginas->addTab(FTabSheet2, CaptionFormulario[static_cast<int>(Tipo)]);
        // The delete window is its list alone: its empty second page has no
        // tab button.
        if (Tipo == TTipoJanela::Exclusao) FPaginas->setTabVisible(1, false);
    }
    Coluna->addWidget(FPaginas, 1);
    Coluna->addWidget(CriaBotoes());

    FEnterAsTab = new velqor::TEnterAsTab(this);
    FEnterAsTab->setObjectName("JvEnterAsTab1");

    TJanelaRegistro& L = *FLogica;
    // The callbacks are set before FormCreate runs at the end of the constructor, so whatever it
    // asks of the view already has a receiver.
    L.OnPagina = [this](TPagina Pagina) { MostraPagina(Pagina); };
    L.OnFecha = [this] { Fecha(); };
    L.OnColunas = [this] {
        // FGrade stays null in an insert window, which never calls CriaLista.
        if (FGrade) FGrade->SetColumns(FLogica->ColunasGrade());
    };
    if (auto* Lista = dynamic_cast<TJanelaLista*>(&L)) {
        // The notice is painted at once; no other event runs meanwhile (an
        // activation among them would start another while this one runs).
        Lista->OnRepinta = [this] {
            auto* Aviso = findChild<QWidget*>("frAviso");
            if (!Aviso || !Aviso->isVisible()) return;
            // A label that has just been shown gets its place only when the layout next runs,
            // normally from the event loop. Activating the layout here gives the notice its
            // geometry before it is painted.
            if (QLayout* Layout = FTabSheet1->layout()) Layout->activate();
            Aviso->repaint();
        };
        // isVisibleTo(this) ignores whether the view itself is on screen yet, so the answer also
        // holds before the first show. It is false while the list page is not the current one. The
        // QPointer turns null if the grid is destroyed first.
        Lista->OnGradeNaTela = [this, Grade = QPointer<QWidget>(FGrade)] {
            return Grade && Grade->isVisibleTo(this);
        };
    }
    L.OnActivate = [this] { FLogica->FormActivate(); };
    // A page's visible state is its tab button's (MostraAba): the page
    // itself shows while it is the current one.
    velqor::TControlBinder::KeepVisibility(FTabSheet1);
    velqor::TControlBinder::KeepVisibility(FTabSheet2);
    // Comes after the pages and buttons exist, so that their states find them. Widgets added later
    // need ApplyAll, as in AdicionaPeriodo, which finds this binder as a child of the view.
    new velqor::TControlBinder(this, L.Controls);
    L.Controls.AddChangeListener(
        [this](const velqor::TControlState& Controle, velqor::TControlProperty Propriedade) {
            if (Propriedade == velqor::TControlProperty::Visible &&
                (Controle.Name() == "TabSheet1" || Controle.Name() == "TabSheet2"))
                MostraAba(Controle.Name(), Controle.Visible());
        });
    // The listener hears only later changes, so the present state of both pages is applied once by
    // hand. A page without a state keeps the tab it was built with.
    for (const QString& Nome : {QStringLiteral("TabSheet1"), QStringLiteral("TabSheet2")})
        if (const velqor::TControlState* Estado = L.Controls.Find(Nome)) MostraAba(Nome, Estado->Visible());
    // Connected after the pages were added, because adding the first tab already emits
    // currentChanged. Switches made by MostraPagina and MostraAba are dropped through FMostrando;
    // a click on the second tab arrives as index 1 and is reported as TabSheet2.
    connect(FPaginas, &QTabWidget::currentChanged, this, Guarded([this](int Indice) {
                if (FMostrando) return;
                if (auto* Lista = dynamic_cast<TJanelaLista*>(FLogica.get()))
                    Lista->PageControl1Change(Indice == 0 ? TPagina::TabSheet1 : TPagina::TabSheet2);
            }));
    L.FormCreate();
    // Shows the page the logic holds as active after FormCreate, whether or not it called OnPagina
    // on the way.
    MostraPagina(L.PaginaAtiva());
}

TJanelaRegistroView::~TJanelaRegistroView() {
    // The widgets go before the logic whose data source and states they
    // follow.
    const QObjectList Filhos = children();
    // Without this loop the members, FLogica among them, would be destroyed first and the child
    // widgets only later by the base class. The loop walks a copy of the list because each
    // deletion removes the child from children().
    for (QObject* Filho : Filhos)
        delete Filho;
}

// Called only for windows other than insert. The slots cast the logic to TJanelaLista unchecked
// and rely on that.
QWidget* TJanelaRegistroView::CriaLista() {
    auto* Pagina = new QWidget(FPaginas);
    Pagina->setObjectName("TabSheet1");
    auto* Coluna = new QVBoxLayout(Pagina);
    auto* Panel6 = new QFrame(Pagina);
    Panel6->setObjectName("Panel6");
    FPanel6 = Panel6;
    auto* Linha = new QHBoxLayout(Panel6);
    auto* Rotulo = new QLabel(Panel6);
    Rotulo->setObjectName("LabelFiltro");
    auto* Filtro = new QLineEdit(Panel6);
    Filtro->setObjectName("frFiltro");
    Filtro->setMaxLength(60);
    Filtro->setValidator(new TMaiusculas(Filtro));
    auto* Filtrar = Botao(Panel6, "BotaoFiltrar", QStringLiteral("Filtrar"));
    Linha->addWidget(Rotulo);
    Linha->addWidget(Filtro, 1);
    Linha->addWidget(Filtrar);
    connect(Filtrar, &QPushButton::clicked, this,
            Guarded([this] { static_cast<TJanelaLista&>(*FLogica).BotaoFiltrarClick(); }));
    // Return in the filter line does the same as the button. QLineEdit emits this signal only
    // while the validator accepts the text.
    connect(Filtro, &QLineEdit::returnPressed, this,
            Guarded([this] { static_cast<TJanelaLista&>(*FLogica).BotaoFiltrarClick(); }));
    Coluna->addWidget(Panel6);
    auto* Aviso = new QLabel(Pagina);
    Aviso->setObjectName("frAviso");
    Coluna->addWidget(Aviso);
    FGrade = new velqor::TDBGrid(Pagina);
    FGrade->setObjectName("DBGrid1");
    // The grid keeps using a data source that lives inside the logic, one reason why the
    // destructor removes the widgets first.
    FGrade->SetDataSource(&FLogica->DataSource1());
    // Lets eventFilter see the grid gain and lose focus, which switches the Enter-as-Tab helper
    // off and on.
    FGrade->installEventFilter(this);
    Coluna->addWidget(FGrade, 1);
    connect(FGrade, &velqor::TDBGrid::TitleClick, this, Guarded([this](int, velqor::TField* Field) {
                static_cast<TJanelaLista&>(*FLogica).DBGrid1TitleClick(Field);
            }));
    connect(FGrade, &velqor::TDBGrid::KeyDown, this,
            Guarded([this](int Key, Qt::KeyboardModifiers Modifiers) { GradeTecla(Key, Modifiers); }));
    connect(FGrade, &QAbstractItemView::doubleClicked, this,
            Guarded([this](const QModelIndex&) { GradeDuploClique(); }));
    auto* Navegacao = new QFrame(Pagina);
    Navegacao->setObjectName("PanelNavegacao");
    auto* Botoes = new QHBoxLayout(Navegacao);
    const std::tuple<const char*, const char*, TNavegacao> Setas[] = {
        {"BotaoPrimeiro", "Primeiro", TNavegacao::Primeiro},
        {"BotaoAnterior", "Anterior", TNavegacao::Anterior},
        {"BotaoProximo", "Próximo", TNavegacao::Proximo},
        {"BotaoUltimo", "Último", TNavegacao::Ultimo}};
    for (const auto& [Nome, Dica, Direcao] : Setas) {
        auto* Seta = Botao(Navegacao, Nome, QString::fromUtf8(Dica));
        Seta->setToolTip(QString::fromUtf8(Dica));
        // The direction is copied into the lambda by name, since a structured binding cannot be
        // captured directly before C++20, and the table is gone when the button is clicked.
        connect(Seta, &QPushButton::clicked, this,
                Guarded([this, Direcao = Direcao] { static_cast<TJanelaLista&>(*FLogica).Navega(Direcao); }));
        Botoes->addWidget(Seta);
    }
    auto* Contador = new QLabel(Navegacao);
    Contador->setObjectName("Label5");
    Botoes->addWidget(Contador);
    Botoes->addStretch(1);
    Coluna->addWidget(Navegacao);
    // Without rows the grid is hidden: the filter line, the period box and
    // the notice stay at the top instead of spreading over the page.
    Coluna->addStretch(0);
    return Pagina;
}

// Turns each entry of Campos into one bound control, in the order given, which is also the order
// of the rows. Entries can drop out on the way: those not meant for inserting, and lookups the
// logic does not know.
QWidget* TJanelaRegistroView::CriaFormulario(const std::vector<TControleCampo>& Campos) {
    // A form taller than the screen scrolls: the buttons below it stay in
    // sight.
    auto* Pagina = new QScrollArea(FPaginas);
    Pagina->setFrameShape(QFrame::NoFrame);
    Pagina->setWidgetResizable(true);
    auto* Conteudo = new QWidget(Pagina);
    auto* Coluna = new QVBoxLayout(Conteudo);
    auto* Grupo = new QGroupBox(Conteudo);
    Grupo->setObjectName("GroupBox1");
    auto* Formulario = new QFormLayout(Grupo);
    velqor::TDataSource* Fonte = &FLogica->DataSource1();
    // A row without a label continues the one above ("Observações" on two
    // lines): messages name it by that label.
    QString RotuloAcima;
    for (const TControleCampo& Campo : Campos) {
        if (Campo.SemInclusao && FTipo == TTipoJanela::Inclusao) continue;
        QWidget* Controle = nullptr;
        switch (Campo.Tipo) {
        case TTipoControle::Edit: {
            auto* Edit = new velqor::TDBEdit(Grupo);
            Edit->SetCharCase(Campo.Caixa);
            if (Campo.Maximo > 0) Edit->SetMaxLength(Campo.Maximo);
            Edit->SetDataSource(Fonte);
            Edit->SetDataField(Campo.Campo);
            Controle = Edit;
            break;
        }
        case TTipoControle::Spin: {
            auto* Spin = new velqor::TDBSpinEdit(Grupo);
            // Both bounds are passed on as they stand; 0 has no special meaning here, unlike the
            // maximum length of an edit.
            Spin->SetMinValue(Campo.Minimo);
            Spin->SetMaxValue(Campo.Maximo);
            Spin->SetDataSource(Fonte);
            Spin->SetDataField(Campo.Campo);
            Controle = Spin;
            break;
        }
        case TTipoControle::Calc: {
            auto* Calc = new velqor::TDBCalcEdit(Grupo);
            Calc->SetDisplayFormat(Campo.Formato.empty() ? std::string("#,##0.00") : Campo.Formato);
            Calc->SetMaxValue(Campo.Maximo);
            Calc->SetDataSource(Fonte);
            Calc->SetDataField(Campo.Campo);
            Controle = Calc;
            break;
        }
        case TTipoControle::Date: {
            auto* Data = new velqor::TDBDateEdit(Grupo);
            Data->SetMinDate(Campo.DataMinima);
            Data->SetDataSource(Fonte);
            Data->SetDataField(Campo.Campo);
            Controle = Data;
            break;
        }
        case TTipoControle::Lookup: {
            // The lookup is found by the control's name, not by its field, and belongs to the
            // logic; the box only refers to it. If there is none, the continue leaves the switch
            // and goes to the next field, so no row appears.
            velqor::TDBLookupCombo* Combo = FLogica->Lookup(Campo.Nome);
            if (!Combo) continue;
            Controle = new velqor::TDBLookupComboBox(*Combo, Grupo);
            break;
        }
        case TTipoControle::Check: {
            auto* Caixa = new velqor::TDBCheckBox(Grupo);
            // A check box carries its own label, so its row below is added without one and spans
            // both columns.
            Caixa->setText(Campo.Rotulo);
            Caixa->SetDataSource(Fonte);
            Caixa->SetDataField(Campo.Campo);
            Controle = Caixa;
            break;
        }
        }
        // This name is what AoSair and the control states use to find the control.
        Controle->setObjectName(Campo.Nome);
        // A hidden control is still bound to its field and can be found by name; it just gets no
        // row. It also leaves RotuloAcima untouched.
        if (Campo.Oculto) {
            Controle->hide();
            continue;
        }
        if (Campo.Tipo == TTipoControle::Check) {
            Formulario->addRow(Controle);
        } else {
            // With the labels "Observações" and then an empty one, the second control gets the
            // accessible name "Observações". Several unlabelled rows in succession all take the
            // same label.
            if (Campo.Rotulo.isEmpty())
                Controle->setAccessibleName(RotuloAcima);
            else
                RotuloAcima = Campo.Rotulo;
            Formulario->addRow(Campo.Rotulo, Controle);
        }
    }
    Coluna->addWidget(Grupo);
    Coluna->addStretch(1);
    Pagina->setWidget(Conteudo);
    return Pagina;
}

// Each window kind gets its own buttons, followed by the close button they all share. FTipo
// selects an unchecked cast to the matching logic class, so a wrong pairing in the constructor
// call would be undefined behaviour.
QWidget* TJanelaRegistroView::CriaBotoes() {
    auto* Painel = new QFrame(this);
    Painel->setObjectName("PanelBotoes");
    auto* Linha = new QHBoxLayout(Painel);
    // The leading stretch pushes the buttons to the right edge.
    Linha->addStretch(1);
    // Creates a button, connects it and appends it, so the order of the calls is the order on
    // screen. The actions hold raw pointers to the logic, which outlives the buttons because the
    // destructor deletes the widgets first.
    auto Liga = [this, Linha, Painel](const char* Nome, const QString& Texto, std::function<void()> Acao) {
        QPushButton* Result = Botao(Painel, Nome, Texto);
        connect(Result, &QPushButton::clicked, this, Guarded(std::move(Acao)));
        Linha->addWidget(Result);
    };
    TJanelaRegistro* L = FLogica.get();
    switch (FTipo) {
    case TTipoJanela::Inclusao: {
        auto* J = static_cast<TForm940*>(L);
        Liga("BotaoOK", QStringLiteral("OK"), [J] { J->BotaoOKClick(); });
        Liga("BotaoCancela", QStringLiteral("Cancela"), [J] { J->BotaoCancelaClick(); });
        break;
    }
    case TTipoJanela::Alteracao: {
        auto* J = static_cast<TForm942*>(L);
        Liga("BotaoAltera", QStringLiteral("Altera"), [J] { J->BotaoAlteraClick(); });
        Liga("BotaoOK", QStringLiteral("OK"), [J] { J->BotaoOKClick(); });
        Liga("BotaoCancela", QStringLiteral("Cancela"), [J] { J->BotaoCancelaClick(); });
        break;
    }
    case TTipoJanela::Exclusao: {
        auto* J = static_cast<TForm944*>(L);
        Liga("BotaoExclui", QStringLiteral("Exclui"), [J] { J->BotaoExcluiClick(); });
        break;
    }
    case TTipoJanela::Consulta: {
        auto* J = static_cast<TForm946*>(L);
        Liga("BotaoDetalhaConsulta", QStringLiteral("Detalha"), [J] { J->BotaoDetalhaConsultaClick(); });
        Liga("BotaoOK", QStringLiteral("OK"), [J] { J->BotaoOKClick(); });
        Liga("BotaoCancela", QStringLiteral("Cancela"), [J] { J->BotaoCancelaClick(); });
        break;
    }
    }
    Liga("BotaoFechar", QStringLiteral("Fechar"), [L] { L->BotaoFecharClick(); });
    // Cancelling and closing are reached whatever an edit holds.
    for (const char* Nome : {"BotaoCancela", "BotaoFechar"})
        if (auto* Saida = Painel->findChild<QPushButton*>(Nome)) velqor::SetCausesValidation(Saida, false);
    return Painel;
}

// A name without a widget is ignored, for example a field left out of the insert window. Several
// actions may be registered for one control: they run in the order of registration, and Qt keeps a
// repeated filter on the same object only once.
void TJanelaRegistroView::AoSair(const QString& Controle, std::function<void()> Acao) {
    if (QWidget* Widget = findChild<QWidget*>(Controle)) {
        Widget->installEventFilter(this);
        FSaidas.emplace_back(Widget, std::move(Acao));
    }
}

// Does nothing in a window without a list page. Acao is called only when the box changes, not for
// its initial unchecked state.
void TJanelaRegistroView::AdicionaQualquerParte(std::function<void(bool)> Acao) {
    if (!FPanel6) return;
    auto* Caixa = new QCheckBox(QStringLiteral("localizar em qualquer parte do texto"), FPanel6);
    Caixa->setObjectName("frQualquerParte");
    FPanel6->layout()->addWidget(Caixa);
    connect(Caixa, &QCheckBox::toggled, this,
            Guarded([Acao = std::move(Acao)](bool Marcada) { Acao(Marcada); }));
}

void TJanelaRegistroView::AdicionaPeriodo(const QString& Titulo) {
    if (!FPanel6) return;
    // The cast holds because CriaLista gives this page a QVBoxLayout.
    auto* Coluna = static_cast<QVBoxLayout*>(FTabSheet1->layout());
    auto* Periodo = new QGroupBox(Titulo, FTabSheet1);
    Periodo->setObjectName("GroupBoxPeriodo");
    auto* Linha = new QHBoxLayout(Periodo);
    for (const char* Nome : {"frData1", "frData2"}) {
        auto* Data = new QLineEdit(Periodo);
        Data->setObjectName(Nome);
        // The mask leaves eight digit positions and uses a space as the blank. text() drops
        // blanks, so an untouched line reads "//" and not an empty string.
        Data->setInputMask(QStringLiteral("99/99/9999; "));
        // The layout is empty when frData1 is added, so the separator goes in only before frData2.
        if (Linha->count() > 0) Linha->addWidget(new QLabel(QStringLiteral(" a "), Periodo));
        Linha->addWidget(Data);
    }
    Linha->addStretch(1);
    // Panel6 is at index 0, so the box goes in at 1 and moves the notice to 2, ahead of the grid.
    Coluna->insertWidget(Coluna->indexOf(FPanel6) + 1, Periodo);
    // The states set before the box was there reach its lines now.
    if (auto* Ligacao = findChild<velqor::TControlBinder*>()) Ligacao->ApplyAll();
}

// The wiring waits for the first show because the parent is a QMdiSubWindow only after the view
// has been placed in the MDI area. A view whose parent is something else at that moment gets no
// activation calls from here.
void TJanelaRegistroView::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (FAtivacaoLigada) return;
    // Set before showMaximized below, so a further show event cannot connect the signal twice.
    FAtivacaoLigada = true;
    // Each activation of the tab's window runs the activation work.
    if (auto* Sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        Sub->setWindowFlags(Qt::FramelessWindowHint);
        connect(Sub, &QMdiSubWindow::windowStateChanged, this,
                Guarded([this](Qt::WindowStates Antes, Qt::WindowStates Agora) {
                    // Only the step from inactive to active counts: a window that is active and
                    // becomes maximized as well does not run the activation again. Losing the
                    // active state clears FAtivada for the next round.
                    if (!(Antes & Qt::WindowActive) && (Agora & Qt::WindowActive)) Ativa();
                    if (!(Agora & Qt::WindowActive)) FAtivada = false;
                }));
        Sub->showMaximized();
        // A window opened beside another becomes active while it is being
        // shown, before this view hears it: once it is in its tab, the
        // activation it missed runs.
        QTimer::singleShot(0, this, Guarded([this, Sub = QPointer<QMdiSubWindow>(Sub)] {
                               if (Sub && (Sub->windowState() & Qt::WindowActive) && !FAtivada) Ativa();
                           }));
    }
}

void TJanelaRegistroView::Ativa() {
    // Set before the call, so that the delayed check in showEvent does not start a second
    // activation if it runs while this one is still at work.
    FAtivada = true;
    FLogica->Activate();
}

// The logic sees the key first; true means it has used it up. Other keys take Qt's normal way on
// to the parent. Keys that the focused control accepts do not get here.
void TJanelaRegistroView::keyPressEvent(QKeyEvent* Event) {
    if (FLogica->FormKeyDown(Event->key())) {
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

// Only observes: the event is passed on to the base class and still reaches the widget.
bool TJanelaRegistroView::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FGrade) {
        // While the grid has the focus, Enter must arrive there as a key for GradeTecla instead of
        // moving to the next control.
        if (Event->type() == QEvent::FocusIn) FEnterAsTab->SetEnabled(false);
        if (Event->type() == QEvent::FocusOut) FEnterAsTab->SetEnabled(true);
    }
    if (Event->type() == QEvent::FocusOut)
        for (const auto& [Objeto, Acao] : FSaidas)
            if (Objeto == Watched) Guarded(Acao)();
    return QWidget::eventFilter(Watched, Event);
}

// setCurrentWidget emits currentChanged before it returns, so the flag has to surround the call;
// otherwise the logic would be told of a switch it asked for itself.
void TJanelaRegistroView::MostraPagina(TPagina Pagina) {
    FMostrando = true;
    FPaginas->setCurrentWidget(Pagina == TPagina::TabSheet1 ? FTabSheet1 : FTabSheet2);
    FMostrando = false;
}

void TJanelaRegistroView::MostraAba(const QString& Nome, bool Visivel) {
    QWidget* Pagina = Nome == "TabSheet1" ? FTabSheet1 : FTabSheet2;
    // Hiding the current tab makes Qt select another one, and that switch must not reach the logic
    // as a click either.
    FMostrando = true;
    FPaginas->setTabVisible(FPaginas->indexOf(Pagina), Visivel);
    // The state hides the tab's button, not the page.
    Pagina->setVisible(FPaginas->currentWidget() == Pagina);
    FMostrando = false;
}

// Gives the grid the keyboard equivalents of the buttons, chosen by the logic's class. Enter, on
// the main keys or the keypad, opens the row for change or detail; Delete acts only in a TForm944
// window. Combinations with Ctrl are left alone.
void TJanelaRegistroView::GradeTecla(int Key, Qt::KeyboardModifiers Modifiers) {
    if (Modifiers & Qt::ControlModifier) return;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        if (auto* Alteracao = dynamic_cast<TForm942*>(FLogica.get())) Alteracao->BotaoAlteraClick();
        if (auto* Consulta = dynamic_cast<TForm946*>(FLogica.get())) Consulta->BotaoDetalhaConsultaClick();
    }
    if (Key == Qt::Key_Delete)
        if (auto* Exclusao = dynamic_cast<TForm944*>(FLogica.get())) Exclusao->BotaoExcluiClick();
}

// Unlike the keys, a double click has an action in all three list windows, including the delete
// window.
void TJanelaRegistroView::GradeDuploClique() {
    if (auto* Alteracao = dynamic_cast<TForm942*>(FLogica.get())) Alteracao->BotaoAlteraClick();
    if (auto* Exclusao = dynamic_cast<TForm944*>(FLogica.get())) Exclusao->BotaoExcluiClick();
    if (auto* Consulta = dynamic_cast<TForm946*>(FLogica.get())) Consulta->BotaoDetalhaConsultaClick();
}

// In an MDI area the subwindow must be closed, since closing the view alone would not address its
// frame. The deletion that WA_DeleteOnClose asks for is deferred to the event loop, so the logic
// method that called OnFecha can still return.
void TJanelaRegistroView::Fecha() {
    if (auto* Sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        Sub->close();
    else
        close();
}

} // namespace quelmaro
