#include "platform/ui/message_dialog.h"

#include "platform/ui/modal_dialog.h"

#include <QApplication>
#include <QMessageBox>

namespace velqor {

namespace {

IMessageDialog* CurrentDialog = nullptr;

QMessageBox::Icon IconOf(TMessageType Type) {
    switch (Type) {
    case TMessageType::Warning:
        return QMessageBox::Warning;
    case TMessageType::Error:
        return QMessageBox::Critical;
    case TMessageType::Information:
        return QMessageBox::Information;
    case TMessageType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The messages end their lines with \r, \n, \r\n or \n\r: each is one
// line break.
QString LineBreaksOf(const QString& Message) {
    QString Text;
    Text.reserve(Message.size());
    for (qsizetype Index = 0; Index < Message.size(); ++Index) {
        const QChar Char = Message[Index];
        if (Char != QLatin1Char('\r') && Char != QLatin1Char('\n')) {
            Text += Char;
            continue;
        }
        Text += QLatin1Char('\n');
        const QChar Pair = Char == QLatin1Char('\r') ? QLatin1Char('\n') : QLatin1Char('\r');
        if (Index + 1 < Message.size() && Message[Index + 1] == Pair) ++Index;
    }
    return Text;
}

} // namespace

TMessageButtons MessageButtonsFromText(const QString& Text) {
    return Text.toUpper() == QLatin1String("OK") ? TMessageButtons::Ok : TMessageButtons::YesNo;
}

int TMessageBoxDialog::Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) {
    QWidget* Parent = FCentreOn ? FCentreOn : QApplication::activeWindow();
    const QString Text = LineBreaksOf(Message);
    QMessageBox Box(IconOf(Type), QStringLiteral("Atenção"), Text, QMessageBox::NoButton, Parent);
    Box.setTextFormat(Qt::PlainText);
    if (Buttons == TMessageButtons::Ok) {
        Box.setStandardButtons(QMessageBox::Ok);
        Box.setDefaultButton(QMessageBox::Ok);
        Box.setEscapeButton(QMessageBox::Ok);
    } else {
        Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        Box.setDefaultButton(QMessageBox::Yes);
        // Escape and the title bar's close answer No, as its button would.
        Box.setEscapeButton(QMessageBox::No);
    }
    RunModal(Box);
    switch (Box.standardButton(Box.clickedButton())) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return Buttons == TMessageButtons::Ok ? mrOk : mrNo;
    }
}

IMessageDialog* SetMessageDialog(IMessageDialog* Dialog) {
    IMessageDialog* Before = CurrentDialog;
    CurrentDialog = Dialog;
    return Before;
}

IMessageDialog& MessageDialog() {
    static TMessageBoxDialog Platform;
    return CurrentDialog ? *CurrentDialog : Platform;
}

int ShowMessage(const QString& Message, TMessageButtons Buttons, TMessageType Type) {
    TModalScope Modal;
    return MessageDialog().Show(Message, Buttons, Type);
}

} // namespace velqor
