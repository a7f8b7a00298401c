#pragma once
// The names a header repair gives to fields and indexes it renames: valid
// and unique, so that a verify after the repair finds nothing more.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velqor {

// Whether a name is already another field's or index's.
using TNameTaken = std::function<bool(const std::string& Name)>;

// Wanted (which starts with an identifier start character) cut to MaxLength
// and without trailing blanks; while Taken says that name is in use, Wanted
// cut shorter with "_1", "_2", ... after it.
std::string UniqueRepairName(const std::string& Wanted, size_t MaxLength, const TNameTaken& Taken);

} // namespace velqor
