#pragma once
// The items of the administration requests and their replies, one struct
// for each shape, each with the one Pack its sender writes it with and the
// one Unpack its receiver reads it with. PeerVersion is the other end's
// engine version: the gated items travel only to and from peers that know
// them, and a reader that does not get one keeps its default.
//
// Unpack reads from the peer's bytes: every text has its bound and every
// fixed item its width, and anything else raises 15002. What follows the
// items a struct reads is left alone, as servers and clients always have.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/wire_names.h"
#include "engine/storage/data_server.h"
#include "engine/storage/server_configuration.h"
#include "engine/storage/server_notify_callbacks.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// Longest user, database, procedure or event name, and password.
constexpr size_t kMaxAdminName = 255;
// Longest description or folder a request carries; replies may carry more,
// so that a client reads what a server stored in-process.
constexpr size_t kMaxAdminRequestText = 4096;
constexpr size_t kMaxAdminReplyText = 65536;
// What a peer before 4.09, which keeps no maximum, allows a user.
constexpr uint16_t kOldMaxConnections = 100;

// No items.
struct TNoItems {
    bool operator==(const TNoItems&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TNoItems Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// A user, database, procedure or event named alone.
struct TAdminNameRequest {
    std::string Name;
    bool operator==(const TAdminNameRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TAdminNameRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 860, 870: the maximum of connections travels to and from 4.09 on.
struct TUserRequest {
    std::string UserName;
    std::string Password;
    std::string Description;
    bool IsAdministrator = false;
    uint16_t MaxConnections = kOldMaxConnections;
    bool operator==(const TUserRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TUserRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 890
struct TUserReply {
    std::string Password;
    std::string Description;
    bool IsAdministrator = false;
    uint16_t MaxConnections = kOldMaxConnections;
    bool operator==(const TUserReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TUserReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 840: the logged-in user's own password.
struct TUserPasswordRequest {
    std::string UserName;
    std::string Password;
    bool operator==(const TUserPasswordRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TUserPasswordRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 910, 920. MustExist travels only when set (910 only): a request without
// it creates the folder, as every server and client has always had it.
struct TDatabaseRequest {
    std::string Name;
    std::string Description;
    std::string Path;
    bool MustExist = false;
    bool operator==(const TDatabaseRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TDatabaseRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 940
struct TDatabaseReply {
    std::string Description;
    std::string Path;
    bool operator==(const TDatabaseReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TDatabaseReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 911, 921
struct TProcedureRequest {
    std::string Name;
    std::string Description;
    bool operator==(const TProcedureRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TProcedureRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// A user's entry on a database or procedure: 980, 990, 981, 991.
struct TObjectUserRequest {
    std::string Object;
    std::string User;
    bool operator==(const TObjectUserRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TObjectUserRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 960, 970, 961, 971
struct TObjectUserRightsRequest {
    std::string Object;
    std::string User;
    int32_t Rights = 0;
    bool operator==(const TObjectUserRightsRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TObjectUserRightsRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1010, 1020: the name, the description, run type, the four dates and
// times, interval, the 7 day flags, day of month, day of week, the 12 month
// flags.
struct TEventRequest {
    std::string Name;
    TServerEventFields Fields;
    bool operator==(const TEventRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TEventRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1040: the fields as in 1010, then the last run.
struct TEventReply {
    TServerEventFields Fields;
    double LastRun = 0;
    bool operator==(const TEventReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TEventReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1050 and the reply of 1060: deny logins, the five words, the temporary
// folder and the two address lists; then, from this server on, the
// dead-session release and lock-wait bound, then the session bounds. A
// peer that knows none of the later ones stops before them: the reader
// then keeps their defaults and tells so in WithLockSettings and
// WithSessionBounds, so that its caller keeps the values it holds.
struct TConfigItems {
    TServerConfigFields Fields;
    bool WithLockSettings = true;
    bool WithSessionBounds = true;
    bool operator==(const TConfigItems&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TConfigItems Unpack(TWireItemReader& R, int64_t PeerVersion);
    // Fields, with what the peer did not send taken from Current.
    TServerConfigFields MergedOver(const TServerConfigFields& Current) const;
};

// A number: a log record (1080), a session's place from 1 (1210) or a
// session's ID (1220, 1230).
struct TNumberRequest {
    int32_t Number = 0;
    bool operator==(const TNumberRequest&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TNumberRequest Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1080: the 416-byte record as one item.
struct TLogRecordReply {
    TDataLogRecord Record{};
    bool operator==(const TLogRecordReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TLogRecordReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// 1210: found, and only when found the session's items; the locks it holds
// follow for peers that send them.
struct TSessionInfoReply {
    bool Found = false;
    TDataServerSessionInfo Info;
    bool operator==(const TSessionInfoReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TSessionInfoReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// The replies of one item.
struct TTextReply {
    std::string Text;
    bool operator==(const TTextReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TTextReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

struct TInt32Reply {
    int32_t Value = 0;
    bool operator==(const TInt32Reply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TInt32Reply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

struct TInt64Reply {
    int64_t Value = 0;
    bool operator==(const TInt64Reply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TInt64Reply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// A double: memory usage, a date and time.
struct TDoubleReply {
    double Value = 0;
    bool operator==(const TDoubleReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TDoubleReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

struct TBoolReply {
    bool Value = false;
    bool operator==(const TBoolReply&) const = default;
    void Pack(TWireItemWriter& W, int64_t PeerVersion) const;
    static TBoolReply Unpack(TWireItemReader& R, int64_t PeerVersion);
};

// What the server's log names as the object of a change: the leading items
// of its request (never a password).
std::string ChangeObject(const TNoItems& Request);
std::string ChangeObject(const TAdminNameRequest& Request);
std::string ChangeObject(const TUserRequest& Request);
std::string ChangeObject(const TUserPasswordRequest& Request);
std::string ChangeObject(const TDatabaseRequest& Request);
std::string ChangeObject(const TProcedureRequest& Request);
std::string ChangeObject(const TObjectUserRequest& Request);
std::string ChangeObject(const TObjectUserRightsRequest& Request);
std::string ChangeObject(const TEventRequest& Request);
std::string ChangeObject(const TConfigItems& Request);
std::string ChangeObject(const TNumberRequest& Request);

} // namespace velqor
