#pragma once
// For the data-aware control tests: a memory table of three rows with a
// field of each kind the controls edit, a list of fuels to look names up
// in, and key presses sent to a widget as the user would type them.

#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <ostream>

// Shows a QString in test failures.
inline void PrintTo(const QString& Text, std::ostream* Stream) {
    *Stream << '"' << Text.toStdString() << '"';
}

namespace velqor {

// ID, NAME (20), ACTIVE (Boolean), FLAG ("S" or "N"), DAY (date), AMOUNT
// (float), FUEL (key into MakeFuelList, -1 for none).
inline std::unique_ptr<TMemoryDataSet> MakeBoundTable() {
    auto Table = std::make_unique<TMemoryDataSet>();
    Table->SetName("Table");
    Table->FieldDefs().Add("ID", ftInteger, 0, true);
    Table->FieldDefs().Add("NAME", ftString, 20, false);
    Table->FieldDefs().Add("ACTIVE", ftBoolean, 0, false);
    Table->FieldDefs().Add("FLAG", ftString, 1, false);
    Table->FieldDefs().Add("DAY", ftDate, 0, false);
    Table->FieldDefs().Add("AMOUNT", ftFloat, 0, false);
    Table->FieldDefs().Add("FUEL", ftInteger, 0, false);
    Table->Open();
    const char* Names[] = {"DIESEL TRUCK", "GOL 1.0", "TRATOR"};
    for (int i = 1; i <= 3; ++i) {
        Table->Append();
        Table->FieldByName("ID")->SetAsInteger(i);
        Table->FieldByName("NAME")->SetAsString(Names[i - 1]);
        Table->FieldByName("ACTIVE")->SetAsBoolean(i != 2);
        Table->FieldByName("FLAG")->SetAsString(i != 2 ? "S" : "N");
        TDateTime Day = 0;
        TryEncodeDate(2024, 3, 10 + i, Day);
        Table->FieldByName("DAY")->SetAsDateTime(Day);
        Table->FieldByName("AMOUNT")->SetAsFloat(1234.5 * i);
        Table->FieldByName("FUEL")->SetAsInteger(i == 3 ? -1 : i);
        Table->Post();
    }
    Table->First();
    return Table;
}

// T05_NUMCOMBUST and T05_COMBUSTIVEL: 1 "DIESEL", 2 "GASOLINA", 3 "ETANOL".
inline std::unique_ptr<TMemoryDataSet> MakeFuelList() {
    auto List = std::make_unique<TMemoryDataSet>();
    List->FieldDefs().Add("T05_NUMCOMBUST", ftInteger, 0, true);
    List->FieldDefs().Add("T05_COMBUSTIVEL", ftString, 20, false);
    List->Open();
    const char* Names[] = {"DIESEL", "GASOLINA", "ETANOL"};
    for (int i = 1; i <= 3; ++i) {
        List->Append();
        List->FieldByName("T05_NUMCOMBUST")->SetAsInteger(i);
        List->FieldByName("T05_COMBUSTIVEL")->SetAsString(Names[i - 1]);
        List->Post();
    }
    List->First();
    return List;
}

// Sends one key press (and its release) to Widget.
inline void PressKey(QWidget* Widget, int Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier,
                     const QString& Text = QString()) {
    QKeyEvent Press(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(Widget, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(Widget, &Release);
}

// Types Text into Widget one character at a time.
inline void TypeText(QWidget* Widget, const QString& Text) {
    for (QChar Character : Text) {
        int Key = Character.isLetterOrNumber() ? int{Character.toUpper().unicode()} : int{Qt::Key_unknown};
        if (Character.unicode() > 0x7f) Key = Qt::Key_unknown;
        PressKey(Widget, Key, Qt::NoModifier, QString(Character));
    }
}

// Shows Window, makes it active and gives Widget the focus.
inline void ShowAndFocus(QWidget& Window, QWidget* Widget) {
    Window.show();
    Window.activateWindow();
    QApplication::processEvents();
    if (Widget) Widget->setFocus();
    QApplication::processEvents();
}

} // namespace velqor
