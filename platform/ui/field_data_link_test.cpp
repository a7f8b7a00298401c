// What the typing controls share through their field link: an edit the
// dataset refuses is shown and leaves the control following the dataset,
// and what is typed while the dataset browses is not written.
#include "platform/ui/db_calc_edit.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_edit.h"
#include "platform/ui/db_spin_edit.h"

#include "platform/data/database_errors.h"
#include "platform/ui/test_data_controls.h"
#include "platform/ui/test_message_recorder.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace velqor {
namespace {

// One control bound to its field, with what it shows on the second row.
struct TControlCase {
    const char* Name;
    std::function<QWidget*(QWidget& Parent, TDataSource& Source)> Make;
    // Reads the control's value as text, so that different control types compare alike.
    std::function<QString(QWidget*)> Shown;
    QString ShownOnSecondRow;
};

template <class TControl> TControl* Bound(QWidget& Parent, TDataSource& Source, const char* Field) {
    // Parent owns the control and must have its layout before this call.
    auto* Control = new TControl(&Parent);
    Parent.layout()->addWidget(Control);
    Control->SetDataSource(&Source);
    Control->SetDataField(Field);
    return Control;
}

QString LineText(QWidget* Control) {
    // The cast is unchecked, so this reader fits only controls derived from QLineEdit; the spin
    // edit brings its own.
    return static_cast<QLineEdit*>(Control)->text();
}

std::vector<TControlCase> ControlCases() {
    return {
        {"edit", [](QWidget& P, TDataSource& S) { return Bound<TDBEdit>(P, S, "NAME"); }, LineText,
         "GOL 1.0"},
        {"date edit", [](QWidget& P, TDataSource& S) { return Bound<TDBDateEdit>(P, S, "DAY"); }, LineText,
         "12/03/2024"},
        {"calculator edit",
         [](QWidget& P, TDataSource& S) {
             auto* Edit = Bound<TDBCalcEdit>(P, S, "AMOUNT");
             // The expected text, 2469, depends on this format without decimals.
             Edit->SetDisplayFormat("0");
             return Edit;
         },
         LineText, "2469"},
        {"spin edit", [](QWidget& P, TDataSource& S) { return Bound<TDBSpinEdit>(P, S, "ID"); },
         [](QWidget* Control) { return QString::number(static_cast<TDBSpinEdit*>(Control)->value()); }, "2"},
    };
}

// Each case gets a fresh table and types one key while BeforeEdit refuses the edit. The error must
// be shown once, the table must stay in browse mode, and moving to the second row must still
// refresh the control.
TEST(FieldDataLink, AnEditTheDatasetRefusesIsShownAndTheControlStillFollowsTheDataset) {
    for (const TControlCase& Case : ControlCases()) {
        SCOPED_TRACE(Case.Name);
        auto Table = MakeBoundTable();
        TDataSource Source;
        Source.SetDataSet(Table.get());
        TMessageRecorder Recorder;
        TScopedMessageDialog Scoped(Recorder);
        // Declared last and so destroyed first: the control goes while the source and table it is
        // linked to still exist.
        QWidget Window;
        // The layout attaches itself to Window, which then owns it.
        new QVBoxLayout(&Window);
        QWidget* Control = Case.Make(Window, Source);
        // The handler throws, which stops the dataset before it enters edit mode.
        Table->BeforeEdit = [](TDataSet*) { DatabaseError("Registro bloqueado"); };

        ShowAndFocus(Window, Control);
        TypeText(Control, "1");
        EXPECT_EQ(Table->State(), TDataSetState::dsBrowse);
        // Ends the test on a wrong count, because the next check indexes the first message.
        ASSERT_EQ(Recorder.Messages.size(), 1u);
        EXPECT_EQ(Recorder.Messages[0].Message, QStringLiteral("Registro bloqueado"));

        // If the refused edit left the link's Writing flag set, the control would take this move
        // for its own echo and keep the old text.
        Table->Next();
        EXPECT_EQ(Case.Shown(Control), Case.ShownOnSecondRow);
    }
}

} // namespace
} // namespace velqor
