// The password window's logic on an installed folder: the current password
// checked against the data module's, the third wrong one of an opening
// ending the program after its message, an empty new password, the change
// written and kept, and a failed save.
#include "app/users/password_window.h"

#include "app/testing/test_missing_table.h"
#include "app/testing/test_user_windows.h"

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;
using velqor::TRecordedMessage;

// Gives each test a logged-in user MARIA and counts in Fechadas how often the logic asks its
// window to close.
class Form013Test : public UserWindowsTest {
  protected:
    void SetUp() override {
        UserWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        Sql("INSERT INTO T01_USUA (T01_Usuario, T01_Senha) VALUES ('MARIA', 'SOL')");
        // The inserted row takes number 2, after the user already in the table. The session must
        // carry that number, because the update finds the row by it.
        DM->Sessao().Entra(2, "MARIA", "SOL");
    }
    std::unique_ptr<TForm013> Janela() {
        auto Result = std::make_unique<TForm013>(*DM);
        Result->OnFecha = [this] { ++Fechadas; };
        return Result;
    }
    static void Confirma(TForm013& Form, const QString& Atual, const QString& Nova) {
        Form.Controls["frSenhaAtual"].SetText(Atual);
        Form.Controls["frNovaSenha"].SetText(Nova);
        Form.BotaoOKClick();
    }
    // Sorted by password, so the results do not depend on the order of the rows: ADMIN comes first
    // both before the change (SOL) and after it (MAR).
    std::vector<QString> Senhas() { return Linhas("Select T01_Senha From T01_USUA Order By T01_Senha"); }

    int Fechadas = 0;
};

TEST_F(Form013Test, TheChecksAndTheChange) {
    const TRecordedMessage Incorreta{"Senha atual incorreta.", TMessageButtons::Ok, TMessageType::Error};
    const TRecordedMessage SemNova{"Informe a nova senha.", TMessageButtons::Ok, TMessageType::Error};
    struct TCaso {
        const char* Atual;
        const char* Nova;
        TRecordedMessage Mensagem;
        const char* Foco;
    };
    // The first three cases fail on the current password: another word, nothing, and the right
    // word with a trailing blank. The last two pass that check and fail on the new one.
    const TCaso Casos[] = {
        {"LUA", "MAR", Incorreta, "frSenhaAtual"},  {"", "MAR", Incorreta, "frSenhaAtual"},
        {"SOL ", "MAR", Incorreta, "frSenhaAtual"}, {"SOL", "", SemNova, "frNovaSenha"},
        {"SOL", "   ", SemNova, "frNovaSenha"},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(std::string(Caso.Atual) + "/" + Caso.Nova);
        Recorder.Messages.clear();
        // A new window for each case keeps the count at one. In a shared window the third case
        // would end the program and the last two would do nothing.
        auto Form = Janela();
        EXPECT_EQ(Form->Controls["frUsuario"].Text(), "MARIA");
        Confirma(*Form, Caso.Atual, Caso.Nova);
        EXPECT_EQ(Recorder.Messages, std::vector<TRecordedMessage>{Caso.Mensagem});
        EXPECT_EQ(Form->Controls.FocusedName(), Caso.Foco);
    }
    EXPECT_EQ(Fechadas, 0);
    EXPECT_TRUE(Fins.empty());
    // None of the refused cases has touched the table.
    EXPECT_EQ(Senhas(), (std::vector<QString>{"ADMIN", "SOL"}));

    Recorder.Messages.clear();
    auto Form = Janela();
    Confirma(*Form, "SOL", "MAR");
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{
                  {"Senha alterada com sucesso.", TMessageButtons::Ok, TMessageType::Information}}));
    EXPECT_EQ(Fechadas, 1);
    // The session must follow the table, or the next change would ask for the old password.
    EXPECT_EQ(DM->Sessao().Senha(), "MAR");
    EXPECT_EQ(Senhas(), (std::vector<QString>{"ADMIN", "MAR"}));
    EXPECT_FALSE(DM->Database1->InTransaction());
}

TEST_F(Form013Test, TheThirdWrongPasswordOfAnOpeningEndsTheProgramAfterItsMessage) {
    {
        auto Form = Janela();
        Confirma(*Form, "A", "X");
        Confirma(*Form, "B", "X");
    }
    // A new opening counts from zero.
    auto Form = Janela();
    // With the two failures of the first window these would be the third and fourth, so a count
    // shared between windows would already have ended the program.
    Confirma(*Form, "C", "X");
    Confirma(*Form, "D", "X");
    EXPECT_TRUE(Fins.empty());
    Confirma(*Form, "E", "X");
    // Fins holds the number of messages shown when the end was asked for: two from the first
    // window and three from this one. A 4 would mean that the end came before the last message.
    EXPECT_EQ(Fins, std::vector<size_t>{5});
    EXPECT_EQ(Fechadas, 1);
    EXPECT_EQ(DM->Sessao().Senha(), "SOL");
}

TEST_F(Form013Test, AFailedSaveRollsBackAndKeepsThePassword) {
    auto Form = Janela();
    {
        // The table is away only inside this block. It has to be back before Senhas reads it
        // below.
        TTabelaAusente Ausente(folder.Path(), "T01_USUA");
        Confirma(*Form, "SOL", "MAR");
    }
    EXPECT_EQ(Recorder.Messages,
              (std::vector<TRecordedMessage>{{"Ocorreu um erro na gravação dos dados. Tente novamente.",
                                              TMessageButtons::Ok, TMessageType::Error}}));
    // The window stays open after the failure, so the user can try again.
    EXPECT_EQ(Fechadas, 0);
    EXPECT_EQ(DM->Sessao().Senha(), "SOL");
    EXPECT_FALSE(DM->Database1->InTransaction());
    EXPECT_EQ(Senhas(), (std::vector<QString>{"ADMIN", "SOL"}));
}

} // namespace
} // namespace quelmaro::testing
