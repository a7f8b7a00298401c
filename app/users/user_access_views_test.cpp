// The views of the user, login, password and rights windows offscreen:
// their objectNames against golden lists, the user form's password shown
// as "#", the insert window's check box read at activation without a save,
// the rights tree following clicks and Esc saving nothing, closing the
// login window ending the program, the login by keys alone, and the name
// and password edits refusing what goes past their 20 characters with a
// note.
#include "app/records/record_window_view.h"
#include "app/testing/test_object_names.h"
#include "app/testing/test_user_windows.h"
#include "app/users/login_window.h"
#include "app/users/password_window.h"
#include "app/users/rights_window.h"
#include "app/users/user_access_windows.h"
#include "app/users/user_line_edit.h"
#include "app/users/user_windows.h"
#include "platform/ui/test_data_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace quelmaro::testing {
namespace {

using UserAccessViewsTest = UserWindowsTest;

// Looks Classe up among the registered makers and runs the maker found with no parent, so the
// returned pointer is the window's sole owner. A class that was not registered gives null instead
// of a window.
std::unique_ptr<QWidget> Cria(TDM& DM, const TJanelas& Janelas, const char* Classe) {
    const TJanelas::TCria* Cria = Janelas.Procura(Classe);
    if (!Cria) return nullptr;
    return std::unique_ptr<QWidget>((*Cria)(DM, nullptr));
}

// Builds each window through the registry, as the program does, and compares the names as one
// joined string. The order therefore counts as much as the names: a named child that is added,
// renamed or created at another point fails its row and the list here has to follow.
TEST_F(UserAccessViewsTest, TheViewsObjectNamesMatchTheirGoldenLists) {
    TJanelas Janelas;
    RegistraUsuarios(Janelas);
    // Three runs of names that several rows share: the user's form fields, the page with filter
    // and list, and the page control's scroll buttons with the button panel. TForm060 has the form
    // without the list, TForm064 the list without the form, and TForm062 both.
    const QStringList Formulario{"GroupBox1", "frNome", "T01_SENHA", "frNumero"};
    const QStringList Lista{"TabSheet1",    "Panel6",      "LabelFiltro",    "frFiltro",      "BotaoFiltrar",
                            "frAviso",      "DBGrid1",     "PanelNavegacao", "BotaoPrimeiro", "BotaoAnterior",
                            "BotaoProximo", "BotaoUltimo", "Label5"};
    const QStringList Abas{"ScrollLeftButton", "ScrollRightButton", "PanelBotoes"};
    struct TCaso {
        const char* Classe;
        QStringList Nomes;
    };
    // The order is not that of the layout. BotaoAcessos stands last in TForm062's row, after
    // BotaoFechar, although CriaAlteracao places it before the closing button. CheckBox1 and
    // Label3 follow frNumero in TForm060's row because CriaInclusao adds them to the finished
    // form.
    const TCaso Casos[] = {
        {"TForm070",
         {"Form070", "Label1", "Label2", "frUsuario", "Label3", "frSenha", "Memo1", "UrlLabel1", "UrlLabel2",
          "BotaoOK", "BotaoFim"}},
        {"TForm013",
         {"Form013", "Label1", "frUsuario", "Label2", "frSenhaAtual", "Label3", "frNovaSenha", "BotaoOK",
          "BotaoFechar"}},
        {"TForm052", {"Form052", "TreeView1", "BotaoOK", "BotaoFechar"}},
        {"TForm060", QStringList{"Form060", "PageControl1", "TabSheet2", "TabSheet1"} + Formulario +
                         QStringList{"CheckBox1", "Label3"} + Abas +
                         QStringList{"BotaoOK", "BotaoCancela", "BotaoFechar"}},
        {"TForm062",
         QStringList{"Form062", "PageControl1", "TabSheet2"} + Formulario + Lista + Abas +
             QStringList{"BotaoAltera", "BotaoOK", "BotaoCancela", "BotaoFechar", "BotaoAcessos"}},
        {"TForm064", QStringList{"Form064", "PageControl1", "TabSheet2"} + Lista + Abas +
                         QStringList{"BotaoExclui", "BotaoFechar"}},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Classe);
        std::unique_ptr<QWidget> Janela = Cria(*DM, Janelas, Caso.Classe);
        ASSERT_NE(Janela, nullptr);
        EXPECT_EQ(NomesDosObjetos(*Janela).join(' '), Caso.Nomes.join(' '));
        // No window has all four password edits, so a name that is not found is skipped. The style
        // is checked besides the echo mode because Password mode alone would show the platform's
        // own mask character; 35 is the code of "#".
        for (const char* Senha : {"frSenha", "frSenhaAtual", "frNovaSenha", "T01_SENHA"})
            if (auto* Edit = Janela->findChild<QLineEdit*>(Senha)) {
                EXPECT_EQ(Edit->echoMode(), QLineEdit::Password) << Senha;
                EXPECT_TRUE(Edit->styleSheet().contains("lineedit-password-character: 35")) << Senha;
            }
    }
}

TEST_F(UserAccessViewsTest, TheInsertWindowsCheckBoxIsReadWithoutASaveAndSavesWhenTicked) {
    // The stored flag starts as true, so that a ticked box after activation can come from nowhere
    // but the table.
    Sql("UPDATE T03_CONF SET T03_PedeSenha = TRUE");
    TJanelas Janelas;
    RegistraUsuarios(Janelas);
    std::unique_ptr<QWidget> Janela = Cria(*DM, Janelas, "TForm060");
    // The static cast holds because CriaInclusao makes its window through Janela, which returns a
    // TJanelaRegistroView.
    auto& View = static_cast<TJanelaRegistroView&>(*Janela);
    auto* Caixa = View.findChild<QCheckBox*>("CheckBox1");
    ASSERT_NE(Caixa, nullptr);
    EXPECT_EQ(Caixa->text(), " Exibir tela de senha ao entrar no sistema");
    // Activation reads the flag and ticks the box through OnPedeSenha. The empty message list
    // shows that this tick did not pass for the user's: CheckBox1Click would have saved it and
    // announced it.
    View.Logic().FormActivate();
    EXPECT_TRUE(Caixa->isChecked());
    EXPECT_TRUE(Recorder.Messages.empty());
    // The box is ticked by now, so this click clears it: toggled(false) reaches CheckBox1Click,
    // which stores False and then gives the message for the switched-off password.
    Caixa->click();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Você desativou o acesso ao sistema através de senha."});
    EXPECT_EQ(Linhas("Select T03_PedeSenha From T03_CONF"), std::vector<QString>{"False"});
}

TEST_F(UserAccessViewsTest, TheRightsTreeFollowsClicksAndEscSavesNothing) {
    // The tree shows what the user may not do, so this one 'N' row has to appear as a checked
    // item.
    Sql("INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) VALUES (1, 'Inclusão de Veículos', "
        "'N')");
    TForm052View View(*DM, 1);
    View.show();
    auto* Arvore = View.findChild<QTreeWidget*>("TreeView1");
    ASSERT_NE(Arvore, nullptr);
    QTreeWidgetItem* Cadastro = Arvore->topLevelItem(0);
    ASSERT_EQ(Cadastro->childCount(), 16);
    EXPECT_TRUE(Cadastro->isExpanded());
    EXPECT_EQ(Cadastro->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(Cadastro->checkState(0), Qt::Unchecked);
    // The signal is emitted without a mouse event, so Qt itself changes no check mark here. The
    // tick on the child and the one on its parent, unchecked until now, both come from the view's
    // own handling of the signal.
    emit Arvore->itemClicked(Cadastro->child(3), 0);
    EXPECT_EQ(Cadastro->child(3)->text(0), "Exclusão de Veículos");
    EXPECT_EQ(Cadastro->child(3)->checkState(0), Qt::Checked);
    EXPECT_EQ(Cadastro->checkState(0), Qt::Checked);
    QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&View, &Esc);
    EXPECT_FALSE(View.isVisible());
    // The row inserted at the start is still the table's whole content, so the tick given to
    // "Exclusão de Veículos" was dropped with the window.
    EXPECT_EQ(Linhas("Select T02_Acao From T02_ACES"), std::vector<QString>{"Inclusão de Veículos"});
    EXPECT_TRUE(Recorder.Messages.empty());
}

// The rights and password windows have a "Fechar" button that leaves as Esc
// does: nothing is saved and nothing is said.
TEST_F(UserAccessViewsTest, FecharLeavesTheRightsAndPasswordWindowsSavingNothing) {
    TForm052View Direitos(*DM, 1);
    TForm013View Senha(*DM);
    for (QDialog* Janela : {static_cast<QDialog*>(&Direitos), static_cast<QDialog*>(&Senha)}) {
        SCOPED_TRACE(Janela->objectName().toStdString());
        Janela->show();
        // Leaves something unsaved in whichever window this is: the rights window has the tree and
        // the password window has frNovaSenha. Without such a change, the unchanged tables checked
        // at the end would prove nothing.
        if (auto* Arvore = Janela->findChild<QTreeWidget*>("TreeView1"))
            emit Arvore->itemClicked(Arvore->topLevelItem(0)->child(3), 0);
        if (auto* Nova = Janela->findChild<QLineEdit*>("frNovaSenha")) Nova->setText("OUTRA");
        auto* Fechar = Janela->findChild<QPushButton*>("BotaoFechar");
        ASSERT_NE(Fechar, nullptr);
        EXPECT_EQ(Fechar->text(), "Fechar");
        Fechar->click();
        EXPECT_FALSE(Janela->isVisible());
        EXPECT_EQ(Janela->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(Linhas("Select T02_Acao From T02_ACES").empty());
    EXPECT_EQ(Linhas("Select T01_Senha From T01_USUA Where T01_NumUsuario = 1"),
              std::vector<QString>{"ADMIN"});
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(UserAccessViewsTest, ClosingTheLoginWindowEndsTheProgramAtOnce) {
    int Falhas = 0;
    TForm070View View(*DM, Falhas);
    View.show();
    View.close();
    // The braces make a list with one entry, the value 0, so a second recorded end would fail the
    // test as surely as none.
    EXPECT_EQ(Fins, std::vector<size_t>{0});
    EXPECT_FALSE(DM->Query0->Active());
}

// Keys alone: Enter in the name moves to the password and tries nothing;
// Enter in the password tries the pair, a wrong one counted once.
TEST_F(UserAccessViewsTest, TheLoginsEnterMovesFromTheNameAndLogsInFromThePassword) {
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    int Falhas = 0;
    TForm070View View(*DM, Falhas);
    auto* Usuario = View.findChild<QLineEdit*>("frUsuario");
    auto* Senha = View.findChild<QLineEdit*>("frSenha");
    ASSERT_TRUE(Usuario && Senha);
    velqor::ShowAndFocus(View, Usuario);
    // The key goes to whatever widget has the focus at that moment, not to a fixed edit. The test
    // thus follows the window's own focus moves, and needs ShowAndFocus first so that there is a
    // focus widget at all.
    auto Tecla = [](int Key, const QString& Texto = {}) {
        QKeyEvent Aperta(QEvent::KeyPress, Key, Qt::NoModifier, Texto);
        QApplication::sendEvent(QApplication::focusWidget(), &Aperta);
    };
    auto Digita = [&](const QString& Texto) {
        // Works for the capitals A to Z, whose key codes run in the same order as the letters: 'M'
        // is 12 places after 'A', so its key is Qt::Key_A + 12.
        for (const QChar Letra : Texto)
            Tecla(Qt::Key_A + (Letra.unicode() - 'A'), QString(Letra));
    };
    Digita("MARIA");
    Tecla(Qt::Key_Return);
    EXPECT_TRUE(Senha->hasFocus());
    EXPECT_TRUE(Recorder.Messages.empty());
    EXPECT_EQ(Falhas, 0);
    Digita("LUA");
    // Key_Enter is the numeric keypad's key and Key_Return the main one; the test uses both, so
    // the window has to take either.
    Tecla(Qt::Key_Enter);
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Usuário inexistente ou senha inválida."});
    EXPECT_EQ(Falhas, 1);
    EXPECT_TRUE(Usuario->hasFocus());
    Tecla(Qt::Key_Return);
    ASSERT_TRUE(Senha->hasFocus());
    // Empties the edit so that SOL is not typed after anything left from the refused try. The
    // login that follows leaves Falhas at 1: success neither adds to the count nor resets it.
    Senha->clear();
    Digita("SOL");
    Tecla(Qt::Key_Return);
    EXPECT_TRUE(View.Logic().Validado());
    EXPECT_FALSE(View.isVisible());
    EXPECT_EQ(Falhas, 1);
}

// The login's and the password change's edits take 20 characters: a 21st
// typed or a paste that does not fit is refused with a note naming the
// edit by its label, and the window's logic reads what the edit shows.
TEST_F(UserAccessViewsTest, TheNameAndPasswordEditsRefuseWhatGoesPastTwentyCharactersWithANote) {
    struct TCaso {
        const char* Edit;
        QString Entrada;
        bool Cola;
        QString Mostrado;
        const char* Nota; // empty: nothing refused
    };
    const QString Vinte(20, QLatin1Char('A'));
    // A paste that is too long keeps the part that fits and still leaves a note: "abc" and twenty
    // A's are 23 characters, of which the first 20 stay, in upper case, as "ABC" and 17 A's.
    // Exactly 20 typed characters are within the limit and leave no note.
    const TCaso Casos[] = {
        {"frUsuario", Vinte + "B", false, Vinte, "O campo 'Usuário' aceita no máximo 20 caracteres."},
        {"frSenha", Vinte + "B", false, Vinte, "O campo 'Senha' aceita no máximo 20 caracteres."},
        {"frSenha", "abc" + Vinte, true, "ABC" + Vinte.left(17),
         "O campo 'Senha' aceita no máximo 20 caracteres."},
        {"frUsuario", "maria", true, "MARIA", ""},
        {"frSenhaAtual", Vinte + "B", false, Vinte, "O campo 'Senha atual' aceita no máximo 20 caracteres."},
        {"frNovaSenha", Vinte + "BC", true, Vinte, "O campo 'Nova senha' aceita no máximo 20 caracteres."},
        {"frNovaSenha", Vinte, false, Vinte, ""},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(QString("%1 %2").arg(Caso.Edit, Caso.Cola ? "colado" : "digitado").toStdString());
        int Falhas = 0;
        TForm070View Login(*DM, Falhas);
        TForm013View Senha(*DM);
        // Both windows are made anew for every row, so no text or note carries over from the row
        // before. The edit's name decides which of the two is tested, and Controles has to come
        // from that same window.
        const bool NoLogin = Login.findChild<QLineEdit*>(Caso.Edit) != nullptr;
        QDialog& Janela = NoLogin ? static_cast<QDialog&>(Login) : static_cast<QDialog&>(Senha);
        velqor::TControlStates& Controles = NoLogin ? Login.Logic().Controls : Senha.Logic().Controls;
        auto* Edit = Janela.findChild<TEditUsuario*>(Caso.Edit);
        ASSERT_TRUE(Edit);
        velqor::ShowAndFocus(Janela, Edit);
        if (Caso.Cola) {
            QApplication::clipboard()->setText(Caso.Entrada);
            velqor::PressKey(Edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            velqor::TypeText(Edit, Caso.Entrada);
        }
        EXPECT_EQ(Edit->text(), Caso.Mostrado);
        EXPECT_EQ(Edit->RefusalNote(), QString::fromUtf8(Caso.Nota));
        // Indexes the logic's control states by the edit's name: a refused character must be
        // missing there too, not just on the screen.
        EXPECT_EQ(Controles[Caso.Edit].Text(), Caso.Mostrado);
        Login.hide();
        Senha.hide();
    }
}

} // namespace
} // namespace quelmaro::testing
