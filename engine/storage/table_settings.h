#pragma once
// The settings a table's data header keeps, given when the table is created
// or altered: by the engine's own statements, by a remote client and by the
// table component.

#include <cstdint>
#include <string>

namespace velqor {

struct TTableSettings {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastAutoIncID = 0;
};

} // namespace velqor
