#pragma once
// The default, minimum and maximum texts of older tables were written in the
// user's formats; the current format keeps them in fixed forms.

#include <cstdint>
#include <string>

#include "engine/support/format_settings.h"

namespace velqor {

// Result := Value in the fixed form of DataType, read with Settings (the
// formats of the table's locale). A text that does not read, and the types
// that have no user form, stay as they are.
void ConvertOldValueText(const std::string& Value, uint8_t DataType, std::string& Result,
                         const TFormatSettings& Settings);

} // namespace velqor
