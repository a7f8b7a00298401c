#pragma once
// Names in expressions (keywords, function and column names, table aliases)
// compare without regard to case in the user's locale.

#include <string_view>

namespace velqor {

// CompareTextCI (a, b) == 0. Names of printable ASCII characters, nearly
// all of them, take a byte path that gives the same answer without a
// collator.
bool SameExpressionName(std::string_view a, std::string_view b);

} // namespace velqor
