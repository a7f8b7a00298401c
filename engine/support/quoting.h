#pragma once
// SQL string literals: writing a text as one, and making doubled quotes of a
// quoted token single again.

#include <string>
#include <string_view>

namespace velqor {

// For a single quote every pair '' becomes one, for a double quote every pair
// "", for any other character both kinds of pairs. Pairs are taken from the
// end, so three quotes in a row become two.
std::string UndoubleQuotes(char quote, std::string_view s);

// s as an SQL string literal: 'it''s'; control characters (below 32) stand
// outside the quotes as +#13 codes: 'a'+#13+#10+'b'. The empty text gives ''.
std::string QuoteTextLiteral(std::string_view s);

} // namespace velqor
