/*
 * Binds a masked date line to a field, with a calendar as a second way to enter a day. Typing and
 * picking both end in UserEdited, which asks for edit mode and writes the field once the line is a
 * whole date or the empty mask. DataChanged carries field changes back to the line. A half-typed
 * line stays marked as modified until the focus leaves, when WriteField raises and the focus
 * returns.
 */
#include "platform/ui/db_date_edit.h"
#include "platform/ui/causes_validation.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/guarded_slot.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDialog>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace velqor {

namespace {

QDate QDateOf(TDateTime Date) {
    int32_t Year = 0, Month = 0, Day = 0;
    if (!TryDecodeDate(Date, Year, Month, Day)) return QDate();
    return QDate(Year, Month, Day);
}

bool DateOf(const QDate& Date, TDateTime& Value) {
    return Date.isValid() && TryEncodeDate(Date.year(), Date.month(), Date.day(), Value);
}

} // namespace

QString DateEditText(TDateTime Date) {
    QDate Shown = QDateOf(Date);
    if (Date == 0 || !Shown.isValid()) return EmptyDateMask;
    // Padding to 2, 2 and 4 digits gives the fixed ten characters the parser expects: 5 March 2024
    // becomes "05/03/2024".
    return QStringLiteral("%1/%2/%3")
        .arg(Shown.day(), 2, 10, QChar(u'0'))
        .arg(Shown.month(), 2, 10, QChar(u'0'))
        .arg(Shown.year(), 4, 10, QChar(u'0'));
}

// Reads by position: "05/03/2024" gives 5, 3 and 2024. The size is checked before any index is
// used. A blank left in the mask is no digit, so a half-typed date fails here, and a day such as
// 31/02 fails in TryEncodeDate.
bool ParseDateEditText(const QString& Text, TDateTime& Date) {
    if (Text.size() != 10 || Text[2] != u'/' || Text[5] != u'/') return false;
    int32_t Parts[3] = {0, 0, 0};
    const int Starts[3] = {0, 3, 6};
    const int Lengths[3] = {2, 2, 4};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < Lengths[p]; ++i) {
            QChar Digit = Text[Starts[p] + i];
            if (Digit < u'0' || Digit > u'9') return false;
            Parts[p] = Parts[p] * 10 + (Digit.unicode() - u'0');
        }
    return TryEncodeDate(Parts[2], Parts[1], Parts[0], Date);
}

TDBDateEdit::TDBDateEdit(QWidget* Parent) : QLineEdit(Parent) {
    // A 0 in the mask allows a digit without requiring one, and the part after the semicolon makes
    // the blank a space. An empty line therefore displays exactly EmptyDateMask.
    setInputMask(QStringLiteral("00/00/0000; "));
    FDataLink.OnDataChange = [this] { DataChanged(); };
    FDataLink.OnEditingChange = [this] { DataChanged(); };
    FDataLink.OnUpdateData = [this] { WriteField(); };
    connect(this, &QLineEdit::textEdited, this, Guarded([this] { UserEdited(); }));
    QAction* Calendar = addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), TrailingPosition);
    Calendar->setObjectName(QStringLiteral("Calendario"));
    connect(Calendar, &QAction::triggered, this, Guarded([this] { PopupCalendar(); }));
    DataChanged();
}

TDBDateEdit::~TDBDateEdit() {
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
}

bool TDBDateEdit::BelowMinDate() const {
    TDateTime Date = 0;
    // A line that is no whole date is not below the minimum, and without a minimum no line is.
    return FMinDate != 0 && ParseDateEditText(DateText(), Date) && Date < FMinDate;
}

void TDBDateEdit::DataChanged() {
    setReadOnly(!FDataLink.CanModify());
    if (FDataLink.Writing()) return;
    TField* Field = FDataLink.Field();
    // The whole part of the value is the day; the time of day is dropped.
    QString Shown = Field && !Field->IsNull() ? DateEditText(std::floor(Field->AsDateTime())) : EmptyDateMask;
    // displayText() keeps the mask's blanks, which text() leaves out, so only it can be compared
    // with the mask.
    if (Shown != displayText()) setText(Shown);
}

void TDBDateEdit::UserEdited() {
    TDateTime Date = 0;
    QString Typed = DateText();
    bool Whole = Typed == EmptyDateMask || ParseDateEditText(Typed, Date);
    if (!FDataLink.EditForTyping()) {
        DataChanged();
        return;
    }
    FDataLink.SetModified();
    if (Whole) WriteField();
}

void TDBDateEdit::WriteField() {
    TField* Field = FDataLink.WritableField();
    if (!Field) return;
    QString Typed = DateText();
    TDateTime Date = 0;
    // Raised before the write, so the field keeps its value when the line is no date.
    if (Typed != EmptyDateMask && !ParseDateEditText(Typed, Date))
        RaiseTypedValueError(SNotADate, Typed, this, Field);
    FDataLink.WriteQuietly([&] {
        if (Typed == EmptyDateMask)
            Field->Clear();
        else
            Field->SetAsDateTime(Date);
    });
}

void TDBDateEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    // Without validation a half-typed line stays as it is and the focus may go.
    if (!ValidatesOnExit(this)) return;
    try {
        if (FDataLink.Modified()) WriteField();
    } catch (...) {
        // An exception must not leave a Qt event handler, so it is shown here and the focus is
        // taken back for the user to correct the line.
        ShowCurrentException();
        setFocus();
    }
}

QDialog* TDBDateEdit::PopupCalendar() {
    auto* Dialog = new QDialog(this);
    // The dialog deletes itself on closing, so the returned pointer is good only until then. It is
    // shown without waiting: the caller gets it while it is still open.
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->setWindowTitle(QStringLiteral("Selecione a Data"));
    auto* Layout = new QVBoxLayout(Dialog);
    auto* Calendar = new QCalendarWidget(Dialog);
    Layout->addWidget(Calendar);
    if (FMinDate != 0) Calendar->setMinimumDate(QDateOf(FMinDate));
    TDateTime Current = 0;
    // An empty or half-typed line opens the calendar on today.
    Calendar->setSelectedDate(QDateOf(ParseDateEditText(DateText(), Current) ? Current : Today()));
    connect(Calendar, &QCalendarWidget::clicked, Dialog, Guarded([this, Dialog](const QDate& Day) {
                TDateTime Date = 0;
                if (DateOf(Day, Date)) Picked(Date);
                Dialog->close();
            }));
    Dialog->show();
    return Dialog;
}

void TDBDateEdit::Picked(TDateTime Date) {
    // The dataset may have changed while the calendar was open, and setText would ignore the
    // read-only state.
    if (!FDataLink.CanModify()) return;
    setText(DateEditText(Date));
    // setText does not fire textEdited, so the step that writes the field is called by hand.
    UserEdited();
}

} // namespace velqor
