#pragma once
// The pieces of the delimited text format that export and import share:
// which delimiters can work, when a value needs quotes, and where the last
// complete line of a window of the file ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace velqor {

// Values are read and written within this window of the file.
constexpr size_t DelimitedWindowSize = 65536;
// A value is cut to this many characters before it is converted.
constexpr size_t DelimitedValueLength = 512;
// A header line names at most this many columns.
constexpr size_t DelimitedMaxColumns = 1024;

// A quote or a line end as the delimiter would make values unreadable.
bool ValidDelimiter(char Delimiter);

// Whether a value's text must be quoted to read back as it is: it holds
// the delimiter, a quote or a line end, or starts with a blank or a single
// quote (which the reader would take as the start of a quoted value).
bool NeedsQuotes(std::string_view Text, char Delimiter);
// In double quotes with each double quote doubled.
std::string QuotedValue(std::string_view Text);

// Just past the last line feed of Text that ends a line (not one inside a
// quoted value); 0 when no line ends in Text.
size_t LastLineEnd(std::string_view Text, char Delimiter);

} // namespace velqor
