#pragma once
// The columns of a report heading's rule of dashes: each group of dashes is
// one column, and the field printed under it takes the group's place and
// width in the one monospaced face.

#include "platform/report/report_page.h"

#include <string_view>
#include <vector>

namespace velqor {

// The boxes of the dash groups of Rule, from the band's left edge, Top and
// Height as given.
std::vector<TRectMm> DashColumns(std::string_view Rule, double Top, double Height);

} // namespace velqor
