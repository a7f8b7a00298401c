#include "engine/storage/locale_text.h"

#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <memory>
#include <vector>

namespace velqor {

std::string IcuLocaleNameOf(int32_t LocaleID) {
    if (LocaleID <= 0) return "";
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getLocaleForLCID(static_cast<uint32_t>(LocaleID), name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return "";
    return std::string(name, static_cast<size_t>(length));
}

std::string ToWindows1252(const icu::UnicodeString& text) {
    icu::UnicodeString clean;
    for (int32_t i = 0; i < text.length(); ++i) {
        UChar c = text[i];
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;
        if (c == 0x202F || c == 0x2009 || c == 0x2007) c = 0x00A0;
        clean.append(c);
    }
    if (clean.isEmpty()) return "";

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open("windows-1252", &status),
                                                                 ucnv_close);
    if (U_FAILURE(status)) return "";
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    std::vector<char> out(static_cast<size_t>(clean.length()) * 2 + 4);
    status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                     clean.getBuffer(), clean.length(), &status);
    if (U_FAILURE(status)) return "";
    return std::string(out.data(), static_cast<size_t>(length));
}

}  // namespace velqor
