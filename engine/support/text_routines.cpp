/*
 * Implements padding, cutting, searching, splitting and trimming over string views, returning new
 * strings. Positions are converted between the callers' count from 1 and the standard library's
 * offsets from 0, with 0 left free to mean "not found". Lengths and counts are signed, so negative
 * arguments are compared as such and handled before any cast to size_t.
 */
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

int32_t Length(std::string_view s) {
    return static_cast<int32_t>(s.size());
}

} // namespace

std::string PadTextLeft(std::string_view s, int32_t length, char ch) {
    std::string result;
    // The signed comparison comes first: a negative or too small length adds nothing, where
    // casting the difference would ask for a huge fill.
    if (length > Length(s)) result.assign(static_cast<size_t>(length - Length(s)), ch);
    result += s;
    return result;
}

std::string PadTextRight(std::string_view s, int32_t length, char ch) {
    std::string result(s);
    if (length > Length(s)) result.append(static_cast<size_t>(length - Length(s)), ch);
    return result;
}

std::string RepeatText(std::string_view s, int32_t count) {
    std::string result;
    if (count <= 0) return result;
    result.reserve(s.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        result += s;
    return result;
}

std::string LeftText(std::string_view s, int32_t n) {
    // MidText also covers n below 1 and n past the end.
    return MidText(s, 1, n);
}

std::string RightText(std::string_view s, int32_t n) {
    if (n <= 0) return {};
    if (n >= Length(s)) return std::string(s);
    return std::string(s.substr(s.size() - static_cast<size_t>(n)));
}

std::string MidText(std::string_view s, int32_t from, int32_t n) {
    // Only the start moves; n is not reduced, so from -3 with n 2 still gives the first two
    // characters.
    if (from < 1) from = 1;
    if (n <= 0 || from > Length(s)) return {};
    // substr clips n at the end: "abcdef" from 5 with n 10 gives "ef".
    return std::string(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(n)));
}

int32_t TextPos(std::string_view sub, std::string_view s) {
    // find would report an empty sub at offset 0, which would come out as position 1.
    if (sub.empty()) return 0;
    const size_t at = s.find(sub);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

int32_t LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const size_t at = s.rfind(sub);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

void SplitTextToList(std::string_view s, std::string_view separator, std::vector<std::string>& list) {
    // Cleared before s is read, so s and separator must not view strings held in list.
    list.clear();
    if (separator.empty()) {
        // Nothing to split at; searching for "" would find it forever.
        if (!s.empty()) list.emplace_back(s);
        return;
    }
    // For "a;b;" the rest goes from "b;" to "" after the second cut, and the loop ends without
    // adding an empty piece.
    while (!s.empty()) {
        const size_t at = s.find(separator);
        if (at == std::string_view::npos) {
            list.emplace_back(s);
            break;
        }
        list.emplace_back(s.substr(0, at));
        s.remove_prefix(at + separator.size());
    }
}

std::string TrimText(std::string_view s) {
    // The cast keeps bytes from 128 up out of the blanks where char is signed; they would
    // otherwise compare as negative.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t first = 0;
    size_t last = s.size();
    while (first < last && blank(s[first]))
        ++first;
    // Stopping at first leaves an empty range when the whole text is blank.
    while (last > first && blank(s[last - 1]))
        --last;
    return std::string(s.substr(first, last - first));
}

std::string RemoveLineBreaks(std::string_view s) {
    std::string result;
    result.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') result += c;
    return result;
}

} // namespace velqor
