#pragma once
// Raising the database error for a misuse. A message raised for a component
// that has a name reads "Name: message"; otherwise it is the message alone.

#include "engine/support/database_error.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace velqor {

class TComponent;

// Message with each "%s" (or "%d") replaced by the next of Arguments, in
// order; placeholders beyond the arguments stay as they are.
std::string FormatDatabaseMessage(std::string_view Message,
                                  std::initializer_list<std::string_view> Arguments);

// The text of a database error raised for Component (nullptr for none).
std::string DatabaseErrorText(std::string_view Message, const TComponent* Component = nullptr);

[[noreturn]] void DatabaseError(std::string_view Message, const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view Message,
                                   std::initializer_list<std::string_view> Arguments,
                                   const TComponent* Component = nullptr);

} // namespace velqor
