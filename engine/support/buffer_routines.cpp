/*
 * Implements trimming, slicing, repeating, counting and replacing on null-terminated buffers.
 * Results built from several pieces go through TBoundedWriter, which cuts and records the cut;
 * single slices go through MoveInto, which tolerates overlap. ReplacedLength and ReplaceBuffer
 * treat matches alike, so a caller can size the destination with the first, plus one for the
 * terminator, before calling the second.
 */
#include "engine/support/buffer_routines.h"

#include "engine/support/text_routines.h"

#include <cstring>

namespace velqor {

namespace {

// Appends into a fixed buffer, keeping room for the terminator; remembers
// whether anything had to be cut.
class TBoundedWriter {
  public:
    TBoundedWriter(char* dest, size_t destSize) : FDest(dest), FCapacity(destSize) {}
    void Append(std::string_view s) {
        // FLength stays at or below FCapacity - 1, so the subtraction cannot wrap once zero
        // capacity is ruled out. After a cut the room is 0, and later pieces add nothing.
        const size_t room = FCapacity == 0 ? 0 : FCapacity - 1 - FLength;
        size_t n = s.size();
        if (n > room) {
            n = room;
            FCut = true;
        }
        if (n == 0) return;
        std::memcpy(FDest + FLength, s.data(), n);
        FLength += n;
    }
    bool Cut() const { return FCut; }
    bool Finish() {
        if (FCapacity == 0) return false;
        FDest[FLength] = '\0';
        return !FCut;
    }

  private:
    char* FDest;
    size_t FCapacity;
    size_t FLength = 0;
    bool FCut = false;
};

// Like Append, but safe when the text lies inside the destination.
bool MoveInto(std::string_view s, char* dest, size_t destSize) {
    if (destSize == 0) return false;
    // The strict comparison reserves a byte for the terminator: three characters need a destSize
    // of 4.
    const size_t n = s.size() < destSize ? s.size() : destSize - 1;
    if (n > 0) std::memmove(dest, s.data(), n);
    dest[n] = '\0';
    return n == s.size();
}

} // namespace

void TrimCharLeft(char* buffer, char ch) {
    // The loop below relies on the terminator to stop it; trimming '\0' would run past the end.
    if (ch == '\0') return;
    size_t skip = 0;
    while (buffer[skip] == ch)
        ++skip;
    // The extra byte moves the terminator along with the text.
    if (skip > 0) std::memmove(buffer, buffer + skip, std::strlen(buffer + skip) + 1);
}

void TrimCharRight(char* buffer, char ch) {
    if (ch == '\0') return;
    size_t length = std::strlen(buffer);
    while (length > 0 && buffer[length - 1] == ch)
        --length;
    buffer[length] = '\0';
}

void TrimCharBoth(char* buffer, char ch) {
    // Trimming the right end first leaves fewer bytes for the left trim to move.
    TrimCharRight(buffer, ch);
    TrimCharLeft(buffer, ch);
}

bool LeftBuffer(std::string_view source, size_t n, char* dest, size_t destSize) {
    return MoveInto(source.substr(0, n), dest, destSize);
}

bool RightBuffer(std::string_view source, size_t n, char* dest, size_t destSize) {
    if (source.size() < n) return MoveInto({}, dest, destSize);
    return MoveInto(source.substr(source.size() - n), dest, destSize);
}

bool RepeatBuffer(std::string_view source, int32_t n, char* dest, size_t destSize) {
    TBoundedWriter out(dest, destSize);
    const int32_t copies = source.empty() ? 0 : (n > 1 ? n : 1);
    // Stopping at the first cut keeps a huge n cheap: "abc" into 4 bytes ends after two rounds.
    for (int32_t i = 0; i < copies && !out.Cut(); ++i)
        out.Append(source);
    return out.Finish();
}

int32_t BufferPos(std::string_view sub, std::string_view s) {
    return TextPos(sub, s);
}

int32_t CountOccurrences(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    int32_t count = 0;
    // Resuming after the whole match prevents overlaps: "aa" in "aaaaa" matches at 0 and 2.
    for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size()))
        ++count;
    return count;
}

size_t ReplacedLength(std::string_view oldText, std::string_view newText, std::string_view s) {
    const auto count = static_cast<size_t>(CountOccurrences(oldText, s));
    return s.size() - count * oldText.size() + count * newText.size();
}

bool ReplaceBuffer(std::string_view oldText, std::string_view newText, std::string_view s, char* dest,
                   size_t destSize) {
    TBoundedWriter out(dest, destSize);
    // An empty oldText must not reach the loop: it would match at from without advancing, and the
    // loop would not end.
    if (oldText.empty() || oldText == newText) {
        out.Append(s);
        return out.Finish();
    }
    size_t from = 0;
    for (size_t at = s.find(oldText); at != std::string_view::npos; at = s.find(oldText, from)) {
        out.Append(s.substr(from, at - from));
        out.Append(newText);
        from = at + oldText.size();
    }
    // Copies the tail after the last match, or all of s when there was none.
    out.Append(s.substr(from));
    return out.Finish();
}

} // namespace velqor
