#pragma once
// Pattern matching: the SQL LIKE test and the general wildcard matcher that
// user names, IP address masks and file masks go through.
//
// Both run one left-to-right pass over the text with a single backtrack
// point at the last run of wildcards: every other pattern element takes
// exactly one character, so retrying from an earlier wildcard can never help
// and the work stays within text length x pattern length, without
// allocation. Engine text is single-byte Windows-1252, which has no lead
// bytes: every character is one byte.
//
// A run made only of wildcards matches any rest of the text, the empty rest
// included ('A%%' matches 'A').

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "engine/support/char_classes.h"

namespace velqor {

// How a pattern is written.
struct TPatternSyntax {
    char AnyRun;  // matches any run of characters, the empty run included
    char AnyChar; // matches exactly one character; 0 for none
    char Escape;  // makes the next pattern character literal; 0 for none
    // An escape that ends the pattern: a literal character of its own (true),
    // or an element that matches nothing (false).
    bool TrailingEscapeIsLiteral;
};

// Characters equal as bytes. Known to the matcher, which then looks for a
// literal with memchr.
struct TByteEqual {
    bool operator()(char a, char b) const { return a == b; }
};

// Characters equal without regard to case in the user's default locale:
// every Windows-1252 letter, not only ASCII ('\xE3' matches '\xC3').
struct TUserCaseEqual {
    bool operator()(char a, char b) const;
};

namespace pattern_detail {

enum class TElementKind : uint8_t { End, AnyRun, AnyChar, Literal, Never };

struct TElement {
    TElementKind Kind;
    char Ch;
    uint8_t Width; // pattern bytes it takes
};

inline TElement ReadElement(std::string_view pattern, size_t at, const TPatternSyntax& syntax) {
    if (at >= pattern.size()) return {TElementKind::End, 0, 0};
    const char c = pattern[at];
    // A wildcard that ends the pattern is one even when it is the escape character.
    if (c == syntax.AnyRun && at + 1 == pattern.size()) return {TElementKind::AnyRun, c, 1};
    if (syntax.Escape != 0 && c == syntax.Escape) {
        if (at + 1 < pattern.size()) return {TElementKind::Literal, pattern[at + 1], 2};
        return {syntax.TrailingEscapeIsLiteral ? TElementKind::Literal : TElementKind::Never, c, 1};
    }
    if (c == syntax.AnyRun) return {TElementKind::AnyRun, c, 1};
    if (syntax.AnyChar != 0 && c == syntax.AnyChar) return {TElementKind::AnyChar, c, 1};
    return {TElementKind::Literal, c, 1};
}

// The first position from `from` on where the text holds c, or text.size().
template <typename Equal>
inline size_t FindChar(std::string_view text, size_t from, char c, const Equal& equal) {
    if constexpr (std::is_same_v<Equal, TByteEqual>) {
        if (from >= text.size()) return text.size();
        const void* hit = std::memchr(text.data() + from, static_cast<unsigned char>(c), text.size() - from);
        return hit == nullptr ? text.size()
                              : static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    } else {
        while (from < text.size() && !equal(text[from], c))
            ++from;
        return from;
    }
}

} // namespace pattern_detail

// Matches the whole text against the pattern; `equal` decides whether a text
// character and a literal pattern character are the same.
template <typename Equal>
bool MatchPattern(std::string_view text, std::string_view pattern, const TPatternSyntax& syntax,
                  const Equal& equal) {
    using namespace pattern_detail;
    constexpr size_t kNone = static_cast<size_t>(-1);
    // The fixed head before the first wildcard run (plain characters and
    // single-character wildcards, no escape) is compared in one tight pass
    // before any matching starts: most texts fail there.
    size_t head = 0;
    for (; head < pattern.size(); ++head) {
        const char c = pattern[head];
        if (c == syntax.AnyRun || (syntax.Escape != 0 && c == syntax.Escape)) break;
        if (head >= text.size()) return false;
        if ((syntax.AnyChar == 0 || c != syntax.AnyChar) && !equal(text[head], c)) return false;
    }
    if (head == pattern.size()) return text.size() == head;
    size_t t = head;
    size_t p = head;
    size_t starP = kNone; // pattern position just after the last wildcard run
    size_t starT = 0;     // text position that run is currently taken to end at
    char starLiteral = 0; // the literal that follows the run, when one does
    bool starHasLiteral = false;

    for (;;) {
        TElement e = ReadElement(pattern, p, syntax);
        if (e.Kind == TElementKind::AnyRun) {
            while (e.Kind == TElementKind::AnyRun) {
                p += e.Width;
                e = ReadElement(pattern, p, syntax);
            }
            if (e.Kind == TElementKind::End) return true;
            starP = p;
            starHasLiteral = e.Kind == TElementKind::Literal;
            starLiteral = e.Ch;
            // The run ends where the literal after it can match.
            starT = starHasLiteral ? FindChar(text, t, starLiteral, equal) : t;
            if (starT >= text.size()) return false;
            t = starT;
            continue;
        }
        if (e.Kind == TElementKind::End) {
            if (t == text.size()) return true;
        } else if (t == text.size()) {
            // Elements after the last wildcard take one character each, so a
            // later restart of the run would run out of text sooner.
            return false;
        } else if (e.Kind == TElementKind::AnyChar ||
                   (e.Kind == TElementKind::Literal && equal(text[t], e.Ch))) {
            ++t;
            p += e.Width;
            continue;
        }
        // Mismatch: let the last wildcard run take one more character.
        if (starP == kNone) return false;
        ++starT;
        if (starHasLiteral) starT = FindChar(text, starT, starLiteral, equal);
        if (starT >= text.size()) return false;
        t = starT;
        p = starP;
    }
}

// The SQL LIKE test with plain byte comparison (locale 0): '%' any run, '_'
// one character, `escape` (0 for none) makes the next pattern character
// literal. Case is significant. A pattern that ends in a lone escape
// matches nothing.
inline bool LikeMatch(std::string_view text, std::string_view pattern, char escape) {
    return MatchPattern(text, pattern, TPatternSyntax{'%', '_', escape, false}, TByteEqual{});
}

// The SQL LIKE test under a locale. Locale 0 compares bytes; any other
// locale compares characters with compareChars(localeID, a, b), which gives
// below, equal or above 0 (the locale's character comparison).
template <typename CompareChars>
bool LikeMatch(int32_t localeID, std::string_view text, std::string_view pattern, char escape,
               const CompareChars& compareChars) {
    if (localeID == 0) return LikeMatch(text, pattern, escape);
    const TPatternSyntax syntax{'%', '_', escape, false};
    return MatchPattern(text, pattern, syntax,
                        [&](char a, char b) { return compareChars(localeID, a, b) == 0; });
}

// The general matcher: '*' any run of characters ('%' and '_' as in LIKE in
// SQL mode); `escape` (0 for none) makes the next pattern character literal,
// an escape that ends the pattern stands for itself. Without caseSensitive
// letters match either case (in the user's default locale).
bool WildcardMatch(std::string_view text, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive);

} // namespace velqor
