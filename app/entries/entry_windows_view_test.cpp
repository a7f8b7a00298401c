// The entry windows' views, offscreen with real widgets: the names of each
// window's controls against its list, the data controls in their tab
// order, and a view on its logic (the lookups listing their rows, the date
// line read back by the checks); each list window showing its list page on
// its first activation, a delete that never acts on a grid out of sight,
// Cancela and Fechar reached whatever the date line holds, and "Altera"
// back with the list after an edit.

#include "app/entries/entry_window_registry.h"
#include "app/entries/fuelling_windows.h"
#include "app/records/record_window_view.h"
#include "app/testing/test_entry_windows.h"
#include "app/testing/test_record_views.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo_box.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <set>

namespace quelmaro::testing {
namespace {

std::vector<QString> Nomes(const QWidget& View) {
    std::set<QString> Result;
    if (!View.objectName().isEmpty()) Result.insert(View.objectName());
    for (const QObject* Objeto : View.findChildren<QObject*>())
        if (!Objeto->objectName().isEmpty() && !Objeto->objectName().startsWith("qt_") &&
            !qobject_cast<const QTabBar*>(Objeto->parent()))
            Result.insert(Objeto->objectName());
    return {Result.begin(), Result.end()};
}

// The named data controls of the form, in the order the user tabs through.
std::vector<QString> Ordem(const QWidget& View) {
    std::vector<QString> Result;
    const auto* Grupo = View.findChild<QGroupBox*>("GroupBox1");
    if (!Grupo) return Result;
    for (const QWidget* Controle : Grupo->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!Controle->objectName().isEmpty()) Result.push_back(Controle->objectName());
    return Result;
}

std::vector<QString> Junta(std::initializer_list<std::vector<QString>> Partes) {
    std::vector<QString> Result;
    for (const auto& Parte : Partes)
        Result.insert(Result.end(), Parte.begin(), Parte.end());
    std::sort(Result.begin(), Result.end());
    return Result;
}

const std::vector<QString> Comum{"PageControl1", "TabSheet1",   "TabSheet2",
                                 "PanelBotoes",  "BotaoFechar", "JvEnterAsTab1"};
const std::vector<QString> Lista{"Panel6",          "LabelFiltro",  "frFiltro",       "BotaoFiltrar",
                                 "frAviso",         "DBGrid1",      "PanelNavegacao", "BotaoPrimeiro",
                                 "BotaoAnterior",   "BotaoProximo", "BotaoUltimo",    "Label5",
                                 "GroupBoxPeriodo", "frData1",      "frData2"};
const std::vector<QString> Inclusao{"GroupBox1", "BotaoOK", "BotaoCancela"};
const std::vector<QString> Alteracao{"GroupBox1", "BotaoAltera", "BotaoOK", "BotaoCancela"};
const std::vector<QString> Exclusao{"BotaoExclui"};
const std::vector<QString> Consulta{"GroupBox1", "BotaoDetalhaConsulta", "BotaoOK", "BotaoCancela"};

const std::vector<QString> Abastecimento{"T04_NUMVEICULO", "T05_NUMCOMBUST", "T10_NUMFORNEC",
                                         "T07_DATA",       "T07_KM",         "T07_LITROS",
                                         "T07_VALOR",      "frNome",         "frNumero"};
// The date edit's calendar.
const std::vector<QString> Calendario{"Calendario"};
const std::vector<QString> Oleo{"T04_NUMVEICULO", "T10_NUMFORNEC", "T09_DATA", "T09_KM",
                                "T09_PROXTROCA",  "T09_VALOR",     "frNome",   "frNumero"};
const std::vector<QString> Despesa{"T04_NUMVEICULO", "T06_NUMDESPESA", "T10_NUMFORNEC", "T08_DATA",
                                   "T08_KM",         "T08_VALOR",      "frNome",        "frNumero"};

class EntryViewsTest : public EntryWindowsTest {
  protected:
    void SetUp() override {
        EntryWindowsTest::SetUp();
        RegistraLancamentos(Registro);
    }
    std::unique_ptr<QWidget> Cria(const QString& Classe) {
        const TJanelas::TCria* Cria = Registro.Procura(Classe);
        if (!Cria) return nullptr;
        return std::unique_ptr<QWidget>((*Cria)(*DM, nullptr));
    }
    // One entry of each table for the car and for the tractor, dated within
    // the lists' first period (today minus 15 days to today).
    void EntraUmDeCada() {
        for (const QString& Veiculo : {QStringLiteral("1"), QStringLiteral("4")}) {
            Sql("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
                "T07_Litros, T07_Valor) VALUES (" +
                Veiculo + ", 1, 1, '2023-03-20', 1000, 40, 250)");
            Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_ProxTroca, "
                "T09_Valor) VALUES (" +
                Veiculo + ", 1, '2023-03-20', 1000, 6000, 180)");
            Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
                "T08_Valor) VALUES (" +
                Veiculo + ", 1, 1, '2023-03-20', 1000, 90)");
        }
    }
    TJanelas Registro;
};

TEST_F(EntryViewsTest, EachWindowHasItsControlsByNameAndItsDataControlsInTabOrder) {
    const struct {
        const char* Classe;
        const std::vector<QString>& Campos;
        std::vector<QString> Nomes;
    } Janelas[] = {
        {"TForm200", Abastecimento, Junta({{"Form200"}, Comum, Inclusao, Abastecimento, Calendario})},
        {"TForm202", Abastecimento, Junta({{"Form202"}, Comum, Lista, Alteracao, Abastecimento, Calendario})},
        {"TForm204", {}, Junta({{"Form204"}, Comum, Lista, Exclusao})},
        {"TForm206", Abastecimento, Junta({{"Form206"}, Comum, Lista, Consulta, Abastecimento, Calendario})},
        {"TForm250", Abastecimento, Junta({{"Form250"}, Comum, Inclusao, Abastecimento, Calendario})},
        {"TForm252", Abastecimento, Junta({{"Form252"}, Comum, Lista, Alteracao, Abastecimento, Calendario})},
        {"TForm254", {}, Junta({{"Form254"}, Comum, Lista, Exclusao})},
        {"TForm256", Abastecimento, Junta({{"Form256"}, Comum, Lista, Consulta, Abastecimento, Calendario})},
        {"TForm210", Oleo, Junta({{"Form210"}, Comum, Inclusao, Oleo, Calendario})},
        {"TForm212", Oleo, Junta({{"Form212"}, Comum, Lista, Alteracao, Oleo, Calendario})},
        {"TForm214", {}, Junta({{"Form214"}, Comum, Lista, Exclusao})},
        {"TForm216", Oleo, Junta({{"Form216"}, Comum, Lista, Consulta, Oleo, Calendario})},
        {"TForm260", Oleo, Junta({{"Form260"}, Comum, Inclusao, Oleo, Calendario})},
        {"TForm262", Oleo, Junta({{"Form262"}, Comum, Lista, Alteracao, Oleo, Calendario})},
        {"TForm264", {}, Junta({{"Form264"}, Comum, Lista, Exclusao})},
        {"TForm266", Oleo, Junta({{"Form266"}, Comum, Lista, Consulta, Oleo, Calendario})},
        {"TForm220", Despesa, Junta({{"Form220"}, Comum, Inclusao, Despesa, Calendario})},
        {"TForm222", Despesa, Junta({{"Form222"}, Comum, Lista, Alteracao, Despesa, Calendario})},
        {"TForm224", {}, Junta({{"Form224"}, Comum, Lista, Exclusao})},
        {"TForm226", Despesa, Junta({{"Form226"}, Comum, Lista, Consulta, Despesa, Calendario})},
        {"TForm270", Despesa, Junta({{"Form270"}, Comum, Inclusao, Despesa, Calendario})},
        {"TForm272", Despesa, Junta({{"Form272"}, Comum, Lista, Alteracao, Despesa, Calendario})},
        {"TForm274", {}, Junta({{"Form274"}, Comum, Lista, Exclusao})},
        {"TForm276", Despesa, Junta({{"Form276"}, Comum, Lista, Consulta, Despesa, Calendario})},
    };
    for (const auto& Janela : Janelas) {
        SCOPED_TRACE(Janela.Classe);
        std::unique_ptr<QWidget> View = Cria(Janela.Classe);
        ASSERT_TRUE(View);
        EXPECT_EQ(Nomes(*View), Janela.Nomes);
        EXPECT_EQ(Ordem(*View), Janela.Campos);
    }
}

TEST_F(EntryViewsTest, TheInsertViewListsTheLookupsAndTheChecksReadTheDateLine) {
    std::unique_ptr<QWidget> View = Cria("TForm200");
    auto& Janela = static_cast<TForm200&>(static_cast<TJanelaRegistroView&>(*View).Logic());
    View->show();
    Janela.FormActivate();
    auto* Veiculos = View->findChild<velqor::TDBLookupComboBox*>("T04_NUMVEICULO");
    ASSERT_TRUE(Veiculos);
    // Active vehicles only, by name.
    QStringList Itens;
    for (int Index = 0; Index < Veiculos->count(); ++Index)
        Itens << Veiculos->itemText(Index);
    EXPECT_EQ(Itens, (QStringList{"AB CARRO", "CD CAMINHAO"}));
    auto* Data = View->findChild<velqor::TDBDateEdit*>("T07_DATA");
    ASSERT_TRUE(Data);
    EXPECT_EQ(Data->DateText(), "25/03/2023");
    // A line cleared to the empty mask is an empty date for the checks.
    Preenche(Janela, {{"T07_NumVeiculo", Carro}, {"T07_NumCombust", 1}, {"T07_NumFornec", 1}});
    Data->setText(velqor::EmptyDateMask);
    EXPECT_EQ(OK(Janela), std::vector<QString>{"É necessário o preenchimento da data."});
    EXPECT_EQ(Janela.Controls.FocusedName(), "T07_DATA");
}

TEST_F(EntryViewsTest, ADateTypedKeyByKeyFillsTheLineInOrder) {
    // Each entry's insert window, its date typed over the line's whole text
    // as the keyboard sends it: every key lands where the last one left the
    // cursor.
    const struct {
        const char* Classe;
        const char* Controle;
    } Janelas[] = {{"TForm200", "T07_DATA"}, {"TForm210", "T09_DATA"}, {"TForm220", "T08_DATA"}};
    for (const auto& Caso : Janelas) {
        SCOPED_TRACE(Caso.Classe);
        std::unique_ptr<QWidget> View = Cria(Caso.Classe);
        auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
        View->show();
        Janela.FormActivate();
        auto* Data = View->findChild<velqor::TDBDateEdit*>(Caso.Controle);
        ASSERT_TRUE(Data);
        Data->selectAll();
        for (const QChar Letra : QStringLiteral("15022023")) {
            QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_0 + Letra.digitValue(), Qt::NoModifier, QString(Letra));
            QApplication::sendEvent(Data, &Tecla);
        }
        EXPECT_EQ(Data->DateText(), "15/02/2023");
        EXPECT_EQ(Janela.Controls[Caso.Controle].Text(), "15/02/2023");
        EXPECT_EQ(Campo(Janela, Caso.Controle), "15/02/2023");
    }
}

// Types Texto key by key into Edit, its window active and the focus in it,
// over what it holds.
void DigitaTeclas(QWidget& Edit, const QString& Texto) {
    velqor::ShowAndFocus(*Edit.window(), &Edit);
    if (auto* Linha = qobject_cast<QLineEdit*>(&Edit)) Linha->selectAll();
    for (const QChar Letra : Texto) {
        QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_0 + Letra.digitValue(), Qt::NoModifier, QString(Letra));
        QApplication::sendEvent(&Edit, &Tecla);
    }
}

// A click on Botao as the mouse gives it: the press takes the focus first,
// then the button is clicked.
void ClicaBotao(QWidget& View, const char* Nome) {
    auto* Botao = View.findChild<QPushButton*>(Nome);
    ASSERT_TRUE(Botao) << Nome;
    Botao->setFocus(Qt::MouseFocusReason);
    Botao->click();
}

TEST_F(EntryViewsTest, EveryListWindowShowsItsFilterPeriodAndGridWithTheRowsOfTheFirstPeriod) {
    EntraUmDeCada();
    for (const char* Classe : {"TForm202", "TForm204", "TForm206", "TForm212", "TForm214", "TForm216",
                               "TForm222", "TForm224", "TForm226", "TForm252", "TForm254", "TForm256",
                               "TForm262", "TForm264", "TForm266", "TForm272", "TForm274", "TForm276"}) {
        SCOPED_TRACE(Classe);
        std::unique_ptr<QWidget> View = Cria(Classe);
        ASSERT_TRUE(View);
        View->resize(1000, 600);
        View->show();
        static_cast<TJanelaRegistroView&>(*View).Logic().Activate();
        for (const char* Parte :
             {"TabSheet1", "Panel6", "frFiltro", "GroupBoxPeriodo", "frData1", "DBGrid1"}) {
            auto* Widget = View->findChild<QWidget*>(Parte);
            ASSERT_TRUE(Widget) << Parte;
            EXPECT_TRUE(Widget->isVisible()) << Parte;
        }
        auto* Grade = View->findChild<velqor::TDBGrid*>("DBGrid1");
        EXPECT_EQ(Grade->model()->rowCount(), 1);
        // The list page is the one in sight, its tab button hidden.
        auto* Paginas = View->findChild<QTabWidget*>("PageControl1");
        EXPECT_EQ(Paginas->currentWidget()->objectName(), "TabSheet1");
    }
}

TEST_F(EntryViewsTest, ADeleteWithTheGridOutOfSightDeletesNothing) {
    EntraUmDeCada();
    std::unique_ptr<QWidget> View = Cria("TForm204");
    auto& Janela = static_cast<TForm944&>(static_cast<TJanelaRegistroView&>(*View).Logic());
    View->show();
    Janela.Activate();
    ASSERT_TRUE(Janela.GradeVisivel());
    // The list page out of sight, whatever the grid's own state says.
    View->findChild<QWidget*>("TabSheet1")->hide();
    EXPECT_FALSE(Janela.GradeVisivel());
    Recorder.Messages.clear();
    Recorder.Script({velqor::mrYes});
    Janela.BotaoExcluiClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{});
    EXPECT_EQ(Linhas("Select T07_NumAbastec From T07_ABAS Where T07_Exclusao is Null").size(), 2u);
}

TEST_F(EntryViewsTest, CancelaAndFecharAreReachedWithAnInvalidDateInTheLine) {
    const QString Pergunta = QStringLiteral("Confirma o cancelamento da inclusão ?");
    // The insert window: Cancela asks, Yes gives a fresh row of today.
    {
        std::unique_ptr<QWidget> View = Cria("TForm200");
        auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
        View->show();
        Janela.Activate();
        auto* Data = View->findChild<velqor::TDBDateEdit*>("T07_DATA");
        ASSERT_TRUE(Data);
        DigitaTeclas(*Data, "31022026");
        EXPECT_EQ(Data->DateText(), "31/02/2026");
        Recorder.Messages.clear();
        Recorder.Script({velqor::mrYes});
        ClicaBotao(*View, "BotaoCancela");
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{Pergunta});
        EXPECT_EQ(Data->DateText(), "25/03/2023");
    }
    // The edit window: Cancela goes back to the list, the row unchanged.
    {
        EntraUmDeCada();
        std::unique_ptr<QWidget> View = Cria("TForm202");
        auto& Janela = static_cast<TForm942&>(static_cast<TJanelaRegistroView&>(*View).Logic());
        View->show();
        Janela.Activate();
        Janela.BotaoAlteraClick();
        auto* Data = View->findChild<velqor::TDBDateEdit*>("T07_DATA");
        ASSERT_TRUE(Data);
        DigitaTeclas(*Data, "31022026");
        Recorder.Messages.clear();
        ClicaBotao(*View, "BotaoCancela");
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{});
        EXPECT_EQ(Janela.PaginaAtiva(), TPagina::TabSheet1);
        EXPECT_EQ(Janela.ClientDS1().State(), velqor::TDataSetState::dsBrowse);
        EXPECT_EQ(Linhas("Select T07_Data From T07_ABAS Where T07_NumVeiculo = 1"),
                  std::vector<QString>{"20/03/2023"});
    }
    // Fechar closes the window, the insert window's and the edit window's.
    for (const char* Classe : {"TForm200", "TForm202"}) {
        SCOPED_TRACE(Classe);
        QPointer<QWidget> View = Cria(Classe).release();
        auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
        View->show();
        Janela.Activate();
        if (auto* Alteracao = dynamic_cast<TForm942*>(&Janela)) Alteracao->BotaoAlteraClick();
        auto* Data = View->findChild<velqor::TDBDateEdit*>("T07_DATA");
        ASSERT_TRUE(Data);
        DigitaTeclas(*Data, "31022026");
        Recorder.Messages.clear();
        ClicaBotao(*View, "BotaoFechar");
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(View.isNull());
        EXPECT_EQ(Recorder.Texts(), std::vector<QString>{});
        delete View.data();
    }
}

// "Altera" shows again with the list after an edit ends by Cancela or OK.
TEST_F(EntryViewsTest, AlteraShowsAgainWithTheListAfterCancelaOrOK) {
    EntraUmDeCada();
    for (const char* Classe : {"TForm202", "TForm212", "TForm222", "TForm252", "TForm262", "TForm272"}) {
        SCOPED_TRACE(Classe);
        std::unique_ptr<QWidget> View = Cria(Classe);
        ASSERT_TRUE(View);
        AlteraVoltaComALista(*View);
    }
}

} // namespace
} // namespace quelmaro::testing
