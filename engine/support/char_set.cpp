/*
 * Lists a byte set as ascending text and builds a set from text, where repeats and order are lost.
 */
#include "engine/support/char_set.h"

namespace velqor {

std::string CharSetToText(const TCharSet& set) {
    std::string text;
    // The int counter can reach 256 and end the loop.
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (set.Contains(c)) text += c;
    }
    return text;
}

TCharSet TextToCharSet(std::string_view s) {
    TCharSet set;
    for (char c : s)
        set.Include(c);
    return set;
}

} // namespace velqor
