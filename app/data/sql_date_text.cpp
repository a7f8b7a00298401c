/*
 * Builds a date's text from its decoded parts, padding each with zeros so that texts of equal
 * separator sort in date order.
 */
#include "app/data/sql_date_text.h"

#include <cstdint>

namespace quelmaro {

namespace {

// Pads but never cuts: 987 in width 4 becomes "0987", while 12345 stays whole.
void AppendPadded(std::string& Text, int32_t Value, int Width) {
    const std::string digits = std::to_string(Value);
    if (static_cast<int>(digits.size()) < Width) Text.append(static_cast<size_t>(Width) - digits.size(), '0');
    Text += digits;
}

} // namespace

std::string FormataDataSQL(const std::string& vSeparador, velqor::TDateTime vData) {
    int32_t year = 0, month = 0, day = 0;
    if (!velqor::TryDecodeDate(vData, year, month, day)) return "";
    std::string text;
    AppendPadded(text, year, 4);
    text += vSeparador;
    AppendPadded(text, month, 2);
    text += vSeparador;
    AppendPadded(text, day, 2);
    return text;
}

} // namespace quelmaro
