/*
 * Scans the rule once from left to right and measures each unbroken run of dashes in character
 * widths.
 */
#include "platform/report/heading_columns.h"

#include "platform/report/report_style.h"

namespace velqor {

std::vector<TRectMm> DashColumns(std::string_view Rule, double Top, double Height) {
    std::vector<TRectMm> Columns;
    size_t i = 0;
    while (i < Rule.size()) {
        if (Rule[i] != '-') {
            ++i;
            continue;
        }
        const size_t Start = i;
        while (i < Rule.size() && Rule[i] == '-')
            ++i;
        // For "--- --" the groups start at characters 0 and 4 and are 3 and 2 characters wide.
        Columns.push_back({TextWidthMm(static_cast<qsizetype>(Start)), Top,
                           TextWidthMm(static_cast<qsizetype>(i - Start)), Height});
    }
    return Columns;
}

} // namespace velqor
