#pragma once
// String helpers with the engine's edge behaviour. Positions count from 1;
// counts below 1 give an empty piece. Engine text is single-byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

// s with ch put in front (PadTextLeft) or appended (PadTextRight) until it is
// `length` long; unchanged when already as long.
std::string PadTextLeft(std::string_view s, int32_t length, char ch);
std::string PadTextRight(std::string_view s, int32_t length, char ch);

// s `count` times; empty for a count of 0 or less.
std::string RepeatText(std::string_view s, int32_t count);

// The first n, the last n, or n characters from position `from`, clipped to
// the string; a `from` below 1 counts as 1.
std::string LeftText(std::string_view s, int32_t n);
std::string RightText(std::string_view s, int32_t n);
std::string MidText(std::string_view s, int32_t from, int32_t n);

// Position of the first (TextPos) or last (LastPos) sub in s; 0 when absent
// or when sub is empty.
int32_t TextPos(std::string_view sub, std::string_view s);
int32_t LastPos(std::string_view sub, std::string_view s);

// Clears the list and adds the pieces of s between separators: a trailing
// separator adds no empty piece, two in a row add one. An empty separator
// splits nothing: s is the one piece.
void SplitTextToList(std::string_view s, std::string_view separator, std::vector<std::string>& list);

// s without its leading and trailing blanks and control characters (every
// byte up to 32).
std::string TrimText(std::string_view s);

// s without any CR or LF.
std::string RemoveLineBreaks(std::string_view s);

} // namespace velqor
