#pragma once
// The program's message dialog, behind MyMessage: a message of one of the
// four standard types with the button OK, or the buttons Yes and No, titled
// "Atenção", answering the modal result of the button pressed.
//
// Messages go through the process's current dialog (ShowMessage), so that
// tests put a recorder in its place (test_message_recorder.h) and the
// program one that dims the calling window. Every message is a modal
// dialog: it raises the modal begin and end notices (modal_dialog.h),
// whichever dialog shows it.

#include <QString>

class QWidget;

namespace velqor {

enum class TMessageType { Warning, Error, Information, Confirmation };

enum class TMessageButtons { Ok, YesNo };

// The modal results, numbered as the windows compare them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// "OK" in any case gives the button OK; any other text Yes and No.
TMessageButtons MessageButtonsFromText(const QString& Text);

class IMessageDialog {
  public:
    virtual ~IMessageDialog() = default;
    // Shows Message modally and answers the modal result.
    virtual int Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) = 0;
};

// The dialog of the platform: a message box centred on the window given
// (or on the active window), with the icon of its type; over a dialog it
// stands just below it (above where the screen has no room), clear of the
// dialog's fields.
class TMessageBoxDialog : public IMessageDialog {
  public:
    explicit TMessageBoxDialog(QWidget* CentreOn = nullptr) : FCentreOn(CentreOn) {}
    int Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) override;
    void SetCentreOn(QWidget* Window) { FCentreOn = Window; }

  private:
    QWidget* FCentreOn;
};

// Puts Dialog (not owned; nullptr for the platform's) in place as the
// process's dialog and answers the one before, so that a caller can put it
// back.
IMessageDialog* SetMessageDialog(IMessageDialog* Dialog);
IMessageDialog& MessageDialog();

// Shows Message through the process's dialog, between the modal notices.
int ShowMessage(const QString& Message, TMessageButtons Buttons, TMessageType Type);

// Puts a dialog in place for the life of this object.
class TScopedMessageDialog {
  public:
    explicit TScopedMessageDialog(IMessageDialog& Dialog) : FBefore(SetMessageDialog(&Dialog)) {}
    ~TScopedMessageDialog() { SetMessageDialog(FBefore); }
    TScopedMessageDialog(const TScopedMessageDialog&) = delete;
    TScopedMessageDialog& operator=(const TScopedMessageDialog&) = delete;

  private:
    IMessageDialog* FBefore;
};

} // namespace velqor
