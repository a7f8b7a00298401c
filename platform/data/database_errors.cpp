/*
 * Builds the texts of database errors and throws them as EDatabaseError; both throwing functions
 * end in DatabaseError, which puts the component's name in front.
 */
#include "platform/data/database_errors.h"

#include "platform/data/component.h"

namespace velqor {

std::string FormatDatabaseMessage(std::string_view Message,
                                  std::initializer_list<std::string_view> Arguments) {
    std::string text;
    text.reserve(Message.size());
    auto next = Arguments.begin();
    for (size_t i = 0; i < Message.size(); ++i) {
        const bool placeholder =
            Message[i] == '%' && i + 1 < Message.size() && (Message[i + 1] == 's' || Message[i + 1] == 'd');
        // Arguments are used up in order, whether the placeholder is %s or %d. Once they run out,
        // the rest stays as written: "%s of %d" with the one argument "3" gives "3 of %d".
        if (placeholder && next != Arguments.end()) {
            text += *next++;
            ++i;
        } else {
            text += Message[i];
        }
    }
    return text;
}

std::string DatabaseErrorText(std::string_view Message, const TComponent* Component) {
    // An unnamed component adds no prefix, so the text never starts with a bare colon.
    if (!Component || Component->Name().empty()) return std::string(Message);
    std::string text = Component->Name();
    text += ": ";
    text += Message;
    return text;
}

void DatabaseError(std::string_view Message, const TComponent* Component) {
    throw EDatabaseError(DatabaseErrorText(Message, Component));
}

void DatabaseErrorFmt(std::string_view Message, std::initializer_list<std::string_view> Arguments,
                      const TComponent* Component) {
    DatabaseError(FormatDatabaseMessage(Message, Arguments), Component);
}

} // namespace velqor
