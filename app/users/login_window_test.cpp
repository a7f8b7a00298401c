// The login window's logic on an installed folder: a wrong pair is refused
// and the third refusal of the run ends the program after its message;
// the end button and closing before a login end it at once; a good pair
// fills the data module's user fields.
#include "app/users/login_window.h"

#include "app/testing/test_user_windows.h"

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

const TRecordedMessage Recusa{"Usuário inexistente ou senha inválida.", TMessageButtons::Ok,
                              TMessageType::Error};

class Form070Test : public UserWindowsTest {
  protected:
    void SetUp() override {
        UserWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
        Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha, T01_Exclusao) VALUES ('JOSE', 'LUA', "
            "CURRENT_DATE)");
    }

    std::unique_ptr<TForm070> Janela() {
        auto Result = std::make_unique<TForm070>(*DM, Falhas);
        Result->OnFecha = [this] { ++Fechadas; };
        return Result;
    }
    static void Digita(TForm070& Form, const QString& Usuario, const QString& Senha) {
        Form.Controls["frUsuario"].SetText(Usuario);
        Form.Controls["frSenha"].SetText(Senha);
    }

    int Falhas = 0;
    int Fechadas = 0;
};

TEST_F(Form070Test, WrongPairsAreRefusedAndTheThirdOfTheRunEndsTheProgramAfterItsMessage) {
    struct TCaso {
        const char* Usuario;
        const char* Senha;
    };
    // A wrong password, an unknown user, a deleted user, the right pair in
    // another case.
    const TCaso Casos[] = {{"MARIA", "LUA"}, {"PEDRO", "SOL"}, {"JOSE", "LUA"}, {"maria", "sol"}};
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Usuario);
        Recorder.Messages.clear();
        Falhas = 0;
        Fins.clear();
        auto Form = Janela();
        Digita(*Form, Caso.Usuario, Caso.Senha);
        Form->Controls.SetFocus("frSenha");
        Form->BotaoOKClick();
        EXPECT_EQ(Recorder.Messages, std::vector<TRecordedMessage>{Recusa});
        EXPECT_EQ(Form->Controls.FocusedName(), "frUsuario");
        EXPECT_FALSE(Form->Validado());
        EXPECT_TRUE(Fins.empty());
        EXPECT_FALSE(DM->Query0->Active());
    }
    EXPECT_EQ(Fechadas, 0);
    EXPECT_FALSE(DM->Sessao().Logado());

    // The count goes on over the windows of one run.
    Recorder.Messages.clear();
    Falhas = 0;
    Fins.clear();
    {
        auto Primeira = Janela();
        Digita(*Primeira, "MARIA", "X");
        Primeira->BotaoOKClick();
        Primeira->BotaoOKClick();
    }
    auto Segunda = Janela();
    Digita(*Segunda, "MARIA", "Y");
    Segunda->BotaoOKClick();
    EXPECT_EQ(Recorder.Messages, std::vector<TRecordedMessage>(3, Recusa));
    EXPECT_EQ(Fins, std::vector<size_t>{3});
    EXPECT_EQ(Fechadas, 1);
    // Closing the ended window asks for no second end.
    Segunda->FormClose();
    EXPECT_EQ(Fins.size(), 1u);
}

TEST_F(Form070Test, TheEndButtonAndClosingBeforeALoginEndTheProgramAtOnce) {
    {
        auto Form = Janela();
        Form->BotaoFimClick();
        EXPECT_EQ(Fechadas, 1);
        Form->FormClose();
    }
    {
        auto Form = Janela();
        Digita(*Form, "MARIA", "NADA");
        Form->BotaoOKClick();
        Form->FormClose();
    }
    EXPECT_EQ(Fins, (std::vector<size_t>{0, 1}));
    EXPECT_FALSE(DM->Sessao().Logado());
}

TEST_F(Form070Test, AGoodPairFillsTheUserFieldsAndClosesTheWindow) {
    auto Form = Janela();
    EXPECT_EQ(Form->Controls["Label1"].Caption(), DM->vCabecalho + " - " + DM->vDataVersao);
    Digita(*Form, "MARIA", "LUA");
    Form->BotaoOKClick();
    Digita(*Form, "MARIA", "SOL");
    Form->BotaoOKClick();
    EXPECT_TRUE(Form->Validado());
    EXPECT_EQ(Fechadas, 1);
    EXPECT_EQ(DM->Sessao().NumUsuario(), 2);
    EXPECT_EQ(DM->Sessao().Usuario(), "MARIA");
    EXPECT_EQ(DM->Sessao().Senha(), "SOL");
    EXPECT_TRUE(DM->Sessao().Logado());
    Form->FormClose();
    EXPECT_TRUE(Fins.empty());
    EXPECT_FALSE(DM->Query0->Active());
    EXPECT_EQ(Recorder.Messages, std::vector<TRecordedMessage>{Recusa});
}

} // namespace
} // namespace quelmaro::testing
