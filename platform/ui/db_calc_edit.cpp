/*
 * Keeps a line of text and a numeric field in step through a data link. A key passes the
 * validator, then textEdited leads to UserEdited, which asks for edit mode, marks the link
 * modified and writes the field once the line reads as a number. Changes from the dataset come
 * back through DataChanged, which shows the plain number or the display format depending on the
 * focus. Leaving the edit writes a modified line once more and then shows the field again.
 */
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/causes_validation.h"

#include "platform/data/display_format.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/field_caption.h"
#include "platform/ui/guarded_slot.h"

#include <QValidator>

#include <charconv>

namespace velqor {

// Reads the limits from the edit at each check, so changing them needs no new validator. A
// formatted text such as "1.234,50" is Invalid here, but setText does not refuse it; that is why
// the plain number must be shown before typing starts.
class TDBCalcEdit::TValidator : public QValidator {
  public:
    explicit TValidator(TDBCalcEdit& Edit) : QValidator(&Edit), FEdit(Edit) {}

    State validate(QString& Input, int&) const override {
        if (Input.isEmpty()) return Acceptable;
        const QChar Separator = QChar::fromLatin1(FormatSettings().DecimalSeparator);
        // -1 until the separator is met, then the count of decimals. With two places "1,23" ends
        // at 2 and a third decimal is refused; with none the separator itself is.
        int Decimals = -1;
        for (QChar Character : Input) {
            if (Character == Separator) {
                if (Decimals >= 0 || FEdit.FDecimalPlaces <= 0) return Invalid;
                Decimals = 0;
            } else if (Character >= u'0' && Character <= u'9') {
                if (Decimals >= 0 && ++Decimals > FEdit.FDecimalPlaces) return Invalid;
            } else {
                return Invalid;
            }
        }
        double Value = 0;
        // A lone separator gets here: it is no number yet, but must be allowed on the way to ",5".
        if (!ParseNumber(Input, Value)) return Intermediate;
        if (FEdit.FMaxValue > 0 && Value > FEdit.FMaxValue) return Invalid;
        return Acceptable;
    }

  private:
    TDBCalcEdit& FEdit;
};

// The separator becomes a point because from_chars reads no other, whatever the locale: "12,5" is
// read as "12.5". Signs, exponents and thousand separators fail the digit check.
bool TDBCalcEdit::ParseNumber(const QString& Text, double& Value) {
    std::string Number = AnsiFromText(Text);
    const char Separator = FormatSettings().DecimalSeparator;
    int Separators = 0;
    for (char& Character : Number) {
        if (Character == Separator) {
            Character = '.';
            ++Separators;
        } else if (Character < '0' || Character > '9') {
            return false;
        }
    }
    if (Number.empty() || Separators > 1 || Number == ".") return false;
    auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Value);
    return Error == std::errc() && End == Number.data() + Number.size();
}

TDBCalcEdit::TDBCalcEdit(QWidget* Parent) : QLineEdit(Parent) {
    setValidator(new TValidator(*this));
    setAlignment(Qt::AlignRight);
    FDataLink.OnDataChange = [this] { DataChanged(); };
    FDataLink.OnEditingChange = [this] { DataChanged(); };
    FDataLink.OnUpdateData = [this] { WriteField(); };
    // textEdited fires for the user's edits and not for setText, so showing a field value does not
    // write it back.
    connect(this, &QLineEdit::textEdited, this, Guarded([this] { UserEdited(); }));
    DataChanged();
}

// The callbacks use this object. Members are destroyed in reverse order, so the display format is
// gone before the link; a callback during the link's end would read a dead string.
TDBCalcEdit::~TDBCalcEdit() {
    FDataLink.OnDataChange = nullptr;
    FDataLink.OnEditingChange = nullptr;
    FDataLink.OnUpdateData = nullptr;
}

void TDBCalcEdit::SetDisplayFormat(std::string_view Value) {
    FDisplayFormat = Value;
    DataChanged();
}

void TDBCalcEdit::SetDecimalPlaces(int32_t Value) {
    FDecimalPlaces = Value;
    DataChanged();
}

void TDBCalcEdit::SetMaxValue(double Value) {
    FMaxValue = Value;
    DataChanged();
}

void TDBCalcEdit::DataChanged() {
    setReadOnly(!FDataLink.CanModify());
    // During a write from this line the text is the source: showing the field again would turn a
    // typed "12,50" into "12,5" under the user's hands. The read-only state above is still brought
    // up to date.
    if (FDataLink.Writing()) return;
    TField* Field = FDataLink.Field();
    QString Shown;
    if (Field && !Field->IsNull()) {
        std::string Plain = "0";
        // Two places give "0.##": no grouping and no padding, so the validator accepts the text
        // when typing goes on.
        if (FDecimalPlaces > 0) Plain += "." + std::string(static_cast<size_t>(FDecimalPlaces), '#');
        Shown = TextFromAnsi(FormatFloat(hasFocus() ? Plain : FDisplayFormat, Field->AsFloat()));
    }
    // setText moves the cursor to the end, so an unchanged text is left alone.
    if (Shown != text()) setText(Shown);
}

void TDBCalcEdit::UserEdited() {
    if (!FDataLink.EditForTyping()) {
        // Edit mode was refused: the field's value replaces what was typed.
        DataChanged();
        return;
    }
    FDataLink.SetModified();
    double Value = 0;
    if (text().isEmpty() || ParseNumber(text(), Value)) WriteField();
}

void TDBCalcEdit::WriteField() {
    TField* Field = FDataLink.WritableField();
    if (!Field) return;
    double Value = 0;
    bool Empty = text().isEmpty();
    if (!Empty && !ParseNumber(text(), Value)) return; // a lone separator: nothing to write yet
    FDataLink.WriteQuietly([&] {
        if (Empty)
            Field->Clear();
        else
            Field->SetAsFloat(Value);
    });
}

void TDBCalcEdit::keyPressEvent(QKeyEvent* Event) {
    FRefused.KeyPress(
        *this, Event, [&] { QLineEdit::keyPressEvent(Event); }, [this] { return Takes(); });
}

QString TDBCalcEdit::Takes() const {
    const QString Caption = FieldCaption(this, Field());
    QString Range;
    if (FMaxValue > 0) {
        const std::string Format = FDisplayFormat.empty() ? std::string("0") : FDisplayFormat;
        Range = QStringLiteral(" de 0 a %1").arg(TextFromAnsi(FormatFloat(Format, FMaxValue)));
    }
    if (FDecimalPlaces <= 0)
        return QStringLiteral("O campo '%1' aceita somente números inteiros%2.").arg(Caption, Range);
    return QStringLiteral("O campo '%1' aceita somente números%2, com até %3 casas decimais.")
        .arg(Caption, Range)
        .arg(FDecimalPlaces);
}

void TDBCalcEdit::focusInEvent(QFocusEvent* Event) {
    QLineEdit::focusInEvent(Event);
    DataChanged();
}

void TDBCalcEdit::focusOutEvent(QFocusEvent* Event) {
    QLineEdit::focusOutEvent(Event);
    // Unchecked, what was typed stays as typed.
    if (!ValidatesOnExit(this)) {
        if (!FDataLink.Modified()) DataChanged();
        return;
    }
    try {
        if (FDataLink.Modified()) WriteField();
    } catch (...) {
        ShowCurrentException();
    }
    // Runs after a failed write too, so the line ends up showing what the field holds; a lone
    // separator, which writes nothing, is replaced here.
    DataChanged();
}

} // namespace velqor
