#pragma once
// The state of a window's controls without the widgets: what a window's
// logic class changes (a caption, a hint, whether a control shows or takes
// input, its text, which control has the focus) and what its tests read. A
// view binds its widgets to these by objectName (control_binder.h); a logic
// class never touches a widget.
//
// Each window holds one TControlStates with one TControlState per control
// it speaks of, named as the control's objectName. Every change notifies
// the listeners of the set, so that a bound view follows at once; setting
// again what a property was set to notifies nobody.

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velqor {

class TControlStates;

// Which of a control's properties changed.
enum class TControlProperty { Caption, Hint, Visible, Enabled, Text };

class TControlState {
  public:
    const QString& Name() const { return FName; }

    const QString& Caption() const { return FCaption; }
    const QString& Hint() const { return FHint; }
    bool Visible() const { return FVisible; }
    bool Enabled() const { return FEnabled; }
    const QString& Text() const { return FText; }
    // Whether this control has the focus of its window.
    bool Focused() const;

    void SetCaption(const QString& Value);
    void SetHint(const QString& Value);
    void SetVisible(bool Value);
    void SetEnabled(bool Value);
    void SetText(const QString& Value);
    // Gives this control the focus of its window.
    void SetFocus();

    // Whether Property was ever set: a view shows only those, so that a
    // state made to disable a control leaves its designed caption alone.
    bool Assigned(TControlProperty Property) const { return FAssigned & Bit(Property); }

  private:
    friend class TControlStates;
    TControlState(TControlStates& Owner, QString Name) : FOwner(Owner), FName(std::move(Name)) {}
    void Changed(TControlProperty Property);
    static unsigned Bit(TControlProperty Property) { return 1u << static_cast<unsigned>(Property); }

    TControlStates& FOwner;
    QString FName;
    QString FCaption;
    QString FHint;
    bool FVisible = true;
    bool FEnabled = true;
    QString FText;
    unsigned FAssigned = 0;
};

class TControlStates {
  public:
    using TChangeListener = std::function<void(const TControlState& Control, TControlProperty Property)>;
    using TFocusListener = std::function<void(const QString& Name)>;

    TControlStates() = default;
    TControlStates(const TControlStates&) = delete;
    TControlStates& operator=(const TControlStates&) = delete;

    // The control named Name, made (visible, enabled, empty) on first use.
    // The reference stays valid as long as this set lives.
    TControlState& operator[](const QString& Name);
    // The control named Name, or nullptr when none was made.
    TControlState* Find(const QString& Name);
    const TControlState* Find(const QString& Name) const;
    // Every control, in the order of their names.
    std::vector<const TControlState*> Controls() const;

    // The name of the control that has the focus ("" for none).
    const QString& FocusedName() const { return FFocused; }
    // Gives the focus to the control named Name, made if needed ("" for none).
    // Unlike the properties, focus listeners hear every call, the same name
    // again too.
    void SetFocus(const QString& Name);

    // Listeners are called in the order they were added. A listener may
    // change states; its own changes reach every listener again.
    void AddChangeListener(TChangeListener Listener) { FChangeListeners.push_back(std::move(Listener)); }
    void AddFocusListener(TFocusListener Listener) { FFocusListeners.push_back(std::move(Listener)); }

  private:
    friend class TControlState;
    void Notify(const TControlState& Control, TControlProperty Property);

    std::map<QString, std::unique_ptr<TControlState>> FControls;
    QString FFocused;
    // Deques: adding a listener from a listener moves none that is running.
    std::deque<TChangeListener> FChangeListeners;
    std::deque<TFocusListener> FFocusListeners;
};

} // namespace velqor
