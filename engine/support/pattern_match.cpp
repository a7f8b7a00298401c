#include "engine/support/pattern_match.h"

namespace velqor {

bool LikeMatch(std::string_view text, std::string_view pattern, char escape) {
    const TPatternSyntax syntax{'%', '_', escape, false};
    return MatchPattern(text, pattern, syntax, TByteEqual{});
}

bool WildcardMatch(std::string_view text, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive) {
    const TPatternSyntax syntax = sqlMode ? TPatternSyntax{'%', '_', escape, true}
                                          : TPatternSyntax{'*', 0, escape, true};
    if (caseSensitive) return MatchPattern(text, pattern, syntax, TByteEqual{});
    return MatchPattern(text, pattern, syntax, TAsciiCaseEqual{});
}

}  // namespace velqor
