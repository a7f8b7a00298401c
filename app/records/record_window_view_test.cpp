// The register windows' views, offscreen with real widgets: the names of
// their controls per window, a view following its logic, and "Altera" back
// with the list after an edit.

#include "app/records/record_window_view.h"
#include "app/registers/fuel_type_windows.h"
#include "app/registers/register_windows.h"
#include "app/testing/test_record_views.h"
#include "app/testing/test_record_windows.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <set>

namespace quelmaro::testing {
namespace {

// Gathers the names into a set, so the result comes out sorted and a name borne by two objects
// counts once. The window's own name is added by hand because findChildren yields descendants and
// not the object it is called on.
std::vector<QString> Nomes(const QWidget& View) {
    std::set<QString> Result;
    if (!View.objectName().isEmpty()) Result.insert(View.objectName());
    for (const QObject* Objeto : View.findChildren<QObject*>())
        // The tab bar's own scroll buttons are Qt's, not the window's.
        if (!Objeto->objectName().isEmpty() && !Objeto->objectName().startsWith("qt_") &&
            !qobject_cast<const QTabBar*>(Objeto->parent()))
            Result.insert(Objeto->objectName());
    return {Result.begin(), Result.end()};
}

// Sorts the joined lists so that they can be compared with the sorted result of Nomes. Duplicates
// are kept, so a name in two joined lists would make the comparison fail; Inclusao and Alteracao
// both hold "GroupBox1" and must not be joined.
std::vector<QString> Junta(std::initializer_list<std::vector<QString>> Partes) {
    std::vector<QString> Result;
    for (const auto& Parte : Partes)
        Result.insert(Result.end(), Parte.begin(), Parte.end());
    std::sort(Result.begin(), Result.end());
    return Result;
}

// Expected in insert, edit, delete and browse windows alike; even a delete window, whose list
// names no "GroupBox1", has to have "TabSheet2".
const std::vector<QString> Comum{"PageControl1", "TabSheet1",   "TabSheet2",
                                 "PanelBotoes",  "BotaoFechar", "JvEnterAsTab1"};
const std::vector<QString> Lista{"Panel6",        "LabelFiltro",  "frFiltro",       "BotaoFiltrar",
                                 "frAviso",       "DBGrid1",      "PanelNavegacao", "BotaoPrimeiro",
                                 "BotaoAnterior", "BotaoProximo", "BotaoUltimo",    "Label5"};
const std::vector<QString> Inclusao{"GroupBox1", "BotaoOK", "BotaoCancela"};
const std::vector<QString> Alteracao{"GroupBox1", "BotaoAltera", "BotaoOK", "BotaoCancela"};
const std::vector<QString> Exclusao{"BotaoExclui"};
const std::vector<QString> Consulta{"GroupBox1", "BotaoDetalhaConsulta", "BotaoOK", "BotaoCancela"};

const std::vector<QString> Tipo{"frNome", "frNumero"};
// Joined for the edit and browse windows; an insert window that showed this control would fail the
// comparison.
const std::vector<QString> Desativado{"DBCheckBox1"};
const std::vector<QString> Veiculo{"frNome",   "T04_RENAVAM", "T04_COR",        "T04_ANO", "T04_OPCIONAIS",
                                   "T04_OBS1", "T04_OBS2",    "T04_VALORAQUIS", "frNumero"};
// Kept apart from Veiculo because TForm140, TForm142 and TForm146 share those fields but must not
// have this one.
const std::vector<QString> Modelo{"T04_MODELO"};
const std::vector<QString> Fornecedor{"frNome",        "T10_DATACADASTRO", "T10_CONTATO",  "T10_CNPJ",
                                      "T10_INSCRICAO", "T10_ENDERECO",     "T10_CIDADE",   "T10_BAIRRO",
                                      "T10_CEP",       "T10_PONTOREFER",   "T10_INTERNET", "T10_OBS1",
                                      "T10_OBS2",      "T10_ESTADO",       "T10_SITE",     "T10_TELEFONE1",
                                      "T10_TELEFONE2", "T10_FAX",          "frNumero",     "Calendario"};
const std::vector<QString> QualquerParte{"frQualquerParte"};

// Adds a registry of window classes to the base fixture, so that a test can make a window from its
// class name alone.
class RecordViewsTest : public RecordWindowsTest {
  protected:
    void SetUp() override {
        RecordWindowsTest::SetUp();
        RegistraCadastros(Registro);
    }
    // Gives null for a class that is not registered, which the callers turn into a readable
    // failure with ASSERT_TRUE. Otherwise the caller owns the window.
    std::unique_ptr<QWidget> Cria(const QString& Classe) {
        const TJanelas::TCria* Cria = Registro.Procura(Classe);
        if (!Cria) return nullptr;
        return std::unique_ptr<QWidget>((*Cria)(*DM, nullptr));
    }
    TJanelas Registro;
};

TEST_F(RecordViewsTest, EachWindowHasItsControlsByName) {
    const struct {
        const char* Classe;
        std::vector<QString> Nomes;
    } Janelas[] = {
        {"TForm100", Junta({{"Form100"}, Comum, Inclusao, Tipo})},
        {"TForm102", Junta({{"Form102"}, Comum, Lista, Alteracao, Tipo, Desativado})},
        {"TForm104", Junta({{"Form104"}, Comum, Lista, Exclusao})},
        {"TForm106", Junta({{"Form106"}, Comum, Lista, Consulta, Tipo, Desativado})},
        {"TForm110", Junta({{"Form110"}, Comum, Inclusao, Tipo})},
        {"TForm112", Junta({{"Form112"}, Comum, Lista, Alteracao, Tipo, Desativado})},
        {"TForm114", Junta({{"Form114"}, Comum, Lista, Exclusao})},
        {"TForm116", Junta({{"Form116"}, Comum, Lista, Consulta, Tipo, Desativado})},
        {"TForm120", Junta({{"Form120"}, Comum, Inclusao, Veiculo, Modelo})},
        {"TForm122", Junta({{"Form122"}, Comum, Lista, Alteracao, Veiculo, Modelo, Desativado})},
        {"TForm124", Junta({{"Form124"}, Comum, Lista, Exclusao})},
        {"TForm126", Junta({{"Form126"}, Comum, Lista, Consulta, Veiculo, Modelo, Desativado})},
        {"TForm130", Junta({{"Form130"}, Comum, Inclusao, Fornecedor})},
        {"TForm132", Junta({{"Form132"}, Comum, Lista, QualquerParte, Alteracao, Fornecedor, Desativado})},
        {"TForm134", Junta({{"Form134"}, Comum, Lista, QualquerParte, Exclusao})},
        {"TForm136", Junta({{"Form136"}, Comum, Lista, QualquerParte, Consulta, Fornecedor, Desativado})},
        {"TForm140", Junta({{"Form140"}, Comum, Inclusao, Veiculo})},
        {"TForm142", Junta({{"Form142"}, Comum, Lista, Alteracao, Veiculo, Desativado})},
        {"TForm144", Junta({{"Form144"}, Comum, Lista, Exclusao})},
        {"TForm146", Junta({{"Form146"}, Comum, Lista, Consulta, Veiculo, Desativado})},
    };
    // The comparison is exact, so an extra named control fails as surely as a missing one.
    // ASSERT_TRUE guards the dereference after it, while a wrong list lets the loop go on to the
    // next window.
    for (const auto& Janela : Janelas) {
        std::unique_ptr<QWidget> View = Cria(Janela.Classe);
        ASSERT_TRUE(View) << Janela.Classe;
        EXPECT_EQ(Nomes(*View), Janela.Nomes) << Janela.Classe;
    }
}

TEST_F(RecordViewsTest, TheViewFollowsItsLogic) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('ETANOL')");
    // Esc makes the window free itself at the end of this test, so a unique_ptr would delete it a
    // second time. The QPointer turns null when the widget dies, which the last check relies on.
    QPointer<QWidget> View = Cria("TForm102").release();
    // Both casts are unchecked and hold because Cria was asked for "TForm102"; the concrete type
    // is needed to call BotaoAlteraClick below.
    auto& Janela = static_cast<TForm102&>(static_cast<TJanelaRegistroView&>(*View).Logic());
    View->show();
    Janela.Activate();
    auto* Paginas = View->findChild<QTabWidget*>("PageControl1");
    auto* Grade = View->findChild<velqor::TDBGrid*>("DBGrid1");
    ASSERT_TRUE(Paginas && Grade);
    EXPECT_TRUE(Grade->isVisible());
    EXPECT_EQ(Grade->model()->rowCount(), 2);
    EXPECT_EQ(Grade->model()->headerData(0, Qt::Horizontal).toString(),
              "Selecione o combustível e clique no botão \"Altera\"");
    EXPECT_FALSE(Paginas->isTabVisible(1));

    // Calls the logic and not the button, so the page change checked next must come from the view
    // following it.
    Janela.BotaoAlteraClick();
    EXPECT_TRUE(Paginas->isTabVisible(1));
    EXPECT_EQ(Paginas->currentIndex(), 1);
    auto* Nome = View->findChild<velqor::TDBEdit*>("frNome");
    ASSERT_TRUE(Nome);
    // The list is ordered by T05_Combustivel, so DIESEL comes before ETANOL and is the row being
    // edited.
    EXPECT_EQ(Nome->text(), "DIESEL");
    // Choosing the list's tab goes back to the list.
    Paginas->setCurrentIndex(0);
    EXPECT_FALSE(Paginas->isTabVisible(1));
    // Going back by the tab must also end the edit; a hidden page with the dataset still in edit
    // state would not do.
    EXPECT_EQ(Janela.ClientDS1().State(), velqor::TDataSetState::dsBrowse);

    // Esc closes and frees the window.
    QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(View, &Esc);
    // No event loop runs in the test, so a deletion put off with deleteLater has to be delivered
    // by hand before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(View.isNull());
}

// Leaving a date field with an impossible date normally brings up a complaint and takes the focus
// back, as the next test shows. Cancelling has to get past that, since the user is throwing the
// row away.
TEST_F(RecordViewsTest, CancelaAsksAndCancelsARegisterRowWhoseDateIsNoDate) {
    QPointer<QWidget> View = Cria("TForm130").release();
    auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
    View->show();
    Janela.Activate();
    auto* Data = View->findChild<velqor::TDBDateEdit*>("T10_DATACADASTRO");
    auto* Cancela = View->findChild<QPushButton*>("BotaoCancela");
    ASSERT_TRUE(Data && Cancela);
    velqor::ShowAndFocus(*View, Data);
    Data->selectAll();
    for (const QChar Letra : QStringLiteral("31022026")) {
        // Qt numbers the digit keys in a row from Key_0, so '3' gives Key_0 + 3, which is Key_3.
        // The event also carries the character as its text.
        QKeyEvent Tecla(QEvent::KeyPress, Qt::Key_0 + Letra.digitValue(), Qt::NoModifier, QString(Letra));
        QApplication::sendEvent(Data, &Tecla);
    }
    // The field accepts the eight digits as typed, although February has no 31st; the test needs
    // that invalid text in place before the click.
    ASSERT_EQ(Data->DateText(), "31/02/2026");
    // The click: the press gives the button the focus, then it is clicked.
    Recorder.Messages.clear();
    // The answer is queued before the click because the question comes up while click() is
    // running.
    Recorder.Script({velqor::mrYes});
    Cancela->setFocus(Qt::MouseFocusReason);
    Cancela->click();
    // Comparing the whole list also proves that no message about the date was shown beside the
    // question.
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma o cancelamento da inclusão ?"});
    EXPECT_NE(Data->DateText(), "31/02/2026") << "a fresh row";
    // The window was released from its unique_ptr and is still open here, so the test has to
    // delete it.
    delete View.data();
}

// What the user types wrong is named by the caption on screen, never by a
// control's or a dataset's name; what does not fit is told, not cut.
TEST_F(RecordViewsTest, TypedInputThatIsRefusedNamesTheFieldByItsCaption) {
    QPointer<QWidget> View = Cria("TForm130").release();
    auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
    View->show();
    Janela.Activate();
    auto* Data = View->findChild<velqor::TDBDateEdit*>("T10_DATACADASTRO");
    auto* Nome = View->findChild<velqor::TDBEdit*>("frNome");
    auto* Obs2 = View->findChild<velqor::TDBEdit*>("T10_OBS2");
    ASSERT_TRUE(Data && Nome && Obs2);
    velqor::ShowAndFocus(*View, Data);
    Data->selectAll();
    velqor::TypeText(Data, "31022026");
    Recorder.Messages.clear();
    // Moving the focus away is what sets off the date check; the typing alone brings up no
    // message.
    Nome->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Recorder.Texts(),
              std::vector<QString>{"'31/02/2026' is not a valid date for field 'Data Cadastro'"});
    EXPECT_TRUE(Data->hasFocus());
    Data->selectAll();
    // A valid date has to replace the refused one, or the field would hold on to the focus and the
    // name could not be typed.
    velqor::TypeText(Data, "01022026");

    Nome->setFocus();
    // One character more than the field takes: of the 41 typed, 40 stay and the last is refused
    // with a note.
    velqor::TypeText(Nome, QString(41, QLatin1Char('A')));
    EXPECT_EQ(Nome->text(), QString(40, QLatin1Char('A')));
    EXPECT_EQ(Nome->RefusalNote(), "O campo 'Fornecedor' aceita no máximo 40 caracteres.");
    // The second line of the notes goes by the first's caption.
    Obs2->setFocus();
    velqor::TypeText(Obs2, QString(61, QLatin1Char('B')));
    // The note uses the caption 'Observações' although the control is named T10_OBS2; the limit
    // here is 60, so the 61st character brings it up.
    EXPECT_EQ(Obs2->RefusalNote(), "O campo 'Observações' aceita no máximo 60 caracteres.");
    delete View.data();
}

// A list without rows keeps its filter line and notice at the top of the
// page instead of spreading them over its height.
TEST_F(RecordViewsTest, AnEmptyListKeepsItsLinesAtTheTop) {
    QPointer<QWidget> View = Cria("TForm102").release();
    auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
    // A window much taller than its few lines gives the layout spare height, without which wrongly
    // stretched lines might go unnoticed.
    View->resize(1000, 700);
    View->show();
    Janela.Activate();
    QApplication::processEvents();
    auto* Panel6 = View->findChild<QWidget*>("Panel6");
    auto* Aviso = View->findChild<QWidget*>("frAviso");
    ASSERT_TRUE(Panel6 && Aviso);
    // With no rows the grid is hidden and cannot take up the spare height itself, which is the
    // case under test.
    ASSERT_FALSE(View->findChild<velqor::TDBGrid*>("DBGrid1")->isVisible());
    // The small margin lets the layout differ by a few pixels from the size hint while still
    // catching a stretched line.
    EXPECT_LE(Panel6->height(), Panel6->sizeHint().height() + 4);
    EXPECT_LE(Aviso->height(), Aviso->sizeHint().height() + 4);
    // Height alone would not show a notice of the right size pushed down the page, so its position
    // is checked too.
    EXPECT_LT(Aviso->geometry().bottom(), 200);
    delete View.data();
}

// "Altera" shows again with the list after an edit ends by Cancela or OK.
TEST_F(RecordViewsTest, AlteraShowsAgainWithTheListAfterCancelaOrOK) {
    // Gives the registers rows to edit, as "Altera" needs one; the two vehicles differ in
    // T04_Horimetro, one False and one True.
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
    Sql("INSERT INTO T06_DESP (T06_Descricao) VALUES ('PNEUS')");
    Sql("INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro) VALUES ('GOL ABC1234', False)");
    Sql("INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro) VALUES ('TRATOR', True)");
    for (const char* Classe : {"TForm102", "TForm112", "TForm122", "TForm142"}) {
        SCOPED_TRACE(Classe);
        // A new window for each class, freed at the end of its turn, so no state passes from one
        // to the next.
        std::unique_ptr<QWidget> View = Cria(Classe);
        ASSERT_TRUE(View);
        AlteraVoltaComALista(*View);
    }
}

} // namespace
} // namespace quelmaro::testing
