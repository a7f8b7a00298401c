#pragma once
// Lists of field names as datasets and definitions write them: names
// separated by ';', spaces around each name dropped, empty names skipped.

#include <string_view>
#include <vector>

namespace velqor {

// Views into Names, in order.
std::vector<std::string_view> SplitFieldNames(std::string_view Names);

} // namespace velqor
