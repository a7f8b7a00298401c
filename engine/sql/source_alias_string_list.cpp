/*
 * Sorting and searching share one case-blind comparison, so Sort must run after the last Add and
 * before Find, whose binary search relies on that order.
 */
#include "engine/sql/source_alias_string_list.h"

#include <algorithm>

#include "engine/support/os_locale.h"

namespace velqor {

namespace {

bool AliasLess(const std::string& a, const std::string& b) {
    return CompareTextCI(a, b) < 0;
}

} // namespace

void TSourceAliasStringList::Sort() {
    std::stable_sort(FItems.begin(), FItems.end(), AliasLess);
}

bool TSourceAliasStringList::Find(const std::string& S, size_t& Index) const {
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), S, AliasLess);
    Index = static_cast<size_t>(it - FItems.begin());
    // lower_bound may stop at a greater alias, hence the equality test.
    return it != FItems.end() && CompareTextCI(*it, S) == 0;
}

} // namespace velqor
