#include "platform/ui/modal_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <map>

namespace velqor {

namespace {

struct TListener {
    TModalListener Begin;
    TModalListener End;
};

struct TModalState {
    std::map<int, TListener> Listeners;
    int NextId = 1;
    int Level = 0;
};

TModalState& State() {
    static TModalState Instance;
    return Instance;
}

// Calls one notice of every listener; a listener may remove listeners.
void Raise(TModalListener TListener::*Notice) {
    std::map<int, TListener> Listeners = State().Listeners;
    for (auto& [Id, Listener] : Listeners)
        if (State().Listeners.count(Id) && Listener.*Notice) (Listener.*Notice)();
}

} // namespace

int AddModalListener(TModalListener Begin, TModalListener End) {
    const int Id = State().NextId++;
    State().Listeners[Id] = {std::move(Begin), std::move(End)};
    return Id;
}

void RemoveModalListener(int Id) {
    State().Listeners.erase(Id);
}

int ModalLevel() {
    return State().Level;
}

TModalScope::TModalScope() {
    if (State().Level++ == 0) Raise(&TListener::Begin);
}

TModalScope::~TModalScope() {
    if (--State().Level == 0) Raise(&TListener::End);
}

int RunModal(QDialog& Dialog) {
    // The window that had the keyboard gets it back when the dialog closes,
    // also where no window manager gives it back.
    const QPointer<QWidget> Before = QApplication::activeWindow();
    int Result = 0;
    {
        TModalScope Modal;
        Result = Dialog.exec();
    }
    if (Before && Before->isVisible() && Before != &Dialog) Before->activateWindow();
    return Result;
}

} // namespace velqor
