/*
 * Collects the names ForEachFieldName visits; the views stay valid only while Names' text does.
 */
#include "platform/data/field_names.h"

namespace velqor {

std::vector<std::string_view> SplitFieldNames(std::string_view Names) {
    std::vector<std::string_view> list;
    ForEachFieldName(Names, [&list](std::string_view Name) { list.push_back(Name); });
    return list;
}

} // namespace velqor
