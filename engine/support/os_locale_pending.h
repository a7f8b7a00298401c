#pragma once
// TEMPORARY stand-in for the locale comparison of the operating-system layer
// (engine/support/os_locale.h) while that layer is being written: plain byte
// order of ASCII upper-cased copies, whatever the locale. Goes away, with
// every include of it, as soon as os_locale.h is in the tree.

#include <cstdint>
#include <cstring>
#include <string>

namespace velqor::pending {

inline int CompareTextByLocale(int32_t, const char* S1, const char* S2, bool CaseInsensitive,
                               int32_t MaxLength) {
    size_t limit = MaxLength > 0 ? static_cast<size_t>(MaxLength) : SIZE_MAX;
    for (size_t i = 0; i < limit; ++i) {
        auto a = static_cast<unsigned char>(S1[i]);
        auto b = static_cast<unsigned char>(S2[i]);
        if (CaseInsensitive) {
            if (a >= 'a' && a <= 'z') a -= 32;
            if (b >= 'a' && b <= 'z') b -= 32;
        }
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

inline int CompareCharsByLocale(int32_t, char C1, char C2) {
    auto a = static_cast<unsigned char>(C1), b = static_cast<unsigned char>(C2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

inline bool IsValidLocaleID(int32_t LocaleID) { return LocaleID == 1033 || LocaleID == 1046 || LocaleID == 1031 || LocaleID == 0x10407; }

inline int CompareTextCI(const std::string& S1, const std::string& S2) {
    return CompareTextByLocale(0, S1.c_str(), S2.c_str(), true, 0);
}

}  // namespace velqor::pending
