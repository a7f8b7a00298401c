#pragma once
// The table a SELECT reads from, as a provider writes changes to it.

#include <string>
#include <string_view>

namespace velqor {

// The first table after the first FROM outside parentheses, without its
// alias; a name in "double quotes" or [brackets] loses them. Empty when the
// text has no FROM or nothing after it. Quoted texts ('...') are skipped
// while FROM is looked for.
std::string GetTableNameFromSQL(std::string_view SQL);

} // namespace velqor
