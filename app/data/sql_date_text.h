#pragma once
// Dates written for SQL texts (unit Funcoes): the entry windows put them
// into their statements as literals.

#include <string>

#include "engine/support/calendar.h"

namespace quelmaro {

// The four-digit year, vSeparador, the two-digit month, vSeparador and the
// two-digit day: 5 January 2023 with "-" is "2023-01-05". A date outside
// the calendar gives the empty text.
std::string FormataDataSQL(const std::string& vSeparador, velqor::TDateTime vData);

} // namespace quelmaro
