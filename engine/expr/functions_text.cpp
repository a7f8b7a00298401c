// The text functions: case mapping, SUBSTRING, REPLACE, POS and OCCURS, TRIM,
// LENGTH, LEFT and RIGHT, REPEAT, CONCAT.
#include "engine/expr/expression_plan.h"

#include "engine/support/buffer_routines.h"
#include "engine/support/os_locale.h"

#include <algorithm>
#include <cstring>

namespace velqor::evaluation {

// Copies the text into the node first and maps it there in place, so the argument's own buffer is
// left as it was.
void RunCaseMapping(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    const std::string_view text = TextView(*a);
    SetTextResult(t, text.data(), text.size());
    char* out = reinterpret_cast<char*>(t.Value());
    if (t.TokenOperator == eoUPPER)
        UpperCaseByLocale(p.Locale, out);
    else
        LowerCaseByLocale(p.Locale, out);
}

// Positions count from 1. Without a third argument the result runs to the end of the text; a count
// that cannot be read makes the node NULL.
void RunSubstring(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t start = 1, count = 0;
    if (!TextAndCount(p, s, text, start)) return;
    // A start below 1 is moved to 1 without shortening the count: SUBSTRING('abcdef', -2, 3) gives
    // 'abc'.
    start = std::max<int64_t>(start, 1);
    // The characters left from start onward: for 'abcdef' and start 3 that is 6 - 3 + 1 = 4, and a
    // count of 2 then cuts it to 'cd'. Start 9 gives -2, which is raised to 0 below.
    int64_t n = static_cast<int64_t>(text.size()) - start + 1;
    if (s.ChildCount > 2) {
        if (!CountOf(p.Arg(s, 2), count)) {
            SetNull(t);
            return;
        }
        n = std::min(n, count);
    }
    n = std::max<int64_t>(n, 0);
    // When nothing is taken the pointer stays at the start of the text, so a start far past the
    // end is never added to it.
    SetTextResult(t, text.data() + (n > 0 ? start - 1 : 0), static_cast<size_t>(n));
}

void RunReplace(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* text = p.Arg(s, 2);
    TExpToken* replacement = p.Arg(s, 1);
    TExpToken* search = p.Arg(s, 0);
    if (text == nullptr || replacement == nullptr || search == nullptr) return;
    const std::string_view sText = TextView(*text), sNew = TextView(*replacement), sOld = TextView(*search);
    // The length is worked out in 64 bits before anything is sized from it.
    const int64_t count = sOld.empty() ? 0 : CountOccurrences(sOld, sText);
    // Each match changes the length by the difference of the two sizes, which is negative for a
    // shorter replacement, hence the signed casts. Replacing '-' by '--' in 'a-b-c' gives 5 + 2 *
    // (2 - 1) = 7.
    const int64_t length = static_cast<int64_t>(sText.size()) +
                           count * (static_cast<int64_t>(sNew.size()) - static_cast<int64_t>(sOld.size()));
    if (length > MaxTextResultLength) {
        SetNull(t);
        return;
    }
    // The node is resized to the exact length plus the terminator before Value() is fetched, so
    // the pointer refers to the resized buffer.
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    ReplaceBuffer(sOld, sNew, sText, reinterpret_cast<char*>(t.Value()), static_cast<size_t>(length) + 1);
    // An empty result is NULL.
    t.IsNull = length == 0;
}

// The result is a number even for a NULL text, which gives 0.
void RunPosOccurs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* search = p.Arg(s, 0);
    TExpToken* text = p.Arg(s, 1);
    int32_t result = 0;
    if (search != nullptr && text != nullptr && !text->IsNull) {
        // An empty search text is found nowhere and counted never.
        result = t.TokenOperator == eoPOS ? BufferPos(TextView(*search), TextView(*text))
                                          : CountOccurrences(TextView(*search), TextView(*text));
    }
    PutInt32(t, result);
}

// The first argument is the character to trim, a space by default, and the second is the text. The
// text is copied into the node and trimmed there.
void RunTrim(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    const char trimChar = CharArgument(p, s, 0, ' ');
    TExpToken* a = p.Arg(s, 1);
    if (a == nullptr) return;
    const std::string_view text = TextView(*a);
    SetTextResult(t, text.data(), text.size());
    char* out = reinterpret_cast<char*>(t.Value());
    // A zero character cannot be trimmed from a null-terminated buffer, so the text is then kept
    // as copied.
    if (trimChar != '\0') {
        if (t.TokenOperator == eoTRIMLEADING)
            TrimCharLeft(out, trimChar);
        else if (t.TokenOperator == eoTRIMTRAILING)
            TrimCharRight(out, trimChar);
        else
            TrimCharBoth(out, trimChar);
    }
    // A text trimmed down to nothing becomes NULL, as when only spaces are trimmed of spaces.
    t.IsNull = out[0] == 0;
}

void RunLength(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* a = p.Arg(s, 0);
    // The length is in bytes, the unit of the view, and an absent argument counts as 0.
    PutInt32(t, a == nullptr ? 0 : static_cast<int32_t>(TextView(*a).size()));
}

void RunLeftRight(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t n = 0;
    if (!TextAndCount(p, s, text, n)) return;
    // Never more than the text holds: RIGHT('abc', 5) is 'abc', as LEFT is.
    const size_t k = static_cast<size_t>(std::clamp<int64_t>(n, 0, static_cast<int64_t>(text.size())));
    // RIGHT('abcdef', 2) starts at offset 6 - 2 = 4 and gives 'ef'. A negative count was clamped
    // to 0 and takes nothing.
    const char* from = t.TokenOperator == eoLEFT ? text.data() : text.data() + (text.size() - k);
    SetTextResult(t, from, k);
}

void RunRepeat(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    std::string_view text;
    int64_t n = 0;
    if (!TextAndCount(p, s, text, n)) return;
    n = std::max<int64_t>(n, 0);
    // Checked before multiplying, so that no count can overflow the product.
    const int64_t length = text.empty() || n > MaxTextResultLength
                               ? (text.empty() ? 0 : int64_t{MaxTextResultLength} + 1)
                               : n * static_cast<int64_t>(text.size());
    // An oversized count was already turned into one more than the limit, so this single test
    // catches both it and an oversized product.
    if (length > MaxTextResultLength) {
        SetNull(t);
        return;
    }
    t.SetDataSize(static_cast<int32_t>(length) + 1);
    char* out = reinterpret_cast<char*>(t.Value());
    // An empty text allows a huge n through the length check, so the loop must stop on it at once
    // instead of spinning over empty copies.
    for (int64_t i = 0; i < n && !text.empty(); ++i)
        std::memcpy(out + i * static_cast<int64_t>(text.size()), text.data(), text.size());
    // The copies carry no terminator; the extra byte asked for in SetDataSize holds it.
    out[length] = 0;
    t.IsNull = length == 0;
}

void RunConcat(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = p.Arg(s, 0);
    TExpToken* b = p.Arg(s, 1);
    if (a == nullptr || b == nullptr) return;
    // The node must be large enough for both texts before the addition operator writes the joined
    // result into it.
    SizeForJoinedText(t, *a, *b);
    t.IsNull = false;
    EvaluateBinaryOperator(eoADD, *a, *b, t, p.Locale);
}

} // namespace velqor::evaluation
