// The data module's message box: its buttons, and the calling window kept
// translucent and without its activation handler while the message shows;
// the period check over two date edits.
#include "app/data/data_module.h"

#include "app/testing/test_main_window.h"

namespace quelmaro::testing {
namespace {

using velqor::TMessageButtons;
using velqor::TMessageType;

// MainWindowTest is constructed before the DM member, so Services() and Dados are ready when DM
// takes them.
class DataModuleTest : public MainWindowTest {
  protected:
    DataModuleTest() : DM(Services(), Dados) {}
    TDM DM;
};

// The button text is matched without regard to case but is not trimmed: "ok" gives a single OK
// button, while "OK " with its trailing space falls to Yes and No, as the empty text does.
TEST_F(DataModuleTest, OkInAnyCaseGivesOkAndAnythingElseYesAndNo) {
    struct Case {
        QString Botao;
        TMessageButtons Buttons;
    };
    for (const Case& C : {Case{"OK", TMessageButtons::Ok}, Case{"ok", TMessageButtons::Ok},
                          Case{"Ok", TMessageButtons::Ok}, Case{"YesNo", TMessageButtons::YesNo},
                          Case{"", TMessageButtons::YesNo}, Case{"OK ", TMessageButtons::YesNo}}) {
        Recorder.Messages.clear();
        // Only the Yes/No cases script an answer, mrNo; the OK cases must come back as mrOk with
        // nothing scripted.
        if (C.Buttons == TMessageButtons::YesNo) Recorder.Script({velqor::mrNo});
        const int Result = DM.MyMessage("Texto", C.Botao, TMessageType::Warning, nullptr);
        // An assertion rather than an expectation, because the lines below index Messages[0].
        ASSERT_EQ(Recorder.Messages.size(), 1u) << C.Botao.toStdString();
        EXPECT_EQ(Recorder.Messages[0].Buttons, C.Buttons) << C.Botao.toStdString();
        EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Warning);
        EXPECT_EQ(Result, C.Buttons == TMessageButtons::Ok ? velqor::mrOk : velqor::mrNo);
    }
}

// Sees, from inside the dialog, what the calling window looks like.
class TRecorderWatchingForm : public velqor::TMessageRecorder {
  public:
    explicit TRecorderWatchingForm(TFormulario& Form) : FForm(Form) {}
    int Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) override {
        // Both states are copied while the dialog is up, since MyMessage puts the window back
        // before it returns and nothing would be left to see afterwards.
        HandlerDuring = static_cast<bool>(FForm.OnActivate);
        TranslucentDuring = FForm.AlphaBlend();
        // The window's reactivation while the dialog closes.
        FForm.Activate();
        // Thrown before the base Show runs, so a failing dialog records no message and takes no
        // scripted answer.
        if (Throw) throw std::runtime_error("dialog failed");
        return velqor::TMessageRecorder::Show(Message, Buttons, Type);
    }
    // Each flag starts at the opposite of what the test expects, so a Show that never ran would
    // fail the test too.
    bool HandlerDuring = true;
    bool TranslucentDuring = false;
    bool Throw = false;

  private:
    TFormulario& FForm;
};

TEST_F(DataModuleTest, TheCallersActivationWorkWaitsForItsNextActivation) {
    TFormulario Form;
    int Activations = 0;
    Form.OnActivate = [&] { ++Activations; };
    std::vector<bool> Blends;
    Form.OnAlphaBlendChange = [&](bool On) { Blends.push_back(On); };
    TRecorderWatchingForm Watcher(Form);
    // From here to the end of the test, messages go to Watcher instead of the fixture's recorder.
    velqor::TScopedMessageDialog Scoped(Watcher);
    Watcher.Script({velqor::mrYes});
    EXPECT_EQ(DM.MyMessage("Confirma?", "YesNo", TMessageType::Confirmation, &Form), velqor::mrYes);
    EXPECT_FALSE(Watcher.HandlerDuring);
    EXPECT_TRUE(Watcher.TranslucentDuring);
    // Show activated the window once while its handler was off; that activation is dropped and not
    // replayed later, so the count is still 0 here and 1 after the next Activate.
    EXPECT_EQ(Activations, 0);
    EXPECT_EQ(Blends, (std::vector<bool>{true, false}));
    Form.Activate();
    EXPECT_EQ(Activations, 1);

    // A dialog that fails gives the window back all the same.
    Watcher.Throw = true;
    EXPECT_THROW(DM.MyMessage("Falha", "OK", TMessageType::Error, &Form), std::runtime_error);
    EXPECT_FALSE(Form.AlphaBlend());
    Form.Activate();
    // Only the Activate just above adds to the count, 1 to 2; the one inside the failing Show
    // again found no handler.
    EXPECT_EQ(Activations, 2);
}

TEST_F(DataModuleTest, APeriodNeedsBothDatesWithTheFirstNotAfterTheSecond) {
    struct Case {
        QString Data1;
        QString Data2;
        QString Message; // "" when the period passes
        QString Focused;
    };
    const QString Inicial = "A data inicial precisa ser informada.";
    const QString Final = "A data final precisa ser informada.";
    const QString Ordem = "A data final tem que ser igual ou posterior à inicial.";
    // A blank mask, an empty text and a day that does not exist (31/02) all count as a date not
    // given. Equal dates pass. The last case passes only when dates are compared, since as text
    // "31/12/2022" sorts after "05/01/2023".
    for (const Case& C :
         {Case{"  /  /    ", "05/01/2023", Inicial, "edtData1"}, Case{"", "05/01/2023", Inicial, "edtData1"},
          Case{"31/02/2023", "05/01/2023", Inicial, "edtData1"},
          Case{"05/01/2023", "  /  /    ", Final, "edtData2"},
          Case{"06/01/2023", "05/01/2023", Ordem, "edtData2"}, Case{"05/01/2023", "05/01/2023", "", ""},
          Case{"31/12/2022", "05/01/2023", "", ""}}) {
        // A new form for each case, so the focus left by one case cannot satisfy the next.
        TFormulario Form;
        Form.Controls["edtData1"].SetText(C.Data1);
        Form.Controls["edtData2"].SetText(C.Data2);
        Recorder.Messages.clear();
        const bool Passed = DM.ValidaPeriodo(Form, "edtData1", "edtData2");
        EXPECT_EQ(Passed, C.Message.isEmpty()) << C.Data1.toStdString() << " " << C.Data2.toStdString();
        if (C.Message.isEmpty()) {
            EXPECT_TRUE(Recorder.Messages.empty());
            continue;
        }
        ASSERT_EQ(Recorder.Messages.size(), 1u);
        EXPECT_EQ(Recorder.Messages[0].Message, C.Message);
        EXPECT_EQ(Recorder.Messages[0].Buttons, TMessageButtons::Ok);
        EXPECT_EQ(Recorder.Messages[0].Type, TMessageType::Warning);
        // The focus goes to the edit to correct; when the order is wrong that is the second one,
        // as its message speaks of the final date.
        EXPECT_EQ(Form.Controls.FocusedName(), C.Focused);
    }
}

} // namespace
} // namespace quelmaro::testing
