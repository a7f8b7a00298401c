#pragma once
// The name a user knows a data-aware control's field by: the control's
// accessible name when it has one; else the text of the label that stands
// for it (a QLabel whose buddy it is, as a form layout's row label),
// without its mnemonic and closing colon; else the field's display label. Messages about what the user typed
// name the field this way, never by a control's or a dataset's name.

#include <QString>

#include <string_view>

class QWidget;

namespace velqor {

class TField;

QString FieldCaption(const QWidget* Control, const TField* Field);

// The conversion Message ("'%s' is not a valid date for field '%s'") with
// the typed Text and the field's caption, raised as a database error
// without a component's name before it.
[[noreturn]] void RaiseTypedValueError(std::string_view Message, const QString& Text, const QWidget* Control,
                                       const TField* Field);

} // namespace velqor
