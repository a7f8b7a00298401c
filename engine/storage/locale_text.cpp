/*
 * Cleans ICU text before the code-page conversion, because a direction mark left beside a
 * separator would make it too long for a single-character field.
 */
#include "engine/storage/locale_text.h"

#include "engine/support/os_locale.h"

namespace velqor {

std::string ToWindows1252(const icu::UnicodeString& text) {
    std::u16string clean;
    for (int32_t i = 0; i < text.length(); ++i) {
        char16_t c = text[i];
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;
        if (c == 0x202F || c == 0x2009 || c == 0x2007) c = 0x00A0;
        clean.push_back(c);
    }
    return Windows1252FromUTF16(clean);
}

} // namespace velqor
