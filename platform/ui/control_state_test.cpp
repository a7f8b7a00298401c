/*
 * Exercises the control-state set through what its listeners hear. The fixture gives each test a
 * fresh set with one change listener and one focus listener, which append to two lists. A test
 * calls setters on the set or its controls and then compares a list as a whole, so a missing,
 * surplus or misplaced notification fails it alike.
 */
#include "platform/ui/control_state.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

struct TChange {
    QString Name;
    TControlProperty Property;
    bool operator==(const TChange&) const = default;
};

class ControlStates : public testing::Test {
  protected:
    void SetUp() override {
        // Added before a test adds its own listener, so this recorder logs a change before that
        // listener can cause further ones.
        States.AddChangeListener([this](const TControlState& Control, TControlProperty Property) {
            Changes.push_back({Control.Name(), Property});
        });
        States.AddFocusListener([this](const QString& Name) { Focus.push_back(Name); });
    }
    TControlStates States;
    std::vector<TChange> Changes;
    std::vector<QString> Focus;
};

TEST_F(ControlStates, MadeOnFirstUseVisibleEnabledEmptyAndUnassigned) {
    EXPECT_EQ(States.Find("frNome"), nullptr);
    TControlState& Control = States["frNome"];
    EXPECT_EQ(&Control, States.Find("frNome"));
    // Asking again finds the same object, so references held by callers stay in step.
    EXPECT_EQ(&Control, &States["frNome"]);
    EXPECT_TRUE(Control.Visible());
    EXPECT_TRUE(Control.Enabled());
    EXPECT_TRUE(Control.Caption().isEmpty());
    for (auto Property : {TControlProperty::Caption, TControlProperty::Hint, TControlProperty::Visible,
                          TControlProperty::Enabled, TControlProperty::Text})
        EXPECT_FALSE(Control.Assigned(Property));
    // Making and reading a control notifies nobody; the setters do.
    EXPECT_TRUE(Changes.empty());
}

TEST_F(ControlStates, EveryChangeNotifiesOnceAndRepeatsNotifyNobody) {
    TControlState& Button = States["BotaoOK"];
    Button.SetCaption("OK");
    Button.SetCaption("OK");
    Button.SetHint("Efetiva a inclusão do registro.");
    Button.SetVisible(false);
    Button.SetVisible(false);
    Button.SetEnabled(false);
    Button.SetText("x");
    // Setting the default value is a change the first time: a view must show it.
    States["frAviso"].SetVisible(true);
    States["frAviso"].SetVisible(true);
    // Nine setter calls give six entries: the second caption, the second hiding of BotaoOK and the
    // second showing of frAviso repeat what was set.
    const std::vector<TChange> Expected = {
        {"BotaoOK", TControlProperty::Caption}, {"BotaoOK", TControlProperty::Hint},
        {"BotaoOK", TControlProperty::Visible}, {"BotaoOK", TControlProperty::Enabled},
        {"BotaoOK", TControlProperty::Text},    {"frAviso", TControlProperty::Visible}};
    EXPECT_EQ(Changes, Expected);
    EXPECT_TRUE(Button.Assigned(TControlProperty::Caption));
    EXPECT_FALSE(Button.Visible());
    EXPECT_EQ(Button.Hint(), "Efetiva a inclusão do registro.");
}

TEST_F(ControlStates, OneControlHasTheFocus) {
    States["frNome"].SetFocus();
    EXPECT_TRUE(States["frNome"].Focused());
    // The focus is one name held by the set, so giving it to DBGrid1 takes it from frNome without
    // a call on frNome.
    States.SetFocus("DBGrid1");
    EXPECT_FALSE(States["frNome"].Focused());
    EXPECT_TRUE(States["DBGrid1"].Focused());
    // Asked again, it takes the focus again (its window may have lost it).
    States.SetFocus("DBGrid1");
    States.SetFocus("");
    EXPECT_EQ(States.FocusedName(), "");
    EXPECT_EQ(Focus, (std::vector<QString>{"frNome", "DBGrid1", "DBGrid1", ""}));
}

TEST_F(ControlStates, AListenerMayChangeStatesAndAddListeners) {
    int Late = 0;
    States.AddChangeListener([this, &Late](const TControlState& Control, TControlProperty) {
        // The change to B comes back to this listener while it is still running; the name check
        // lets it pass without adding another counter.
        if (Control.Name() == "A") {
            States["B"].SetEnabled(false);
            States.AddChangeListener([&Late](const TControlState&, TControlProperty) { ++Late; });
        }
    });
    States["A"].SetCaption("a");
    EXPECT_FALSE(States["B"].Enabled());
    EXPECT_EQ(Changes,
              (std::vector<TChange>{{"A", TControlProperty::Caption}, {"B", TControlProperty::Enabled}}));
    States["C"].SetCaption("c");
    // Only the change to C is sure to reach the late listener. Whether it also hears the change
    // during which it was added is left open.
    EXPECT_GE(Late, 1);
}

TEST_F(ControlStates, ControlsAreListedByName) {
    // The lookup alone makes the control. Making b first shows that the list goes by name, not by
    // age.
    States["b"];
    States["a"];
    std::vector<QString> Names;
    for (const TControlState* Control : States.Controls())
        Names.push_back(Control->Name());
    EXPECT_EQ(Names, (std::vector<QString>{"a", "b"}));
}

} // namespace
} // namespace velqor
