#include "engine/storage/data_locale.h"

#include <algorithm>
#include <numeric>

#include "engine/storage/name_comparators.h"

namespace velqor {

const TLocaleCharMap& IdentityCharMap() {
    static const TLocaleCharMap map = [] {
        TLocaleCharMap m{};
        std::iota(m.begin(), m.end(), 0);
        return m;
    }();
    return map;
}

const TLocaleCharMap& TDataLocale::GetCharMap() {
    std::call_once(FCharMapBuilt, [this] { BuildCharMap(); });
    return FCharMap;
}

// Control characters keep their places; the bytes 32 to 255 follow in the
// locale's order of single characters. Characters the locale finds equal
// keep their byte order.
void TDataLocale::BuildCharMap() {
    FCharMap = IdentityCharMap();
    if (FID == 0) return;
    std::stable_sort(FCharMap.begin() + 32, FCharMap.end(), [this](uint8_t a, uint8_t b) {
        return CompareLocaleChars(FID, static_cast<char>(a), static_cast<char>(b)) < 0;
    });
}

} // namespace velqor
