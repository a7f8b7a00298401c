// The supplier register: the CNPJ question (and, with the real widgets
// offscreen, where the cursor goes after it), the duplicate questions, the
// default supplier, deletion by usage and the partial search.

#include "app/records/record_window_view.h"
#include "app/registers/register_windows.h"
#include "app/registers/supplier_windows.h"
#include "app/testing/test_record_windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace quelmaro::testing {
namespace {

using velqor::mrNo;
using velqor::mrYes;
using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// The tests compare these three questions whole, so the space before the question mark and the
// line break have to match what the windows show. The insert test uses all three and the edit test
// the second.
const QString PerguntaNome =
    "Um fornecedor com este nome já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?";
const QString PerguntaInscricao = "Um fornecedor com esta inscrição já foi cadastrado anteriormente.\nDeseja "
                                  "prosseguir com o cadastramento ?";
const QString PerguntaCNPJ =
    "Um fornecedor com este CNPJ já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?";

class SupplierWindowsTest : public RecordWindowsTest {
  protected:
    // Writes the row straight into the table, past the window's questions, so a test can start
    // from whatever rows it needs. Apostrophes in Nome are doubled for the SQL literal: D'AGUA
    // POSTO goes in as 'D''AGUA POSTO'. The other two values are pasted as given and must hold no
    // apostrophe. Number 1 belongs to the default supplier already in the table, so the first row
    // added here becomes 2.
    void Fornecedor(const char* Nome, const char* Inscricao = "", const char* CNPJ = "") {
        Sql(QStringLiteral(
                "INSERT INTO T10_FORN (T10_Fornecedor, T10_Inscricao, T10_CNPJ) VALUES ('%1', '%2', '%3')")
                .arg(QString(Nome).replace("'", "''"), Inscricao, CNPJ));
    }
    // Names of the suppliers not deleted, in the order they were inserted. The key is selected
    // only to order the rows and is not part of the strings returned.
    std::vector<QString> Ativos() {
        return LinhasPorChave("Select T10_NumFornec, T10_Fornecedor From T10_FORN Where T10_Exclusao is Null "
                              "Order By T10_NumFornec");
    }
};

TEST_F(SupplierWindowsTest, AnInvalidCNPJAsksWhetherToGoOn) {
    auto Janela = Abre<TForm130>();
    const QString Pergunta = "O CNPJ informado não é válido.\nDeseja prosseguir com o cadastramento ?";
    // The first number is valid: the weighted sum of its first twelve digits is 102, which leaves
    // 3 when divided by 11 and gives 11 - 3 = 8; the next sum is 120, which leaves 10 and gives 1,
    // hence 81. Ending it in 80 breaks the second digit. Fourteen ones fail as well, since their
    // first check digit would be 8. A blank number is accepted without a question, and a letter
    // among the digits makes the number invalid.
    const struct {
        const char* CNPJ;
        int Resposta;
        bool Pergunta;
    } Casos[] = {{"11.222.333/0001-81", 0, false},
                 {"", 0, false},
                 {"11.222.333/0001-80", mrNo, true},
                 {"11111111111111", mrYes, true},
                 {"11.222.333/0001-8A", mrNo, true}};
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.CNPJ);
        // One window serves all the cases, so messages left from the previous case would spoil the
        // comparison.
        Recorder.Messages.clear();
        // The exit handler is called by hand below, so the focus is first put where it would be
        // after leaving the number. That makes the two answers distinguishable: No has to move it
        // back, Yes has to leave it here.
        Janela->Controls.SetFocus("T10_INSCRICAO");
        Digita(*Janela, "T10_CNPJ", Caso.CNPJ);
        // An answer is queued only where a question is expected; the cases without one check that
        // nothing was asked at all.
        if (Caso.Pergunta) Recorder.Script({Caso.Resposta});
        Janela->T10_CNPJExit();
        if (!Caso.Pergunta) {
            EXPECT_TRUE(Recorder.Messages.empty());
            continue;
        }
        EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{
                                         {Pergunta, TMessageButtons::YesNo, TMessageType::Confirmation}}));
        // Only No brings the cursor back to the number; after Yes the focus stays on the field it
        // had moved to.
        EXPECT_EQ(Janela->Controls.FocusedName(), Caso.Resposta == mrNo ? "T10_CNPJ" : "T10_INSCRICAO");
    }
}

// Answers from a real modal box that a timer closes, so that the window
// loses and regains the activation around the question as it does for a
// user.
class TCaixaQueResponde : public velqor::IMessageDialog {
  public:
    explicit TCaixaQueResponde(int Resposta) : FResposta(Resposta) {}
    int Show(const QString& Message, TMessageButtons, TMessageType) override {
        // Recorded before the box opens, so the test can count the questions even though the
        // answer is fixed in advance.
        Perguntas.push_back(Message);
        QMessageBox Caixa(QMessageBox::Question, QStringLiteral("Atenção"), Message,
                          QMessageBox::Yes | QMessageBox::No);
        // The timer fires inside the event loop of exec() below, which would otherwise wait for a
        // user. Having the box as its context object ties the timer to the box's lifetime. The
        // delay leaves the box time to appear and take the activation from the window.
        QTimer::singleShot(50, &Caixa, [&Caixa] { Caixa.close(); });
        Caixa.exec();
        // What exec() returned is ignored, so closing the box in the same way serves both the Yes
        // and the No cases.
        return FResposta;
    }
    std::vector<QString> Perguntas;

  private:
    int FResposta;
};

// Pumps events until the condition holds or the time is up. The condition is tried first, so one
// that already holds costs nothing, and each round handles events for about 20 ms at most before
// trying again. Running out of time is not reported: a caller that depends on the condition has to
// check it afterwards, as the ASSERT lines below do.
void EsperaAte(const std::function<bool()>& Condicao, int Milissegundos = 2000) {
    QElapsedTimer Relogio;
    Relogio.start();
    while (!Condicao() && Relogio.elapsed() < Milissegundos)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(SupplierWindowsTest, NoToAnInvalidCNPJPutsTheCursorBackOnTheNumberWithItsTextSelected) {
    TJanelas Registro;
    // The views are created by class name from this registry, so real widgets are exercised here,
    // not just the window logic.
    RegistraCadastros(Registro);
    const QString Numero = QStringLiteral("11.222.333/0001-80");
    // Covers both keys that leave the field, both answers, and both ways of answering: a recorded
    // answer that never touches the activation and a real box that does. One row repeats the check
    // in the edit window.
    const struct {
        const char* Classe;
        Qt::Key Tecla;
        bool CaixaReal;
        int Resposta;
    } Casos[] = {{"TForm130", Qt::Key_Tab, false, mrNo},   {"TForm130", Qt::Key_Return, false, mrNo},
                 {"TForm130", Qt::Key_Return, true, mrNo}, {"TForm130", Qt::Key_Tab, true, mrNo},
                 {"TForm132", Qt::Key_Return, true, mrNo}, {"TForm130", Qt::Key_Return, false, mrYes},
                 {"TForm130", Qt::Key_Return, true, mrYes}};
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(std::string(Caso.Classe) + (Caso.Tecla == Qt::Key_Tab ? " Tab" : " Enter") +
                     (Caso.CaixaReal ? ", a real box" : ", recorded") +
                     (Caso.Resposta == mrNo ? ", No" : ", Yes"));
        Recorder.Messages.clear();
        TCaixaQueResponde Caixa(Caso.Resposta);
        // Filled only for the cases with a real box; in the others the recorder keeps answering.
        // It is declared after Caixa and so destroyed before it, which means the dialog it was
        // given outlives it.
        std::optional<velqor::TScopedMessageDialog> Real;
        if (Caso.CaixaReal)
            Real.emplace(Caixa);
        else
            Recorder.Script({Caso.Resposta});

        // Created without a parent, so the test has to delete it at the end of each pass. The
        // QPointer turns null by itself if the widget is destroyed earlier.
        QPointer<QWidget> View((*Registro.Procura(Caso.Classe))(*DM, nullptr));
        auto& Janela = static_cast<TJanelaRegistroView&>(*View).Logic();
        View->show();
        View->activateWindow();
        // A widget reports having the focus only while its window is active, so every focus check
        // below depends on this wait.
        EsperaAte([&] { return View->isActiveWindow(); });
        ASSERT_TRUE(View->isActiveWindow());
        Janela.Activate();
        // The edit window starts on its list, which stays closed until the filter button is
        // clicked. Both clicks are needed to reach the page with the fields; the row edited is the
        // default supplier, the only one in the table here.
        if (Caso.Classe == std::string("TForm132")) {
            auto& Alteracao = static_cast<TForm132&>(Janela);
            Alteracao.BotaoFiltrarClick();
            Alteracao.BotaoAlteraClick();
        }
        auto* CNPJ = View->findChild<QLineEdit*>("T10_CNPJ");
        auto* Inscricao = View->findChild<QLineEdit*>("T10_INSCRICAO");
        ASSERT_TRUE(CNPJ && Inscricao);
        CNPJ->setFocus(Qt::OtherFocusReason);
        EsperaAte([&] { return CNPJ->hasFocus(); });
        ASSERT_TRUE(CNPJ->hasFocus());
        // With everything selected, insert() replaces whatever the field held, which matters in
        // the edit window, where the field is loaded from a row.
        CNPJ->selectAll();
        CNPJ->insert(Numero);
        QKeyEvent Tecla(QEvent::KeyPress, Caso.Tecla, Qt::NoModifier);
        QApplication::sendEvent(CNPJ, &Tecla);
        // The window manager gives the window back its activation after the
        // box.
        EsperaAte([&] { return View->isActiveWindow(); }, 100);
        // Where nothing hands the activation back within 100 ms, the test asks for it itself,
        // because the focus cannot be judged on an inactive window.
        if (!View->isActiveWindow()) {
            View->activateWindow();
            EsperaAte([&] { return View->isActiveWindow(); });
        }
        QWidget* Esperado = Caso.Resposta == mrNo ? static_cast<QWidget*>(CNPJ) : Inscricao;
        // After No the selection is awaited along with the focus, since the cursor may be back on
        // the number before its text is selected.
        EsperaAte([&] {
            return QApplication::focusWidget() == Esperado &&
                   (Caso.Resposta != mrNo || CNPJ->selectedText() == Numero);
        });

        const QString Pergunta = "O CNPJ informado não é válido.\nDeseja prosseguir com o cadastramento ?";
        // Comparing with a list of one also proves that the question came once: moving the focus
        // back, or losing the activation to the box, must not ask it again.
        EXPECT_EQ(Caso.CaixaReal ? Caixa.Perguntas : Recorder.Texts(), std::vector<QString>{Pergunta});
        EXPECT_EQ(QApplication::focusWidget(), Esperado)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "none");
        // The focus is known both to Qt and to the window's own controls, and the two have to
        // agree.
        EXPECT_EQ(Janela.Controls.FocusedName(), Esperado->objectName());
        if (Caso.Resposta == mrNo) {
            EXPECT_EQ(CNPJ->selectedText(), Numero);
        }
        // The corrected number typed now goes into the number.
        ASSERT_TRUE(QApplication::focusWidget());
        // The key goes to whichever widget has the focus. After No it replaces the selected
        // number, leaving just "1"; after Yes it lands in the other field and the number keeps its
        // text.
        QKeyEvent Um(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(QApplication::focusWidget(), &Um);
        EXPECT_EQ(CNPJ->text(), Caso.Resposta == mrNo ? QStringLiteral("1") : Numero);
        delete View.data();
    }
}

TEST_F(SupplierWindowsTest, DuplicatesAskOncePerMatchingField) {
    Fornecedor("POSTO A", "123", "11.222.333/0001-81");
    // The cases share one database and every saved row stays for the next ones. POSTO B is saved
    // with inscription 123, so by the fourth case two rows carry it, yet the question is expected
    // once. POSTO D leaves both numbers blank and asks nothing, although POSTO B was saved with a
    // blank CNPJ: blank values do not count as duplicates.
    const struct {
        const char* Nome;
        const char* Inscricao;
        const char* CNPJ;
        std::vector<int> Respostas;
        std::vector<QString> Perguntas;
        bool Grava;
    } Casos[] = {
        {"POSTO A", "", "", {mrNo}, {PerguntaNome}, false},
        {"POSTO B", "123", "", {mrYes}, {PerguntaInscricao}, true},
        {"POSTO C", "999", "11.222.333/0001-81", {mrNo}, {PerguntaCNPJ}, false},
        {"POSTO A",
         "123",
         "11.222.333/0001-81",
         {mrYes, mrYes, mrYes},
         {PerguntaNome, PerguntaInscricao, PerguntaCNPJ},
         true},
        {"POSTO D", "", "", {}, {}, true},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        Recorder.Messages.clear();
        auto Janela = Abre<TForm130>();
        Digita(*Janela, "T10_Fornecedor", Caso.Nome);
        Digita(*Janela, "T10_Inscricao", Caso.Inscricao);
        Digita(*Janela, "T10_CNPJ", Caso.CNPJ);
        // One answer for each expected question, which come in the order name, inscription, CNPJ.
        // A single No ends the saving, so no later question follows it.
        for (int Resposta : Caso.Respostas)
            Recorder.Script({Resposta});
        Janela->BotaoOKClick();
        std::vector<QString> Esperado = Caso.Perguntas;
        if (Caso.Grava) Esperado.push_back("Inclusão efetuada com sucesso.");
        EXPECT_EQ(Recorder.Texts(), Esperado);
    }
    // Two rows named POSTO A show that a duplicate confirmed with Yes is really stored; POSTO C,
    // answered with No, is absent.
    EXPECT_EQ(Ativos(),
              (std::vector<QString>{"FORNECEDOR PADRÃO", "POSTO A", "POSTO B", "POSTO A", "POSTO D"}));
    // The test never fills this field, so the value shows that a new supplier starts out active.
    EXPECT_EQ(Linhas("Select T10_Desativado From T10_FORN Where T10_Fornecedor = 'POSTO D'"),
              std::vector<QString>{"False"});
}

TEST_F(SupplierWindowsTest, TheDefaultSupplierIsNeverDeletedAndUsesStopADeletion) {
    // These two rows get the numbers 2 and 3, which the entries inserted below refer to.
    Fornecedor("POSTO A");
    Fornecedor("POSTO B");
    // Deactivating a supplier does not take it off the list: the default one is still expected
    // there below, and it is still protected from deletion.
    Sql("UPDATE T10_FORN SET T10_Desativado = TRUE WHERE T10_NumFornec = 1");
    Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumFornec) VALUES (1, 2)");
    // Supplier 3 is used only by an entry that is itself marked as deleted, while the entry of
    // supplier 2 is live. That difference alone decides which of the two may go.
    Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Exclusao) VALUES (1, 3, CURRENT_DATE)");
    auto Janela = Abre<TForm134>();
    // The list opens on the filter button the first time.
    EXPECT_FALSE(Janela->ClientDS1().Active());
    EXPECT_EQ(Janela->Controls.FocusedName(), "frFiltro");
    Janela->BotaoFiltrarClick();
    ASSERT_EQ(Coluna(*Janela, "T10_Fornecedor"),
              (std::vector<QString>{"FORNECEDOR PADRÃO", "POSTO A", "POSTO B"}));

    Janela->ClientDS1().First();
    Janela->BotaoExcluiClick();
    // The refusal is the only message: no confirmation is asked first.
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"O fornecedor padrão do programa não pode ser excluído.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
    Janela->ClientDS1().Next();
    Recorder.Messages.clear();
    Janela->BotaoExcluiClick();
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    // Only the beginning and the end of the long text are compared; the size check above makes
    // sure that no confirmation followed it.
    EXPECT_TRUE(Recorder.Messages[0].Message.startsWith(
        "Este fornecedor possui lançamento(s) realizado(s) para algum veículo.\rPara excluí-lo"));
    EXPECT_TRUE(Recorder.Messages[0].Message.endsWith(
        "desativá-lo,     \rao invés de excluí-lo. \r\rA desativação é realizada na janela de Alteração de "
        "Fornecedores."));
    // Used by deleted entries only: deleted.
    Janela->ClientDS1().Last();
    Recorder.Script({mrYes});
    Janela->BotaoExcluiClick();
    EXPECT_EQ(Recorder.Texts().back(), "Confirma a exclusão ?");
    EXPECT_EQ(Ativos(), (std::vector<QString>{"FORNECEDOR PADRÃO", "POSTO A"}));
}

TEST_F(SupplierWindowsTest, ThePartialSearchFindsTheFilterAnywhereInTheName) {
    Fornecedor("AUTO POSTO SOL");
    Fornecedor("POSTO LUA");
    Fornecedor("D'AGUA POSTO");
    auto Janela = Abre<TForm132>();
    EXPECT_FALSE(Janela->ClientDS1().Active());
    // Without QualquerParte the name has to begin with the filter, so POSTO finds just POSTO LUA;
    // with it, the three names containing the word are found. The filters with an apostrophe check
    // that it is taken as plain text: D'AGUA finds its row, and A' finds none because in that name
    // the A comes after the apostrophe. An empty filter lists everything, in order of name.
    const struct {
        const char* Filtro;
        bool QualquerParte;
        std::vector<QString> Lista;
    } Casos[] = {
        {"POSTO", false, {"POSTO LUA"}},
        {"POSTO", true, {"AUTO POSTO SOL", "D'AGUA POSTO", "POSTO LUA"}},
        {"D'AGUA", false, {"D'AGUA POSTO"}},
        {"A'", true, {}},
        {"", false, {"AUTO POSTO SOL", "D'AGUA POSTO", "FORNECEDOR PADRÃO", "POSTO LUA"}},
    };
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Filtro);
        Janela->QualquerParte = Caso.QualquerParte;
        Janela->Controls["frFiltro"].SetText(Caso.Filtro);
        Janela->BotaoFiltrarClick();
        // An empty result is told by a label on the page, not by a message box.
        EXPECT_TRUE(Recorder.Messages.empty());
        EXPECT_EQ(Janela->Controls["BotaoAltera"].Visible(), !Caso.Lista.empty());
        if (Caso.Lista.empty()) {
            EXPECT_EQ(Janela->Controls["frAviso"].Caption(),
                      "Não há informações cadastradas que atendam ao filtro solicitado.");
            EXPECT_EQ(Janela->Controls.FocusedName(), "frFiltro");
        } else {
            EXPECT_EQ(Coluna(*Janela, "T10_Fornecedor"), Caso.Lista);
        }
    }
    // Once the grid shows, each activation reopens the list.
    Sql("INSERT INTO T10_FORN (T10_Fornecedor) VALUES ('NOVO')");
    Janela->FormActivate();
    // The last case left the filter empty, so the new row joins the four already listed.
    EXPECT_EQ(Janela->ClientDS1().RecordCount(), 5);
}

TEST_F(SupplierWindowsTest, TheEditAsksAboutOtherSuppliersOnlyAndTheBrowseShowsTheDetail) {
    Fornecedor("POSTO A", "123");
    Fornecedor("POSTO B", "456");
    auto Janela = Abre<TForm132>();
    Janela->Controls["frFiltro"].SetText("POSTO");
    Janela->BotaoFiltrarClick();
    // The list is in order of name, so the row being edited is POSTO A.
    Janela->BotaoAlteraClick();
    Digita(*Janela, "T10_Contato", "JOSE");
    Janela->BotaoOKClick();
    // The row still holds its own name and inscription. Had the check not left the row itself out,
    // both would have raised a question here.
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Alteração efetuada com sucesso."});
    Janela->BotaoAlteraClick();
    // This inscription belongs to POSTO B, another supplier, so now the question has to come.
    Digita(*Janela, "T10_Inscricao", "456");
    Recorder.Script({mrNo});
    Janela->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts().back(), PerguntaInscricao);
    // After No the window stays on the page with the fields, where the value can be corrected.
    EXPECT_EQ(Janela->PaginaAtiva(), TPagina::TabSheet2);

    auto Consulta = Abre<TForm136>();
    EXPECT_EQ(Consulta->Controls["Form136"].Caption(), "Consulta Fornecedores");
    // The list page, before the filter button too, offers no OK and asks
    // for the supplier to be browsed.
    EXPECT_FALSE(Consulta->Controls["BotaoOK"].Visible());
    EXPECT_EQ(Consulta->Controls["LabelFiltro"].Caption(),
              "Filtro: Informe as iniciais do fornecedor a ser consultado");
    Consulta->BotaoFiltrarClick();
    EXPECT_FALSE(Consulta->Controls["BotaoOK"].Visible());
    Consulta->BotaoDetalhaConsultaClick();
    EXPECT_EQ(Consulta->PaginaAtiva(), TPagina::TabSheet2);
    // Browsing shows the fields disabled, which is why the focus goes to the close button.
    EXPECT_FALSE(Consulta->Controls["GroupBox1"].Enabled());
    EXPECT_EQ(Consulta->Controls.FocusedName(), "BotaoFechar");
    // On the detail page of the browse window OK leads back to the list, and the dataset is left
    // merely browsing, with no edit pending.
    Consulta->BotaoOKClick();
    EXPECT_EQ(Consulta->PaginaAtiva(), TPagina::TabSheet1);
    EXPECT_EQ(Consulta->ClientDS1().State(), velqor::TDataSetState::dsBrowse);
}

} // namespace
} // namespace quelmaro::testing
