#pragma once
// Lists of field names as datasets and definitions write them: names
// separated by ';', spaces around each name dropped, empty names skipped.

#include <string_view>
#include <vector>

namespace velqor {

// Calls Visit with a view of each name in Names, in order; nothing is
// allocated, so that searches by field names cost no list.
template <class TVisit> void ForEachFieldName(std::string_view Names, TVisit&& Visit) {
    size_t start = 0;
    while (start <= Names.size()) {
        size_t end = Names.find(';', start);
        if (end == std::string_view::npos) end = Names.size();
        std::string_view name = Names.substr(start, end - start);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty()) Visit(name);
        start = end + 1;
    }
}

// Views into Names, in order.
std::vector<std::string_view> SplitFieldNames(std::string_view Names);

} // namespace velqor
