// Edits that take only what their field can hold: a key or a paste that
// does not go in whole is told beside the edit, with the field named by
// the label that stands for it; what goes in is never changed silently.
#include "platform/ui/refused_input.h"

#include "platform/data/display_format.h"
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_spin_edit.h"
#include "platform/ui/test_data_controls.h"

#include <QClipboard>
#include <QFormLayout>

#include <gtest/gtest.h>

namespace velqor {
namespace {

// The kind of edit under test; it decides which control the loop builds and which field it is
// bound to.
enum class TKind { Calc, Spin, Edit };

struct RefusalCase {
    TKind Kind;
    const char* Input;
    bool Paste;
    // The text left in the line after the input, which starts from an empty line.
    const char* Shown;
    const char* Note; // empty: nothing refused
};

const char* const CalcNote =
    "O campo 'Valor' aceita somente números de 0 a 9.999.999,00, com até 2 casas decimais.";
const char* const SpinNote = "O campo 'Km' aceita somente números inteiros de 0 a 9999999.";
const char* const EditNote = "O campo 'Nome' aceita no máximo 5 caracteres.";

TEST(RefusedInput, AKeyOrPasteThatDoesNotGoInWholeIsToldWithTheFieldsCaption) {
    // The format settings are shared by the whole process: the expected texts need the comma as
    // decimal separator and the point for thousands, and the old settings are put back at the end.
    TFormatSettings Saved = FormatSettings();
    TFormatSettings Brazil = Saved;
    Brazil.DecimalSeparator = ',';
    Brazil.ThousandSeparator = '.';
    SetFormatSettings(Brazil);
    // Typed keys are judged one by one, a paste as a whole. Typing "1e12" drops only the e and
    // leaves 112, while pasting it into the calc edit leaves nothing; eleven nines typed stop at
    // seven, as an eighth would pass the maximum of 9999999. The text edit differs: its paste is
    // cut to the five characters that fit.
    const RefusalCase Cases[] = {
        {TKind::Calc, "99999999999", true, "", CalcNote},
        {TKind::Calc, "99999999999", false, "9999999", CalcNote},
        {TKind::Calc, "1e12", false, "112", CalcNote},
        {TKind::Calc, "1e12", true, "", CalcNote},
        {TKind::Calc, "-5000", false, "5000", CalcNote},
        {TKind::Calc, "12,345", false, "12,34", CalcNote},
        {TKind::Calc, "1234,5", true, "1234,5", ""},
        {TKind::Spin, "12a", false, "12", SpinNote},
        {TKind::Spin, "-3", false, "3", SpinNote},
        {TKind::Spin, "99999999", true, "", SpinNote},
        {TKind::Spin, "4321", false, "4321", ""},
        {TKind::Edit, "ABCDEFG", false, "ABCDE", EditNote},
        {TKind::Edit, "ABCDEFG", true, "ABCDE", EditNote},
        {TKind::Edit, "ABC", true, "ABC", ""},
    };
    for (const RefusalCase& c : Cases) {
        const QString Input = QString::fromUtf8(c.Input);
        // A new table and window for each case, so no text or note carries over from the one
        // before.
        auto Table = MakeBoundTable();
        TDataSource Source;
        Source.SetDataSet(Table.get());
        QWidget Window;
        auto* Form = new QFormLayout(&Window);
        // Line is where the text is read, Control is what gets the focus and the keys. They differ
        // for the spin edit, whose line is a child of the control.
        QLineEdit* Line = nullptr;
        QWidget* Control = nullptr;
        std::function<QString()> Note;
        if (c.Kind == TKind::Calc) {
            auto* Calc = new TDBCalcEdit(&Window);
            Calc->SetDisplayFormat(",0.00");
            Calc->SetMaxValue(9999999);
            Calc->SetDataSource(&Source);
            Calc->SetDataField("AMOUNT");
            // The note names the field by this label without its punctuation: "Valor:" becomes
            // 'Valor', and "&Km" below becomes 'Km'.
            Form->addRow(QStringLiteral("Valor:"), Calc);
            Line = Calc;
            Control = Calc;
            Note = [Calc] { return Calc->RefusalNote(); };
        } else if (c.Kind == TKind::Spin) {
            auto* Spin = new TDBSpinEdit(&Window);
            Spin->SetDataSource(&Source);
            Spin->SetDataField("ID");
            Form->addRow(QStringLiteral("&Km"), Spin);
            Line = Spin->findChild<QLineEdit*>();
            Control = Spin;
            Note = [Spin] { return Spin->RefusalNote(); };
        } else {
            auto* Edit = new TDBEdit(&Window);
            Edit->SetMaxLength(5);
            Edit->SetDataSource(&Source);
            Edit->SetDataField("NAME");
            Form->addRow(QStringLiteral("Nome:"), Edit);
            Line = Edit;
            Control = Edit;
            Note = [Edit] { return Edit->RefusalNote(); };
        }
        ShowAndFocus(Window, Control);
        // Clears whatever the bound record put in the line. The delete must itself leave no note,
        // or the cases that expect an empty one would fail.
        Line->selectAll();
        PressKey(Control, Qt::Key_Delete);
        if (c.Paste) {
            QApplication::clipboard()->setText(Input);
            PressKey(Control, Qt::Key_V, Qt::ControlModifier);
        } else {
            TypeText(Control, Input);
        }
        EXPECT_EQ(Line->text(), QString::fromUtf8(c.Shown)) << c.Input << (c.Paste ? " pasted" : " typed");
        // A note outlives the keys accepted after it: with "1e12" typed, the e is refused and the
        // 1 and 2 that follow do not clear it.
        EXPECT_EQ(Note(), QString::fromUtf8(c.Note)) << c.Input << (c.Paste ? " pasted" : " typed");
    }
    SetFormatSettings(Saved);
}

} // namespace
} // namespace velqor
