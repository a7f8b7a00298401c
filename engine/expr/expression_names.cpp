#include "engine/expr/expression_names.h"

#include "engine/support/char_classes.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

// Every printable ASCII character has a weight of its own in the root
// collation, differing between the cases of a letter only in the case
// level, so for such names the collator and the byte comparison agree.
bool IsPrintableAscii(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

} // namespace

bool SameExpressionName(std::string_view a, std::string_view b) {
    if (IsPrintableAscii(a) && IsPrintableAscii(b)) return SameTextIgnoringAsciiCase(a, b);
    return CompareTextCI(a, b) == 0;
}

} // namespace velqor
