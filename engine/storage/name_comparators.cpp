/*
 * Orders file names, table names, characters and locales for sorted lists, passing each pair to
 * the locale-aware text and character comparisons, after trimming for file and table names.
 */
#include "engine/storage/name_comparators.h"

#include "engine/storage/data_locale.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

int32_t CompareTrimmedCI(std::string_view a, std::string_view b) {
    return CompareTextCI(TrimText(a), TrimText(b));
}

} // namespace

int32_t CompareBaseFileName(std::string_view FileName, std::string_view Name) {
    return CompareTrimmedCI(FileName, Name);
}

int32_t CompareTableName(std::string_view TableName, std::string_view Name) {
    return CompareTrimmedCI(TableName, Name);
}

int32_t CompareLocaleChars(int32_t LocaleID, char C1, char C2) {
    return CompareCharsByLocale(LocaleID, C1, C2);
}

int32_t CompareLocaleNames(const TDataLocale& Left, const TDataLocale& Right) {
    const std::string& a = Left.Name();
    const std::string& b = Right.Name();
    int32_t c = CompareTextCI(a, b);
    if (c != 0) return c;
    // Names that tie without regard to case are ordered by their bytes, so 0 is left for identical
    // names: "German (Germany)" comes before "german (germany)", as G is 0x47 and g is 0x67.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace velqor
