#pragma once
// The widget of a lookup combo: a drop-down list of the combo's rows that
// selects the row of the key and writes the key the user picks. Enter,
// while the list is closed, moves on to the next control as Tab does;
// Delete clears the choice (key -1).

#include "platform/ui/db_lookup_combo.h"

#include <QComboBox>

namespace velqor {

class TDBLookupComboBox : public QComboBox {
    Q_OBJECT
  public:
    // Shows Combo, which must outlive the widget's use of it.
    explicit TDBLookupComboBox(TDBLookupCombo& Combo, QWidget* Parent = nullptr);
    ~TDBLookupComboBox() override;

    TDBLookupCombo& Combo() const { return FCombo; }

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    void Show();
    void Picked(int Index);

    TDBLookupCombo& FCombo;
    // Set while the widget shows the combo, whose echo is not a choice.
    bool FShowing = false;
};

} // namespace velqor
