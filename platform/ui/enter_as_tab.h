#pragma once
// Enter as Tab: while enabled, Enter pressed in a control of the window
// moves the focus on as a Tab key press does (the Tab is sent to the
// control). Buttons, multi-line text, tables and combo boxes whose list is
// open keep their Enter.

#include <QObject>
#include <QPointer>

class QWidget;

namespace velqor {

class TEnterAsTab : public QObject {
    Q_OBJECT
  public:
    // Works for the controls under Window; a child of Window.
    explicit TEnterAsTab(QWidget* Window);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    static bool KeepsEnter(QWidget* Control);

    QPointer<QWidget> FWindow;
    bool FEnabled = true;
};

} // namespace velqor
