/*
 * Writes text as SQL literals and collapses doubled quotes. Both functions make a single pass, one
 * backwards and one forwards.
 */
#include "engine/support/quoting.h"

#include <algorithm>

namespace velqor {

std::string UndoubleQuotes(char quote, std::string_view s) {
    const bool singles = quote != '"';
    const bool doubles = quote != '\'';
    auto isQuote = [&](char c) { return (singles && c == '\'') || (doubles && c == '"'); };

    // Built backwards, then turned round.
    std::string result;
    result.reserve(s.size());
    size_t i = s.size();
    while (i > 0) {
        const char c = s[i - 1];
        result += c;
        // A pair gives one character but uses up two. For ''' the last two give one quote and the
        // first gives another, so two remain.
        if (i >= 2 && isQuote(c) && s[i - 2] == c)
            i -= 2;
        else
            i -= 1;
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::string QuoteTextLiteral(std::string_view s) {
    std::string result = "'";
    bool previousControl = false;
    for (char c : s) {
        // Unsigned, so that bytes above 127 don't count as control characters.
        const auto b = static_cast<unsigned char>(c);
        if (b < 32) {
            // Only the first control character of a run closes the open literal. For a tab and x
            // this gives '' then +#9 then +'x'.
            if (!previousControl) result += '\'';
            result += "+#";
            result += std::to_string(b);
            previousControl = true;
        } else {
            if (previousControl) result += "+'";
            result += c;
            if (c == '\'') result += '\'';
            previousControl = false;
        }
    }
    if (!previousControl) result += '\'';
    return result;
}

} // namespace velqor
