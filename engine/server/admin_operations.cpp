/*
 * Linear lookups over the constant operation table, by request code or by command text; the
 * pointer returned is into that table, and nullptr means no row matched.
 */
#include "engine/server/admin_operations.h"

#include <cstring>

namespace velqor {

const TAdminOperation* FindAdminOperation(uint16_t Code) {
    for (const TAdminOperation& operation : kAdminOperations)
        if (operation.Code == Code) return &operation;
    return nullptr;
}

const TAdminOperation* FindAdminCommand(const char* Command) {
    for (const TAdminOperation& operation : kAdminOperations)
        if (operation.Command != nullptr && std::strcmp(operation.Command, Command) == 0) return &operation;
    return nullptr;
}

} // namespace velqor
