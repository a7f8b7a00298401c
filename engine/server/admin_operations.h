#pragma once
// The administration operations described once (admin_operations.inc): each
// an entity crossed with a verb, its request code, the items of its request
// and its reply, and the right it needs. The remote session's calls, both
// ports' dispatch, the server's change log and velqor-admin's commands come
// from this table.
//
// Rights: an Administrator operation is served on the administration port
// to its logged-in administrators only; a User operation also on the main
// port to any logged-in user, who sees there only what his own rights give
// (his databases and procedures, his own rights); an OwnUser operation only
// on the main port, a user about himself; a Nobody operation has no handler
// on either port (11308).

#include <cstdint>

#include "engine/server/wire_admin_requests.h"
#include "engine/support/engine_error.h"

namespace velqor {

enum class TAdminEntity : uint8_t {
    User,
    Database,
    DatabaseUser,
    Procedure,
    ProcedureUser,
    Event,
    Settings,
    Log,
    MainServer,
    ServerName,
    ServerDescription,
    UpTime,
    MemoryUsage,
    MainPort,
    AdminPort,
    MainAddress,
    AdminAddress,
    MainThreadCache,
    AdminThreadCache,
    Session,
    ConnectedSession,
    DateTime,
    UTCDateTime,
};

enum class TAdminVerb : uint8_t {
    List,
    Get,
    Count,
    Add,
    Modify,
    SetPassword,
    Delete,
    Start,
    Stop,
    Disconnect
};

enum class TAdminRight : uint8_t { Administrator, User, OwnUser, Nobody };

struct TAdminOperation {
    uint16_t Code;
    TAdminEntity Entity;
    TAdminVerb Verb;
    TAdminRight Right;
    const char* Change;  // logged once made; nullptr: changes nothing
    const char* Command; // velqor-admin's command; nullptr: none of its own
};

// One type for each operation, which the typed calls of both ends name:
// TAddUserOp::Request, TAddUserOp::Reply, TAddUserOp::Code.
#define ADMIN_OPERATION(Tag, RequestCode, Entity, Verb, RequestItems, ReplyItems, Right, Change, Command)    \
    struct T##Tag##Op {                                                                                      \
        static constexpr uint16_t Code = RequestCode;                                                        \
        using Request = RequestItems;                                                                        \
        using Reply = ReplyItems;                                                                            \
    };
#include "engine/server/admin_operations.inc"
#undef ADMIN_OPERATION

// Every operation, in the order of the table.
inline constexpr TAdminOperation kAdminOperations[] = {
#define ADMIN_OPERATION(Tag, RequestCode, Entity, Verb, RequestItems, ReplyItems, Right, Change, Command)    \
    {RequestCode, TAdminEntity::Entity, TAdminVerb::Verb, TAdminRight::Right, Change, Command},
#include "engine/server/admin_operations.inc"
#undef ADMIN_OPERATION
};

// The operation of a request code or of a velqor-admin command; nullptr for none.
const TAdminOperation* FindAdminOperation(uint16_t Code);
const TAdminOperation* FindAdminCommand(const char* Command);

// Whether a port serves the operation.
inline bool ServedOnAdminPort(const TAdminOperation& Operation) {
    return Operation.Right == TAdminRight::Administrator || Operation.Right == TAdminRight::User;
}
inline bool ServedOnMainPort(const TAdminOperation& Operation) {
    return Operation.Right == TAdminRight::User || Operation.Right == TAdminRight::OwnUser;
}

} // namespace velqor
