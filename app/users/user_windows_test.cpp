// The user register's logic on an installed folder: the insert window's
// check box and T03_PedeSenha, its checks in order, its save in one
// transaction with the new user's number and the rights question, a
// failed post or apply; the edit window's checks, its rights button and
// the logged-in user's own name and password; the delete window and the
// default user.
#include "app/users/user_windows.h"

#include "app/testing/test_missing_table.h"
#include "app/testing/test_user_windows.h"
#include "app/users/password_window.h"
#include "components/velqor_database.h"
#include "components/velqor_table.h"
#include "engine/support/database_error.h"

#include <sys/stat.h>

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// The tests match this prefix in two ways: with startsWith where the engine words the error
// itself, and as the whole text plus "linha recusada" where the test throws it.
const QString FalhaOriginal = "Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ";
const QString PerguntaAcessos =
    "Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário NÃO pode acessar ?";

class UserRegisterTest : public UserWindowsTest {
  protected:
    // Each row comes back as its fields joined by a bar, such as "ADMIN|ADMIN". Rows with a
    // deletion date are left out, and the folder's own first user is counted, so the expected
    // sizes are one more than the users a test adds.
    std::vector<QString> Usuarios() {
        return Linhas("Select T01_Usuario, T01_Senha From T01_USUA Where T01_Exclusao is Null");
    }
    // Reads the table and not the window, so it tells what was really saved. The comparison with a
    // whole vector also demands exactly one settings row.
    bool PedeSenhaGravado() {
        return Linhas("Select T03_PedeSenha From T03_CONF") == std::vector<QString>{"True"};
    }
    // Makes the row of that name the current one of the window's list.
    static void Seleciona(TJanelaRegistro& Janela, const QString& Nome) {
        velqor::TClientDataSet& Lista = Janela.ClientDS1();
        // The early return leaves the list's cursor on the row found, which is what the window's
        // buttons then act on.
        for (Lista.First(); !Lista.Eof(); Lista.Next())
            if (Campo(Janela, "T01_Usuario") == Nome) return;
        // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with the
        // list at its end.
        ADD_FAILURE() << "no row " << Nome.toStdString();
    }
};

// Drives the box from both sides, by the user's click and by the settings read at activation. Only
// the click may write the settings and show a message.
TEST_F(UserRegisterTest, TheCheckBoxWritesPedeSenhaAndTellsEitherText) {
    auto Form = Abre<TForm060>();
    EXPECT_FALSE(Form->PedeSenha());
    EXPECT_TRUE(Recorder.Messages.empty());
    // Opening the window reads the settings but must not leave their dataset open.
    EXPECT_FALSE(DM->T03_Config->Active());

    Form->CheckBox1Click(true);
    EXPECT_TRUE(PedeSenhaGravado());
    Form->CheckBox1Click(false);
    EXPECT_FALSE(PedeSenhaGravado());
    EXPECT_EQ(
        Recorder.Messages,
        (std::vector<TRecordedMessage>{
            {"Você ativou o acesso ao sistema através de senha.\rNão esqueça de criar um usuário/senha para "
             "poder \racessar o sistema quando for acessá-lo da próxima vez.",
             TMessageButtons::Ok, TMessageType::Information},
            {"Você desativou o acesso ao sistema através de senha.", TMessageButtons::Ok,
             TMessageType::Information}}));
    EXPECT_FALSE(DM->Database1->InTransaction());

    // The next activation reads the box from the settings, and says nothing.
    Recorder.Messages.clear();
    // Changed behind the window's back: the last click stored false, so a box that is true after
    // FormActivate can only have come from the table.
    Sql("UPDATE T03_CONF SET T03_PedeSenha = TRUE");
    int Avisos = 0;
    // Set only now, so the two clicks above are not counted and the single call expected below
    // belongs to the activation.
    Form->OnPedeSenha = [&] { ++Avisos; };
    Form->FormActivate();
    EXPECT_TRUE(Form->PedeSenha());
    EXPECT_EQ(Avisos, 1);
    EXPECT_TRUE(Recorder.Messages.empty());

    // A failed save rolls back and says so.
    {
        // The inner block bounds the time without T03_CONF. It has to end before PedeSenhaGravado
        // reads that table again.
        TTabelaAusente Ausente(folder.Path(), "T03_CONF");
        Form->CheckBox1Click(false);
    }
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Ocorreu um erro na gravação dos dados. Tente novamente.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
    EXPECT_FALSE(DM->Database1->InTransaction());
    // Still the TRUE of the UPDATE above, as the click to false failed.
    EXPECT_TRUE(PedeSenhaGravado());
}

// Each case breaks one or more rules and expects the message and focus of the first one broken.
// The edit window then goes through the same rules on a row that already exists.
TEST_F(UserRegisterTest, TheChecksRunInOrderAndStopAtTheFirstFailure) {
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    // A null Mensagem stands for Repetido, the text for a name already taken.
    struct TCaso {
        const char* Nome;
        const char* Senha;
        const char* Mensagem;
        const char* Foco;
    };
    const QString Repetido = "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos "
                             "dados não pode ser efetuada.";
    // The order shows in the third case: MARIA is taken and the password is empty, yet only the
    // password is reported. Spaces alone count as empty, for the name as for the password.
    const TCaso Casos[] = {
        {"", "", "O nome do usuário precisa ser informado.", "frNome"},
        {"   ", "SOL", "O nome do usuário precisa ser informado.", "frNome"},
        {"MARIA", "", "A senha precisa ser informada.", "T01_SENHA"},
        {"ANA", "  ", "A senha precisa ser informada.", "T01_SENHA"},
        {"MARIA", "LUA", nullptr, "frNome"},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(std::string(Caso.Nome) + "/" + Caso.Senha);
        Recorder.Messages.clear();
        // A new window for each case, so that no typed value or focus is carried over from the one
        // before.
        auto Form = Abre<TForm060>();
        Digita(*Form, "T01_Usuario", Caso.Nome);
        Digita(*Form, "T01_Senha", Caso.Senha);
        // Puts the focus on the button first, so that the control found focused afterwards was
        // chosen by the failed check.
        Form->Controls.SetFocus("BotaoOK");
        Form->BotaoOKClick();
        // An ASSERT, because the lines below index the first message.
        ASSERT_EQ(Recorder.Messages.size(), 1u);
        EXPECT_EQ(Recorder.Messages[0].Message, Caso.Mensagem ? QString(Caso.Mensagem) : Repetido);
        EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
        EXPECT_EQ(Form->Controls.FocusedName(), Caso.Foco);
    }
    // ADMIN and MARIA: none of the five refused saves left a row.
    EXPECT_EQ(Usuarios().size(), 2u);

    // The edit window checks the same way, leaving the row itself out.
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('PEDRO', 'MAR')");
    Recorder.Messages.clear();
    // Opened after PEDRO is inserted, so that its list holds him.
    auto Edicao = Abre<TForm062>();
    Seleciona(*Edicao, "PEDRO");
    Edicao->BotaoAlteraClick();
    // Another user's name is refused. Typing PEDRO back passes the name check although a row of
    // that name exists, since it is the row being edited; the next message is therefore the one
    // about the password.
    Digita(*Edicao, "T01_Usuario", "MARIA");
    Edicao->BotaoOKClick();
    Digita(*Edicao, "T01_Usuario", "PEDRO");
    Digita(*Edicao, "T01_Senha", "");
    Edicao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{Repetido, "A senha precisa ser informada."}));
    // The edit survives both refusals, and the same window can still save it.
    Digita(*Edicao, "T01_Senha", "TERRA");
    Edicao->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts().back(), "Alteração efetuada com sucesso.");
    EXPECT_EQ(Linhas("Select T01_Senha From T01_USUA Where T01_Usuario = 'PEDRO'"),
              std::vector<QString>{"TERRA"});
}

// Saves two users through one window, answering the rights question once with yes and once with
// no.
TEST_F(UserRegisterTest, ASaveRunsInOneTransactionGivesTheNewNumberAndAsksTheRightsQuestion) {
    // A deleted user's name is free again.
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha, T01_Exclusao) VALUES ('PAULO', 'X', CURRENT_DATE)");
    int Inicios = 0;
    int Confirmacoes = 0;
    // The counters are set before the window opens, so the two starts and two commits expected
    // below also show that opening it starts no transaction of its own.
    DM->Database1->OnStartTransaction = [&](velqor::TVELQORDatabase*) { ++Inicios; };
    DM->Database1->OnCommit = [&](velqor::TVELQORDatabase*) { ++Confirmacoes; };
    auto Form = Abre<TForm060>();
    std::vector<int32_t> Acessos;
    Form->OnAcessos = [&](int32_t Numero) {
        // The rights window may open only once the save is committed, so the callback checks that
        // no transaction is left.
        EXPECT_FALSE(DM->Database1->InTransaction());
        Acessos.push_back(Numero);
    };
    // The answers are used in order: yes for PAULO, no for ANA.
    Recorder.Script({velqor::mrYes, velqor::mrNo});
    for (const char* Nome : {"PAULO", "ANA"}) {
        Digita(*Form, "T01_Usuario", Nome);
        Digita(*Form, "T01_Senha", "SEGREDO");
        Form->BotaoOKClick();
    }
    EXPECT_EQ(Inicios, 2);
    EXPECT_EQ(Confirmacoes, 2);
    // The deleted PAULO holds number 2, so the new one gets 3 and ANA 4. Only 3 arrives here,
    // because the answer for ANA was no.
    EXPECT_EQ(Acessos, std::vector<int32_t>{3});
    EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>(2, {PerguntaAcessos, TMessageButtons::YesNo,
                                                                    TMessageType::Confirmation})));
    EXPECT_EQ(Linhas("Select T01_NumUsuario, T01_Usuario, T01_Senha From T01_USUA Where T01_NumUsuario > 2"),
              (std::vector<QString>{"3|PAULO|SEGREDO", "4|ANA|SEGREDO"}));
    // The next row waits, empty.
    EXPECT_EQ(Form->ClientDS1().State(), velqor::TDataSetState::dsInsert);
    EXPECT_EQ(Campo(*Form, "T01_Usuario"), "");
}

// Fails a save at two points, first when the row is applied to the table and then at the post in
// the window's own dataset. Both must end with no open transaction and no new row.
TEST_F(UserRegisterTest, AFailedApplyOrPostRollsBackWithTheOriginalMessageAndLeavesNoRow) {
    auto Form = Abre<TForm060>();
    // The table turns read-only once the window has its empty set.
    const std::string Arquivo = folder.Path() + "/T01_USUA.dat";
    // Done after the window is open, so that the failure falls in the save and not in the opening.
    ASSERT_EQ(chmod(Arquivo.c_str(), 0444), 0);
    Digita(*Form, "T01_Usuario", "ANA");
    Digita(*Form, "T01_Senha", "SOL");
    Form->BotaoOKClick();
    // Made writable again before the checks: a failed ASSERT leaves the test at once, and the
    // reads and the second try below need the table.
    ASSERT_EQ(chmod(Arquivo.c_str(), 0644), 0);
    ASSERT_EQ(Recorder.Messages.size(), 1u);
    // The text after the prefix is the engine's own, so the test asks only that there is some.
    EXPECT_TRUE(Recorder.Messages[0].Message.startsWith(FalhaOriginal));
    EXPECT_GT(Recorder.Messages[0].Message.size(), FalhaOriginal.size());
    EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Error);
    EXPECT_FALSE(DM->Database1->InTransaction());
    EXPECT_EQ(Usuarios(), std::vector<QString>{"ADMIN|ADMIN"});
    // What was typed waits for another try, which saves it.
    EXPECT_EQ(Campo(*Form, "T01_Usuario"), "ANA");
    EXPECT_EQ(Campo(*Form, "T01_Senha"), "SOL");
    // The second try succeeds and therefore asks the rights question, which needs an answer.
    Recorder.Script({velqor::mrNo});
    Form->BotaoOKClick();
    EXPECT_EQ(Usuarios(), (std::vector<QString>{"ADMIN|ADMIN", "ANA|SOL"}));

    // A post that fails is a failed save too.
    Recorder.Messages.clear();
    // Throws before the row is posted, so this save fails without reaching the table. The
    // exception's text must follow the prefix unchanged.
    Form->ClientDS1().BeforePost = [](velqor::TDataSet*) { throw velqor::EDatabaseError("linha recusada"); };
    Digita(*Form, "T01_Usuario", "RUI");
    Digita(*Form, "T01_Senha", "SOL");
    Form->BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{FalhaOriginal + "linha recusada"});
    EXPECT_FALSE(DM->Database1->InTransaction());
    // ADMIN and ANA, without RUI.
    EXPECT_EQ(Usuarios().size(), 2u);
}

// Three saves are tried: another user's row, the own row with an empty password, and the own row
// with valid values. Only the last may change the session.
TEST_F(UserRegisterTest, TheOwnUsersNewNameAndPasswordReachTheDataModule) {
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    // Logs in as user 1, the row later renamed to CHEFE.
    DM->Sessao().Entra(1, "ADMIN", "ADMIN");
    auto Form = Abre<TForm062>();
    // Another user's change leaves them alone.
    Seleciona(*Form, "MARIA");
    Form->BotaoAlteraClick();
    Digita(*Form, "T01_Senha", "LUA");
    Form->BotaoOKClick();
    // MARIA's password is now LUA in the table, but the session belongs to user 1 and keeps its
    // own.
    EXPECT_EQ(DM->Sessao().Senha(), "ADMIN");
    // A save that fails leaves them alone too.
    Seleciona(*Form, "ADMIN");
    Form->BotaoAlteraClick();
    Digita(*Form, "T01_Senha", "");
    Form->BotaoOKClick();
    EXPECT_EQ(DM->Sessao().Senha(), "ADMIN");
    // Goes on with the edit just refused, changing name and password together.
    Digita(*Form, "T01_Usuario", "CHEFE");
    Digita(*Form, "T01_Senha", "NOVA");
    Form->BotaoOKClick();
    EXPECT_EQ(DM->Sessao().Usuario(), "CHEFE");
    EXPECT_EQ(DM->Sessao().Senha(), "NOVA");
    EXPECT_EQ(Recorder.Texts(),
              (std::vector<QString>{"Alteração efetuada com sucesso.", "A senha precisa ser informada.",
                                    "Alteração efetuada com sucesso."}));

    // The password window now takes the new password.
    Recorder.Messages.clear();
    // Built after the change, from the same data module: its user field must show CHEFE, and NOVA
    // must pass as the current password.
    TForm013 Senha(*DM);
    EXPECT_EQ(Senha.Controls["frUsuario"].Text(), "CHEFE");
    int Fechadas = 0;
    Senha.OnFecha = [&] { ++Fechadas; };
    Senha.Controls["frSenhaAtual"].SetText("NOVA");
    Senha.Controls["frNovaSenha"].SetText("OUTRA");
    Senha.BotaoOKClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Senha alterada com sucesso."});
    EXPECT_EQ(Fechadas, 1);
    EXPECT_TRUE(Fins.empty());
}

// Follows the button through the list, an edit and an empty list.
TEST_F(UserRegisterTest, TheRightsButtonServesTheListsCurrentUser) {
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    auto Form = Abre<TForm062>();
    std::vector<int32_t> Acessos;
    Form->OnAcessos = [&](int32_t Numero) { Acessos.push_back(Numero); };
    EXPECT_TRUE(Form->Controls["BotaoAcessos"].Visible());
    EXPECT_EQ(Form->Controls["BotaoAcessos"].Hint(), "Restringe o acesso do usuário às funções do sistema.");
    Seleciona(*Form, "MARIA");
    Form->BotaoAcessosClick();
    // MARIA was added after the folder's first user, so her number is 2.
    EXPECT_EQ(Acessos, std::vector<int32_t>{2});
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Você deverá marcar apenas as opções que o usuário NÃO poderá "
                                              "acessar.\r\rPor padrão todas as opções estarão disponíveis.",
                                              TMessageButtons::Ok, TMessageType::Information}}));
    // The button is for the list page only: it hides while a row is edited and returns on cancel.
    Form->BotaoAlteraClick();
    EXPECT_FALSE(Form->Controls["BotaoAcessos"].Visible());
    Form->BotaoCancelaClick();
    EXPECT_TRUE(Form->Controls["BotaoAcessos"].Visible());

    // Without a row it opens nothing.
    Form->Controls["frFiltro"].SetText("Z");
    // No user's name fits the filter Z, so the list has no current row.
    Form->BotaoFiltrarClick();
    Form->BotaoAcessosClick();
    // Still the one call made for MARIA.
    EXPECT_EQ(Acessos.size(), 1u);
}

TEST_F(UserRegisterTest, TheDefaultUserIsNeverDeletedOthersAreMarkedAndKeepTheirRights) {
    Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
    // With the default user renamed, the refusal can only rest on the number 1 and not on the name
    // ADMIN.
    Sql("UPDATE T01_USUA SET T01_Usuario = 'ZECA' WHERE T01_NumUsuario = 1");
    // A right of MARIA's, there to show that deleting her leaves it in place.
    Sql("INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) VALUES (2, 'Altera Senha', 'N')");
    auto Form = Abre<TForm064>();
    Seleciona(*Form, "ZECA");
    Form->BotaoExcluiClick();
    // The refusal is the only message, so the confirmation was not asked first.
    EXPECT_EQ(Recorder.Messages, (std::vector<TRecordedMessage>{
                                     {"O usuário padrão do programa não pode ser excluído.\rVocê pode "
                                      "alterar o nome e senha ao invés de excluí-lo.",
                                      TMessageButtons::Ok, TMessageType::Error}}));
    Recorder.Messages.clear();
    // The answer must be waiting before the click that asks for it.
    Recorder.Script({velqor::mrYes});
    Seleciona(*Form, "MARIA");
    Form->BotaoExcluiClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma a exclusão ?"});
    EXPECT_EQ(Usuarios(), std::vector<QString>{"ZECA|ADMIN"});
    // The row stays in the table and only gets the deletion date, which is why the list of users
    // above no longer shows it.
    EXPECT_EQ(Linhas("Select T01_Exclusao From T01_USUA Where T01_NumUsuario = 2"),
              std::vector<QString>{"05/01/2023"});
    EXPECT_EQ(Linhas("Select T02_Acao From T02_ACES"), std::vector<QString>{"Altera Senha"});
}

} // namespace
} // namespace quelmaro::testing
