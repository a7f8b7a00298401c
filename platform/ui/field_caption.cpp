/*
 * Finds the user's name for a field by trying sources in order until one is not empty, and puts it
 * into the error raised for a typed value that does not convert. Control and Field may each be
 * null; with neither, the caption is empty.
 */
#include "platform/ui/field_caption.h"

#include "platform/data/database_errors.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"

#include <QLabel>
#include <QWidget>

namespace velqor {

QString FieldCaption(const QWidget* Control, const TField* Field) {
    if (Control && !Control->accessibleName().isEmpty()) return Control->accessibleName();
    // A form layout's row label is a sibling of the control.
    const QWidget* Parent = Control ? Control->parentWidget() : nullptr;
    if (Parent)
        for (const QLabel* Label : Parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            // Control is not null here, so a label without a buddy never matches.
            if (Label->buddy() != Control) continue;
            QString Caption = Label->text();
            Caption.remove(QLatin1Char('&'));
            Caption = Caption.trimmed();
            if (Caption.endsWith(QLatin1Char(':'))) Caption.chop(1);
            // Trimmed again because a space may stand before the colon: "&Date :" becomes "Date
            // :", then "Date ", then "Date".
            Caption = Caption.trimmed();
            if (!Caption.isEmpty()) return Caption;
        }
    return Field ? TextFromAnsi(Field->DisplayName()) : QString();
}

void RaiseTypedValueError(std::string_view Message, const QString& Text, const QWidget* Control,
                          const TField* Field) {
    // Message takes the typed text first and the caption second.
    const std::string Typed = AnsiFromText(Text.trimmed());
    const std::string Caption = AnsiFromText(FieldCaption(Control, Field));
    throw EDatabaseError(FormatDatabaseMessage(Message, {Typed, Caption}));
}

} // namespace velqor
