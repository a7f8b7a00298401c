#pragma once
// The items of the connection's own requests and replies, each with the one
// Pack its sender uses and the one Unpack its reader uses. The login's
// credential block is wire_credentials.h; logout and ping carry no items;
// an error reply's body is wire_error_body.h.

#include <cstdint>
#include <string>

#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// Longest process text (computer name and process ID) a connect carries.
constexpr size_t kMaxWireProcessText = 255;
// Longest unique ID of a session that a reconnect or connect reply carries.
constexpr size_t kMaxWireUniqueID = 64;
// Longest edition tag a connect reply carries.
constexpr size_t kMaxWireEditionTag = 255;

// 0: the first item is the client's version, which decides every gate of
// the conversation after it.
struct TConnectRequest {
    int64_t Version = kWireEngineVersion;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;
    void Pack(TWireItemWriter& W) const;
    static TConnectRequest Unpack(TWireItemReader& R);
};

// 0 reply, to a client of PeerVersion: the session's handle and the
// server's version, the build and edition from 4.23, the unique ID from 4.38.
struct TConnectReply {
    int32_t Session = 0;
    int64_t Version = kWireEngineVersion;
    int32_t Build = 0;
    std::string Edition;
    std::string UniqueID;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    // The gates follow the version the reply itself carries.
    static TConnectReply Unpack(TWireItemReader& R);
};

// 10: the unique ID only when both ends know it; the client gates it on the
// server's version (PeerVersion), the server on the version read first.
struct TReconnectRequest {
    int64_t Version = kWireEngineVersion;
    int32_t Session = 0;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;
    std::string UniqueID;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TReconnectRequest Unpack(TWireItemReader& R);
};

} // namespace velqor
