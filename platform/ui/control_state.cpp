/*
 * Holds what a window's logic has set for its controls and tells listeners about it. A setter
 * stores the value, marks the property as assigned and calls the listeners before it returns.
 * TControlStates owns the controls, makes each at its first use by name, and keeps one focused
 * name for them all.
 */
#include "platform/ui/control_state.h"

namespace velqor {

bool TControlState::Focused() const {
    return FOwner.FocusedName() == FName;
}

void TControlState::SetCaption(const QString& Value) {
    // A first assignment is announced even if it equals the initial value, because views skip
    // unassigned properties. Later equal values stop here, which also ends the round trip of typed
    // text.
    if (FCaption == Value && Assigned(TControlProperty::Caption)) return;
    FCaption = Value;
    Changed(TControlProperty::Caption);
}

void TControlState::SetHint(const QString& Value) {
    if (FHint == Value && Assigned(TControlProperty::Hint)) return;
    FHint = Value;
    Changed(TControlProperty::Hint);
}

void TControlState::SetVisible(bool Value) {
    if (FVisible == Value && Assigned(TControlProperty::Visible)) return;
    FVisible = Value;
    Changed(TControlProperty::Visible);
}

void TControlState::SetEnabled(bool Value) {
    if (FEnabled == Value && Assigned(TControlProperty::Enabled)) return;
    FEnabled = Value;
    Changed(TControlProperty::Enabled);
}

void TControlState::SetText(const QString& Value) {
    if (FText == Value && Assigned(TControlProperty::Text)) return;
    FText = Value;
    Changed(TControlProperty::Text);
}

void TControlState::SetFocus() {
    FOwner.SetFocus(FName);
}

void TControlState::Changed(TControlProperty Property) {
    // The mark must come before the call, since listeners ask Assigned and would otherwise ignore
    // a first change.
    FAssigned |= Bit(Property);
    FOwner.Notify(*this, Property);
}

TControlState& TControlStates::operator[](const QString& Name) {
    auto& Slot = FControls[Name];
    if (!Slot) Slot.reset(new TControlState(*this, Name));
    return *Slot;
}

// Unlike the index operator, this creates nothing and gives null for an unknown name.
TControlState* TControlStates::Find(const QString& Name) {
    auto It = FControls.find(Name);
    return It == FControls.end() ? nullptr : It->second.get();
}

const TControlState* TControlStates::Find(const QString& Name) const {
    auto It = FControls.find(Name);
    return It == FControls.end() ? nullptr : It->second.get();
}

std::vector<const TControlState*> TControlStates::Controls() const {
    std::vector<const TControlState*> Result;
    Result.reserve(FControls.size());
    for (const auto& [Name, Control] : FControls)
        Result.push_back(Control.get());
    return Result;
}

void TControlStates::SetFocus(const QString& Name) {
    // An empty name means that no control is focused, and gets no state.
    if (!Name.isEmpty()) (*this)[Name];
    // Asked again, a control takes the focus again: its window may have
    // lost the focus meanwhile (to another window, a tab bar, a message).
    FFocused = Name;
    // Listeners added meanwhile hear from the next change on.
    for (size_t I = 0, N = FFocusListeners.size(); I < N; ++I)
        FFocusListeners[I](Name);
}

void TControlStates::Notify(const TControlState& Control, TControlProperty Property) {
    // A listener that sets another state enters here again before the later listeners have heard
    // of this change.
    for (size_t I = 0, N = FChangeListeners.size(); I < N; ++I)
        FChangeListeners[I](Control, Property);
}

} // namespace velqor
