/*
 * Builds conversion error messages and throws them as EConvertError.
 */
#include "engine/support/convert_error.h"

namespace velqor {

std::string FormatConvertMessage(std::string_view Message, std::string_view Argument) {
    std::string result(Message);
    size_t at = result.find("%s");
    // One replacement without a rescan, so a "%s" inside Argument stays as text; a message without
    // the placeholder is returned unchanged.
    if (at != std::string::npos) result.replace(at, 2, Argument);
    return result;
}

void RaiseConvertError(std::string_view Message, std::string_view Argument) {
    throw EConvertError(FormatConvertMessage(Message, Argument));
}

void RaiseConvertError(std::string_view Message) {
    throw EConvertError(std::string(Message));
}

} // namespace velqor
