#include "platform/data/field_names.h"

namespace velqor {

std::vector<std::string_view> SplitFieldNames(std::string_view Names) {
    std::vector<std::string_view> list;
    size_t start = 0;
    while (start <= Names.size()) {
        size_t end = Names.find(';', start);
        if (end == std::string_view::npos) end = Names.size();
        std::string_view name = Names.substr(start, end - start);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty()) list.push_back(name);
        start = end + 1;
    }
    return list;
}

} // namespace velqor
