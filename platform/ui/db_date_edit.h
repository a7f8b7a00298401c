#pragma once
// A date edit bound to a date field: a masked "dd/mm/yyyy" line (the empty
// mask reads "  /  /    ") with a button that opens a calendar titled
// "Selecione a Data". A whole valid date typed goes into the field at once;
// clearing the line to the empty mask clears the field. When the focus
// leaves, a line that is neither empty nor a date is refused with the
// field's conversion message, the field named by its caption (field_caption.h),
// and the focus comes back.
//
// MinDate (0 for none) is the earliest date the calendar offers. A date
// typed before it is kept: the window's own check names it in its words
// (BelowMinDate tells).

#include "platform/ui/field_data_link.h"

#include <QLineEdit>

class QDialog;

namespace velqor {

// The text of the empty mask.
inline const QString EmptyDateMask = QStringLiteral("  /  /    ");

// "dd/mm/yyyy" of a date; the empty mask for 0.
QString DateEditText(TDateTime Date);
// Reads "dd/mm/yyyy" (four-digit year); false for anything else or a day
// the calendar lacks.
bool ParseDateEditText(const QString& Text, TDateTime& Date);

class TDBDateEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TDBDateEdit(QWidget* Parent = nullptr);
    ~TDBDateEdit() override;

    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
    const std::string& DataField() const { return FDataLink.FieldName(); }
    void SetDataField(std::string_view Value) { FDataLink.SetFieldName(Value); }
    TField* Field() const { return FDataLink.Field(); }
    TDateTime MinDate() const { return FMinDate; }
    void SetMinDate(TDateTime Value) { FMinDate = Value; }
    // The line as shown, blanks included ("  /  /    " when empty).
    QString DateText() const { return displayText(); }
    // Whether the line holds a date before MinDate.
    bool BelowMinDate() const;
    // Opens the calendar on the line's date (or today), a child of this edit;
    // the day the user clicks is written.
    QDialog* PopupCalendar();

  protected:
    void focusOutEvent(QFocusEvent* Event) override;

  private:
    void DataChanged();
    void UserEdited();
    // Writes the line into the field; raises for a line that is no date.
    void WriteField();
    void Picked(TDateTime Date);

    TFieldDataLink FDataLink;
    TDateTime FMinDate = 0;
};

} // namespace velqor
