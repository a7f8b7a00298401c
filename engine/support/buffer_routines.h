#pragma once
// Helpers of the built-in string functions on null-terminated value buffers.
//
// Routines that write take the destination and its capacity in bytes, the
// terminator included. The caller sizes it for the whole result; should it
// still be too small, the result is cut to fit, terminated, and the routine
// returns false. Unless a routine says otherwise, the destination must not
// overlap the source.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqor {

// Remove the leading, trailing or both runs of ch, in place.
void TrimCharLeft(char* buffer, char ch);
void TrimCharRight(char* buffer, char ch);
void TrimCharBoth(char* buffer, char ch);

// The first n characters (all when shorter). dest may be source itself.
bool LeftBuffer(std::string_view source, size_t n, char* dest, size_t destSize);

// The last n characters; empty when source is shorter than n. dest may be
// source itself.
bool RightBuffer(std::string_view source, size_t n, char* dest, size_t destSize);

// source n times; one copy when n is 1 or less.
bool RepeatBuffer(std::string_view source, int32_t n, char* dest, size_t destSize);

// 1-based position of the first sub in s; 0 when absent. An empty sub is
// never found.
int32_t BufferPos(std::string_view sub, std::string_view s);

// Non-overlapping occurrences of sub in s, counted from the left; 0 for an
// empty sub.
int32_t CountOccurrences(std::string_view sub, std::string_view s);

// The length s has once every oldText is replaced by newText.
size_t ReplacedLength(std::string_view oldText, std::string_view newText, std::string_view s);

// s with every non-overlapping oldText replaced by newText, left to right;
// s copied unchanged when oldText is empty or equal to newText.
bool ReplaceBuffer(std::string_view oldText, std::string_view newText, std::string_view s, char* dest,
                   size_t destSize);

} // namespace velqor
