#include "platform/ui/refused_input.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

namespace velqor {

namespace {

// What the key would put into the line: the clipboard for a paste, the
// key's printable text otherwise (empty for moves, deletes and the like).
QString Offered(const QKeyEvent* Event) {
    if (Event->matches(QKeySequence::Paste)) {
        const QClipboard* Clipboard = QApplication::clipboard();
        return Clipboard ? Clipboard->text() : QString();
    }
    const QString Text = Event->text();
    for (QChar Character : Text)
        if (!Character.isPrint()) return QString();
    return Text;
}

} // namespace

QString LengthNote(const QString& Caption, int MaxLength) {
    return QStringLiteral("O campo '%1' aceita no máximo %2 caracteres.").arg(Caption).arg(MaxLength);
}

void TRefusedInput::KeyPress(QLineEdit& Line, QKeyEvent* Event, const std::function<void()>& Handle,
                             const std::function<QString()>& Note) {
    const QString Text = Line.isReadOnly() ? QString() : Offered(Event);
    const qsizetype Expected = Line.text().size() - Line.selectedText().size() + Text.size();
    Handle();
    if (Text.isEmpty() || Line.text().size() >= Expected) return;
    FText = Note();
    QToolTip::showText(Line.mapToGlobal(QPoint(0, Line.height())), FText, &Line);
}

} // namespace velqor
