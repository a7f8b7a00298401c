#pragma once
// The conversion error: raised when a text is not a valid date, time, number
// or boolean, or when a value cannot be converted. The in-place converters
// catch it and report false instead.

#include <stdexcept>
#include <string>
#include <string_view>

namespace velqor {

class EConvertError : public std::runtime_error {
  public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Messages; each takes the offending text as its one "%s".
inline constexpr std::string_view SInvalidDate = "'%s' is not a valid date";
inline constexpr std::string_view SInvalidTime = "'%s' is not a valid time";
inline constexpr std::string_view SInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view SInvalidBoolean = "'%s' is not a valid boolean";
inline constexpr std::string_view SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view SInvalidFloat = "'%s' is not a valid floating point value";

// Messages without an argument.
inline constexpr std::string_view SDateEncodeError = "Invalid argument to date encode";
inline constexpr std::string_view SCurrencyOverflow = "Currency value out of range";

// The message with its first "%s" replaced by Argument (no other formatting).
std::string FormatConvertMessage(std::string_view Message, std::string_view Argument);

[[noreturn]] void RaiseConvertError(std::string_view Message, std::string_view Argument);
[[noreturn]] void RaiseConvertError(std::string_view Message);

// The value TryParse reads from Text; raises Message with the text when it
// reads none.
template <typename T>
T ParsedOrRaise(std::string_view Text, bool (*TryParse)(std::string_view, T&), std::string_view Message) {
    T value;
    if (!TryParse(Text, value)) RaiseConvertError(Message, Text);
    return value;
}

} // namespace velqor
