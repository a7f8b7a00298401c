#pragma once
// The server's side of the administration operations: a request code is
// served by the Serve overload its port's handlers have for the code's
// operation (admin_operations.h), which gets the request's items unpacked
// and returns the reply's items to pack. A port whose handlers have no
// overload for an operation does not serve it.
//
// THandlers provides: Serves(Operation), whether the operation's right lets
// its port serve it; TWireItemReader& Request(); int64_t PeerVersion();
// TWireItemWriter BeginReply(); and Made(Operation, Object), told of every
// operation served, with what its request names (for the change log).

#include <string>

#include "engine/server/admin_operations.h"

namespace velqor {

template <class TOperation, class THandlers> bool AnswerAdminOperation(THandlers& Handlers) {
    using TRequest = typename TOperation::Request;
    const TAdminOperation& operation = *FindAdminOperation(TOperation::Code);
    if (!Handlers.Serves(operation)) return false;
    if constexpr (requires(THandlers & H, const TRequest& R) { H.Serve(TOperation{}, R); }) {
        const TRequest request = TRequest::Unpack(Handlers.Request(), Handlers.PeerVersion());
        const typename TOperation::Reply reply = Handlers.Serve(TOperation{}, request);
        TWireItemWriter writer = Handlers.BeginReply();
        reply.Pack(writer, Handlers.PeerVersion());
        Handlers.Made(operation, ChangeObject(request));
        return true;
    } else {
        return false;
    }
}

// Serves Code; false when it is no operation the handlers serve.
template <class THandlers> bool ServeAdminOperation(uint16_t Code, THandlers& Handlers) {
    switch (Code) {
#define ADMIN_OPERATION(Tag, RequestCode, ...)                                                               \
    case RequestCode:                                                                                        \
        return AnswerAdminOperation<T##Tag##Op>(Handlers);
#include "engine/server/admin_operations.inc"
#undef ADMIN_OPERATION
    default:
        return false;
    }
}

} // namespace velqor
