/*
 * Exercises the binding on real widgets, from states to widgets and back. The fixture builds a
 * shown window but no binder, so that each test chooses whether states are set before or after
 * binding. Focus tests let the event loop run before they check, since activation and focus may
 * arrive as events. The last test builds its own MDI area, where two windows use the same control
 * name with separate states.
 */
#include "platform/ui/control_binder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// A small window with one control of each kind, named as the logic names them.
class ControlBinder : public testing::Test {
  protected:
    // Texts such as "designed" stand for what a form's designer set, so a test can tell an
    // untouched property from one the binder wrote.
    void SetUp() override {
        Window.setObjectName("Form100");
        auto* Column = new QVBoxLayout(&Window);
        Button = Add<QPushButton>("BotaoOK", Column);
        Button->setText("designed");
        Label = Add<QLabel>("frAviso", Column);
        Group = Add<QGroupBox>("GroupBox1", Column);
        Edit = Add<QLineEdit>("frNome", Column);
        Other = Add<QLineEdit>("frFiltro", Column);
        Combo = Add<QComboBox>("frCombo", Column);
        Combo->addItems({"Diesel", "Gasolina"});
        // The action sits in no menu or layout; being a child of the window is enough for the
        // binder to find it.
        Action = new QAction("designed action", &Window);
        Action->setObjectName("CAD_Veiculos_Exc");
        Window.show();
        // Without an active window, setFocus would not give a widget the keyboard focus.
        Window.activateWindow();
        QApplication::processEvents();
    }
    template <class T> T* Add(const char* Name, QVBoxLayout* Column) {
        auto* Widget = new T(&Window);
        Widget->setObjectName(Name);
        Column->addWidget(Widget);
        return Widget;
    }

    // Declared before Window and so destroyed after it: the binders are children of Window and
    // hold a reference to these states.
    TControlStates States;
    QWidget Window;
    // The window owns these objects through Qt's parent links, so the fixture does not delete
    // them.
    QPushButton* Button;
    QLabel* Label;
    QGroupBox* Group;
    QLineEdit* Edit;
    QLineEdit* Other;
    QComboBox* Combo;
    QAction* Action;
};

TEST_F(ControlBinder, StatesSetBeforeBindingShowAndUnassignedOnesLeaveTheDesign) {
    States["Form100"].SetCaption("Inclusão de Veículos");
    States["BotaoOK"].SetEnabled(false);
    States["frAviso"].SetCaption("Aguarde ...");
    States["CAD_Veiculos_Exc"].SetEnabled(false);
    // The window owns the binder. Its constructor already shows the states, so the checks need no
    // further call.
    new TControlBinder(&Window, States);
    EXPECT_EQ(Window.windowTitle(), "Inclusão de Veículos");
    EXPECT_EQ(Button->text(), "designed");
    EXPECT_FALSE(Button->isEnabled());
    EXPECT_EQ(Label->text(), "Aguarde ...");
    // Only the enabled state was set for this action, so its text has to stay.
    EXPECT_EQ(Action->text(), "designed action");
    EXPECT_FALSE(Action->isEnabled());
}

TEST_F(ControlBinder, EveryPropertyReachesItsKindOfWidget) {
    new TControlBinder(&Window, States);
    // An empty caption is a value like any other once assigned, and must replace "designed".
    States["BotaoOK"].SetCaption("");
    States["BotaoOK"].SetHint("Efetiva a inclusão do registro.");
    States["GroupBox1"].SetCaption(" Disponível somente para visualização ");
    States["GroupBox1"].SetEnabled(false);
    States["frAviso"].SetVisible(false);
    States["frNome"].SetText("ABC");
    States["frCombo"].SetText("Gasolina");
    States["CAD_Veiculos_Exc"].SetCaption("Exclusão de Veículos");
    States["CAD_Veiculos_Exc"].SetVisible(false);
    EXPECT_EQ(Button->text(), "");
    EXPECT_EQ(Button->toolTip(), "Efetiva a inclusão do registro.");
    EXPECT_EQ(Group->title(), " Disponível somente para visualização ");
    EXPECT_FALSE(Group->isEnabled());
    // isHidden looks at the widget's own hiding, whereas isVisible would also depend on the window
    // being shown.
    EXPECT_TRUE(Label->isHidden());
    EXPECT_EQ(Edit->text(), "ABC");
    EXPECT_EQ(Combo->currentText(), "Gasolina");
    EXPECT_EQ(Action->text(), "Exclusão de Veículos");
    EXPECT_FALSE(Action->isVisible());
    States["frAviso"].SetVisible(true);
    EXPECT_FALSE(Label->isHidden());
}

TEST_F(ControlBinder, TypedTextAndTheFocusComeBackToTheStates) {
    new TControlBinder(&Window, States);
    Edit->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(States.FocusedName(), "frNome");
    Edit->insert("XY"); // as typed: textEdited
    EXPECT_EQ(States["frNome"].Text(), "XY");
    // The combo starts at index 0 after addItems, so choosing index 1 changes the text and raises
    // the signal, though code made the choice.
    Combo->setCurrentIndex(1);
    EXPECT_EQ(States["frCombo"].Text(), "Gasolina");

    // The other direction: the logic names a control, and its widget has to take the focus.
    States["frFiltro"].SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Other->hasFocus());
    EXPECT_EQ(States.FocusedName(), "frFiltro");
}

TEST_F(ControlBinder, WidgetsAddedLaterShowTheStatesAfterApplyAll) {
    auto* Binder = new TControlBinder(&Window, States);
    // No widget has this name yet, so the change is only stored; ApplyAll shows it below.
    States["BotaoNovo"].SetCaption("Novo");
    auto* Late = Add<QPushButton>("BotaoNovo", static_cast<QVBoxLayout*>(Window.layout()));
    Binder->ApplyAll();
    EXPECT_EQ(Late->text(), "Novo");
}

TEST_F(ControlBinder, ChangesAfterTheWindowWentReachNothing) {
    // A separate window, so the test can destroy it while the fixture's states live on.
    auto Owned = std::make_unique<QWidget>();
    auto* Edit = new QLineEdit(Owned.get());
    Edit->setObjectName("frNome");
    new TControlBinder(Owned.get(), States);
    // Deletes the edit and the binder, while the listeners the binder registered stay with the
    // states.
    Owned.reset();
    States["frNome"].SetText("after"); // no crash under the sanitizers
    States.SetFocus("frNome");
    EXPECT_EQ(States["frNome"].Text(), "after");
}

// Two windows of an MDI area, each bound to states of its own: the window
// that is not the active one takes no focus (taking it would activate it);
// the active one takes it, asked again for a control it named before too.
TEST(ControlBinderMdi, OnlyTheActiveWindowsControlsTakeTheFocus) {
    QMdiArea Area;
    TControlStates Primeira;
    TControlStates Segunda;
    std::vector<QLineEdit*> Edits;
    std::vector<QMdiSubWindow*> Janelas;
    // Both windows name their edit "frNome", so only the separate states tell the requests apart.
    for (TControlStates* States : {&Primeira, &Segunda}) {
        auto* Janela = new QWidget;
        auto* Column = new QVBoxLayout(Janela);
        auto* Edit = new QLineEdit(Janela);
        Edit->setObjectName("frNome");
        Column->addWidget(Edit);
        // This unnamed edit gives the focus a place to go that changes no focused name.
        Column->addWidget(new QLineEdit(Janela));
        new TControlBinder(Janela, *States);
        Janelas.push_back(Area.addSubWindow(Janela));
        Janelas.back()->show();
        Edits.push_back(Edit);
    }
    Area.show();
    Area.activateWindow();
    QApplication::processEvents();
    Area.setActiveSubWindow(Janelas[0]);
    Primeira.SetFocus("frNome");
    QApplication::processEvents();
    // The rest means nothing unless the first window really has the focus, so the test stops here
    // if it does not.
    ASSERT_TRUE(Edits[0]->hasFocus());

    // The request is recorded in the second window's states, but its widget must not act on it.
    Segunda.SetFocus("frNome");
    QApplication::processEvents();
    EXPECT_EQ(Area.activeSubWindow(), Janelas[0]);
    EXPECT_TRUE(Edits[0]->hasFocus());

    // Chosen, the second window's activation asks for its control again.
    Area.setActiveSubWindow(Janelas[1]);
    // The focus moves to the unnamed edit, and the states still name "frNome". Asking for that
    // same name must therefore reach the widget, although the stored name does not change.
    Janelas[1]->widget()->findChildren<QLineEdit*>().back()->setFocus();
    Segunda.SetFocus("frNome");
    QApplication::processEvents();
    EXPECT_TRUE(Edits[1]->hasFocus());
}

} // namespace
} // namespace velqor
