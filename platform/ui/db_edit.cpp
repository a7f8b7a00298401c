/*
 * Carries values between a dataset field and a line edit. The link's callbacks bring changes in
 * through DataChanged and EditingChanged and ask for pending text through WriteField; typing
 * enters by UserEdited, which needs the link's consent to edit before it marks anything modified.
 * That modified mark then steers the focus events: pending text survives a focus gain and is
 * written on a checked exit, while unmodified text is reloaded from the field.
 */
#include "platform/ui/db_edit.h"
#include "platform/ui/causes_validation.h"

#include "platform/ui/ansi_text.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/guarded_slot.h"

namespace velqor {

namespace {

// Converts there and back: a character the code page lacks does not return as itself.
bool IsAnsiCharacter(QChar Character) {
    return TextFromAnsi(AnsiFromText(QString(Character))) == Character;
}

} // namespace

QString ChangeCase(const QString& Text, TEditCharCase CharCase) {
    if (CharCase == TEditCharCase::ecNormal) return Text;
    QString Result = Text;
    for (QChar& Character : Result) {
        QChar Changed = CharCase == TEditCharCase::ecUpperCase ? Character.toUpper() : Character.toLower();
        if (Changed != Character && IsAnsiCharacter(Changed)) Character = Changed;
    }
    return Result;
}

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent) {
    FDataLink.OnDataChange = [this] { DataChanged(); };
    FDataLink.OnEditingChange = [this] { EditingChanged(); };
    FDataLink.OnUpdateData = [this] { WriteField(); };
    connect(this, &QLineEdit::textEdited, this, Guarded([this](const QString& Typed) { UserEdited(Typed); }));
    EditingChanged();
}

// The callbacks capture this, and the link member outlives this body. Clearing them keeps a late
// notice from reaching a half-destroyed edit.
TDBEdit::~TDBEdit() {
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
}

void TDBEdit::SetMaxLength(int32_t Value) {
    FMaxLength = Value;
    ApplyMaxLength();
}

void TDBEdit::ApplyMaxLength() {
    TField* Field = FDataLink.Field();
    int32_t Length = FMaxLength;
    if (Length <= 0 && Field && IsStringFieldType(Field->DataType())) Length = Field->Size();
    setMaxLength(Length > 0 ? Length : 32767);
}

void TDBEdit::DataChanged() {
    setReadOnly(!FDataLink.CanModify());
    // This is the echo of the edit's own write. Reloading here could replace the text and move the
    // caret during typing.
    if (FDataLink.Writing()) return;
    TField* Field = FDataLink.Field();
    QString Shown;
    if (Field) {
        Shown = TextFromAnsi(hasFocus() ? Field->AsString() : Field->DisplayText());
    }
    if (Shown != text()) setText(Shown);
}

void TDBEdit::EditingChanged() {
    ApplyMaxLength();
    DataChanged();
}

void TDBEdit::UserEdited(const QString& Typed) {
    QString Cased = ChangeCase(Typed, FCharCase);
    if (Cased != Typed) {
        int Caret = cursorPosition();
        // setText moves the caret to the end, hence the saved position, which still fits because
        // letters change one for one. It does not emit textEdited, so this slot is not entered
        // again.
        setText(Cased);
        setCursorPosition(Caret);
    }
    if (!FDataLink.EditForTyping()) {
        // Editing was refused, so the field's text replaces what was typed.
        DataChanged();
        return;
    }
    FDataLink.SetModified();
    TField* Field = FDataLink.Field();
    if (Field && IsStringFieldType(Field->DataType())) WriteField();
}

void TDBEdit::WriteField() {
    TField* Field = FDataLink.WritableField();
    if (!Field) return;
    FDataLink.WriteQuietly([&] { Field->SetAsString(AnsiFromText(text())); });
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
    FRefused.KeyPress(
        *this, Event, [&] { QLineEdit::keyPressEvent(Event); },
        [this] { return LengthNote(FieldCaption(this, Field()), maxLength()); });
}

void TDBEdit::focusInEvent(QFocusEvent* Event) {
    QLineEdit::focusInEvent(Event);
    if (!FDataLink.Modified()) DataChanged();
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    // Unchecked, what was typed stays as typed.
    if (!ValidatesOnExit(this)) {
        if (!FDataLink.Modified()) DataChanged();
        return;
    }
    try {
        if (FDataLink.Modified()) WriteField();
        // Skipped when the write throws, so the refused text stays for the user to correct.
        DataChanged();
    } catch (...) {
        ShowCurrentException();
        setFocus();
    }
}

} // namespace velqor
