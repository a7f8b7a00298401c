#include "platform/ui/guarded_slot.h"

#include "platform/data/abort.h"
#include "platform/ui/message_dialog.h"

namespace velqor {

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
