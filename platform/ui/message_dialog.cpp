#include "platform/ui/message_dialog.h"

#include "platform/ui/modal_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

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

// Over a small dialog, a box in its middle would hide the fields the
// message is about: it goes just below the dialog, or above it where the
// screen has no room below; a window of another kind keeps it centred.
void PlaceBesideDialog(QMessageBox& Box, const QWidget* Parent) {
    if (!qobject_cast<const QDialog*>(Parent) || !Parent->isVisible()) return;
    const QScreen* Screen = Parent->screen();
    if (!Screen) return;
    // The box is not on screen yet: its frame is taken to be its parent's.
    const QRect Around = Parent->frameGeometry();
    const QSize Size = Box.size() + (Around.size() - Parent->size());
    const QRect Room = Screen->availableGeometry();
    const int Left = Around.center().x() - Size.width() / 2;
    int Top = Around.bottom() + 1;
    if (Top + Size.height() > Room.bottom()) Top = Around.top() - Size.height();
    if (Top < Room.top()) return; // no room either side: centred it stays
    Box.move(std::clamp(Left, Room.left(), std::max(Room.left(), Room.right() - Size.width())), Top);
}

// A message box that takes its place once it knows its size, as it shows.
class TPlacedMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* Event) override {
        QMessageBox::showEvent(Event);
        PlaceBesideDialog(*this, parentWidget());
    }
};

} // namespace

TMessageButtons MessageButtonsFromText(const QString& Text) {
    return Text.toUpper() == QLatin1String("OK") ? TMessageButtons::Ok : TMessageButtons::YesNo;
}

int TMessageBoxDialog::Show(const QString& Message, TMessageButtons Buttons, TMessageType Type) {
    QWidget* Parent = FCentreOn ? FCentreOn : QApplication::activeWindow();
    const QString Text = LineBreaksOf(Message);
    TPlacedMessageBox Box(IconOf(Type), QStringLiteral("Atenção"), Text, QMessageBox::NoButton, Parent);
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
