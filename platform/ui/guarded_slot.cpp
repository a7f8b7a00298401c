#include "platform/ui/guarded_slot.h"

#include "platform/data/abort.h"
#include "platform/ui/message_dialog.h"

#include <QStringDecoder>

namespace velqor {

QString TextFromAnsi(std::string_view Text) {
    QStringDecoder Decoder("windows-1252");
    return Decoder(QByteArrayView(Text.data(), static_cast<qsizetype>(Text.size())));
}

void ShowCurrentException() {
    QString Message;
    try {
        throw;
    } catch (const EAbort&) {
        return; // a silent abort ends the handler and says nothing
    } catch (const std::exception& E) {
        Message = TextFromAnsi(E.what());
    } catch (...) {
        Message = QStringLiteral("An unknown failure occurred");
    }
    // A failure while showing it has nowhere left to go.
    try {
        ShowMessage(Message, TMessageButtons::Ok, TMessageType::Error);
    } catch (...) {
    }
}

} // namespace velqor
