#pragma once
// The routine that opens every modal dialog, and the notices it raises: the
// modal begin when the first modal dialog opens and the modal end when the
// last one closes (a message shown over a modal window raises none of its
// own). The main window listens to dim itself meanwhile.
//
// A dialog opened by a logic class without widgets (a recorder standing in
// for a message, a tested window shown "modally") holds a TModalScope for as
// long as it is open, so that the notices come all the same.

#include <functional>

class QDialog;

namespace velqor {

using TModalListener = std::function<void()>;

// Adds a listener for the begin and end notices; answers its id.
int AddModalListener(TModalListener Begin, TModalListener End);
void RemoveModalListener(int Id);

// How deep the modal scopes are nested now; 0 when no modal dialog is open.
int ModalLevel();

class TModalScope {
  public:
    TModalScope();
    ~TModalScope();
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;
};

// Runs Dialog modally inside a TModalScope; answers its result.
int RunModal(QDialog& Dialog);

} // namespace velqor
