/*
 * Keeps the message texts as compile-time views of string literals, so they need no allocation or
 * start-up code and stay valid for the whole run. Being inline, each has one definition however
 * many sources include the header. A text with "%s" is a pattern to be filled from left to right
 * before it is shown, and nothing here checks that the number of values matches.
 */
#pragma once
// The fixed English texts of the database errors the components raise for
// misuse. "%s" stands for the name concerned.

#include <string_view>

namespace velqor {

inline constexpr std::string_view SEngineActive = "Cannot perform this operation when the engine is active";
inline constexpr std::string_view SEngineNotActive =
    "Cannot perform this operation when the engine is not active";

inline constexpr std::string_view SSessionNameMissing = "Session name is missing";
inline constexpr std::string_view SInvalidSessionName = "Session name '%s' is not valid";
inline constexpr std::string_view SDuplicateSessionName = "Session name '%s' already exists";
inline constexpr std::string_view SSessionActive = "Cannot perform this operation on an active session";
inline constexpr std::string_view SSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr std::string_view SAutoSessionActive =
    "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view SAutoSessionExclusive =
    "The active auto-session can be the only active session";
inline constexpr std::string_view SAutoSessionExists = "This auto-session already exists";

inline constexpr std::string_view SDatabaseNameMissing = "Database name is missing";
// With an empty name this would read "Database name '' is not valid"; the text for a missing name
// has no place to fill.
inline constexpr std::string_view SInvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr std::string_view SDuplicateDatabaseName = "Database name '%s' already exists";
inline constexpr std::string_view SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr std::string_view SDatabaseClosed = "Cannot perform this operation on a closed database";
// Both transaction texts need the database's name, unlike the open and closed texts above, which
// are complete as they stand.
inline constexpr std::string_view STransactionActive = "Database '%s' already has an active transaction";
inline constexpr std::string_view SNoTransaction = "Database '%s' has no active transaction";

inline constexpr std::string_view SInvalidFieldSize = "Invalid field size";

// An extension setting that is empty or a dot alone, or that would give two
// files of one table the same name.
inline constexpr std::string_view SEmptyExtension = "%s may not be empty or a dot alone";
// Takes three values, and their order matters: X, .dat and Y give "X '.dat' is already the
// extension of Y".
inline constexpr std::string_view SClashingExtension = "%s '%s' is already the extension of %s";

inline constexpr std::string_view SComponentsStarted = "The database components are already started";

// Searches, import and export lists.
inline constexpr std::string_view SNoLocateFields = "No fields specified for locate";
inline constexpr std::string_view STooManyLocateFields = "Too many fields for locate";
inline constexpr std::string_view SLocateBlob = "Blob field '%s' not allowed in locate or lookup";
// The second value is a number put in as text: T and 8 give "Table 'T': a field list may name at
// most 8 fields".
inline constexpr std::string_view STooManyListFields = "Table '%s': a field list may name at most %s fields";

} // namespace velqor
