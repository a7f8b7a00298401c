#pragma once
// The wrapping of plan lines: at most 80 columns, broken after a space, a
// comma or a hyphen, never inside a quoted text.

#include <string>
#include <string_view>

namespace velqor {

constexpr size_t PlanLineWidth = 80;

// The text with CR LF inserted where a line would pass PlanLineWidth: after
// the last space, comma or hyphen that keeps the piece within the width; a
// piece without such a place stays whole. Existing CR or LF restart the
// count; nothing breaks inside '...' or "...".
std::string WrapPlanLine(std::string_view Text);

} // namespace velqor
