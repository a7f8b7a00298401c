#include "engine/support/format_settings.h"

namespace velqor {

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

} // namespace velqor
