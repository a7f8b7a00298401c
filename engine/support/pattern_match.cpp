/*
 * Chooses the wildcard syntax and the character comparison for the MatchPattern template, and
 * supplies the comparison that ignores case.
 */
#include "engine/support/pattern_match.h"

#include "engine/support/os_locale.h"

namespace velqor {

bool TUserCaseEqual::operator()(char a, char b) const {
    // Equal bytes skip both locale conversions.
    if (a == b) return true;
    char upperA[2] = {a, '\0'};
    char upperB[2] = {b, '\0'};
    UpperCaseByLocale(0, upperA);
    UpperCaseByLocale(0, upperB);
    return upperA[0] == upperB[0];
}

bool WildcardMatch(std::string_view text, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive) {
    // Outside SQL mode AnyChar is 0, so '_' and '%' are ordinary characters.
    const TPatternSyntax syntax =
        sqlMode ? TPatternSyntax{'%', '_', escape, true} : TPatternSyntax{'*', 0, escape, true};
    if (caseSensitive) return MatchPattern(text, pattern, syntax, TByteEqual{});
    return MatchPattern(text, pattern, syntax, TUserCaseEqual{});
}

} // namespace velqor
