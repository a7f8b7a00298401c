#pragma once
// One connection of a listener, served by one thread from its first request
// to its end: receive a request whole, check, decipher and inflate it,
// dispatch it by code, send the reply. The main port's TServerThread and
// the administration port's TAdminThread dispatch; this base answers every
// request but the ping with 11308.
//
// What a connection may cost is bounded before anyone has logged in on it
// (the server's stranger bound, 10 seconds or the time-out when shorter):
// its first byte must come within the bound, and from that byte on every
// message must arrive whole and the login must succeed within it; no
// message may pass 64 KiB until then, and records of its refusals reach the
// log at a bounded rate. After a login, every message must arrive whole
// within the time-out, and what a message grows past 64 KiB is held from
// the server's budget of messages in flight. A refused login or a failed
// take-over of a session is answered only after a pause that grows with the
// recent failures of its user and its address (TLoginGuard), and the third
// on one connection closes it; the pause holds this connection alone, after
// its session was let go.
//
// A request may send the client a callback and wait for its answer; the
// client may send other requests first, which are served nested inside the
// wait. Nesting is bounded: a request that arrives while more than
// kMaxNestingDepth callbacks wait gets 11308.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/server_callbacks.h"
#include "engine/server/server_log.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TBaseSession;
class TDataSocket;
class TDatabaseServer;

// The most callbacks a request served nested may wait inside.
constexpr int32_t kMaxNestingDepth = 4;
// A connection that fails this many logins or take-overs is closed.
constexpr int32_t kMaxFailedLogins = 3;

class TBaseThread {
  public:
    TBaseThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket);
    virtual ~TBaseThread();
    TBaseThread(const TBaseThread&) = delete;
    TBaseThread& operator=(const TBaseThread&) = delete;

    // Serves the connection until it ends; then detaches its session.
    void ServeConnection();
    // Closes the socket; any thread may call it.
    void CloseConnection();

    const std::shared_ptr<TDataSocket>& Socket() const { return FSocket; }
    int32_t SessionHandle() const { return FSessionHandle.load(); }
    void SetSessionHandle(int32_t Value) { FSessionHandle.store(Value); }
    // The id of the system thread serving the connection.
    int32_t ThreadID() const { return FThreadID; }

    const std::string& ClientAddress() const { return FClientAddress; }
    const std::string& ClientProcess() const { return FClientProcess; }
    int32_t ClientThread() const { return FClientThread; }
    bool ClientEncrypted() const { return FClientEncrypted; }
    int64_t ClientVersion() const { return FClientVersion; }

    // Sends a callback that asks (types 0, 1, 3, 6, 7, 8) while a request of
    // this thread runs, and waits for the client's answer (request 780);
    // requests the client sends meanwhile are served in between, nested.
    // Without an answer (time-out, closed connection, bad message) the
    // type's default. Only the thread serving the connection may call it.
    TCallbackAnswer AskCallback(uint16_t Type, const std::function<void(TWireItemWriter&)>& Items);
    // The same with the callback's items packed from its struct.
    TCallbackAnswer AskCallback(const TServerCallback& Callback);
    // Callbacks of this connection waiting for their answer.
    int32_t WaitingCallbacks() const { return FWaitingCallbacks; }

    // Logs an entry with this connection's fields; before a login, warnings
    // and errors only at the rate the server allows a peer address.
    void Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
             const std::string& UserName = {}, int32_t SessionHandle = -1) const;

  protected:
    virtual void Initialize();
    virtual void Reset();
    // Serves one request; Callback is set for a request nested in the wait
    // for a callback answer (whose session lock the outer request holds).
    virtual void HandleReceive(uint16_t RequestCode, bool Callback);
    // The requests that set a connection up or end it; this base answers
    // them with 11308.
    virtual void HandleConnect();
    virtual void HandleReconnect();
    virtual void HandleLogout();

    // Serves connect, ping, reconnect and logout; connect and reconnect set
    // a connection up, so only its first request may be one. False for any
    // other code.
    bool HandleConnectionRequest(uint16_t RequestCode);
    // Serves a request on the connection's session as acquired (none: 11308):
    // Login for the login of a session without a user, Serve for any other
    // request of a session with one (false: no handler, 11308). A request not
    // nested in a callback wait releases the session when it is done.
    void ServeSessionRequest(TBaseSession* Session, uint16_t RequestCode, bool Callback,
                             const std::function<void()>& Login, const std::function<bool()>& Serve);
    // Reads a connect request's client fields: version, encipherment,
    // process and thread; the client's unique ID is cleared.
    void UnpackConnectRequest();
    // Reads a reconnect request's client fields and returns the session
    // handle it names; UniqueID is blank for a client that sends none.
    int32_t UnpackReconnectRequest(std::string& UniqueID);
    // The reply to an accepted connect: the session's handle, the engine's
    // version and what the client's version knows of.
    void PackConnectReply(int32_t Handle);
    // Answers a refused connect, reconnect or login and logs it.
    void Refuse(uint16_t ResultCode, TLogEventType EventType, const std::string& Text,
                const std::string& UserName = {}, int32_t SessionHandle = -1);
    // Refuses as Refuse does a login of UserName, or a take-over (no user),
    // that failed: counted for the user and this address, answered after
    // the pause the server's guard gives, closing the connection at its
    // third failure.
    void RefuseLogin(uint16_t ResultCode, TLogEventType EventType, const std::string& Text,
                     const std::string& UserName = {}, int32_t SessionHandle = -1);

    // The request's items.
    TWireItemReader& Request() { return *FReader; }
    // Starts the reply; items go through the writer it returns.
    TWireItemWriter BeginPack(uint16_t ResultCode = 0);
    // A reply with the result code and no items.
    void SendResult(uint16_t ResultCode);
    void SendInvalidRequest();
    // Sends a server callback message (result 11284) of Type, its items
    // packed by Items, while the request runs, without waiting for an
    // answer (AskCallback waits). False when the connection failed.
    bool SendCallback(uint16_t Type, const std::function<void(TWireItemWriter&)>& Items);
    // The same with the callback's items packed from its struct.
    bool SendCallback(const TServerCallback& Callback);
    // Logs the failure (unless it is an everyday lock or key failure) and
    // answers it as an error body.
    void SendException(const std::exception& E, const std::string& UserName, const std::string& Info = {});

    TDatabaseServer& FDataServer;
    // Set after the reply: the connection closes.
    bool FCloseAfterSend = false;
    // Set by a request that gets no reply (the ping, the logout).
    bool FNoReply = false;
    // Set once a login succeeded on this connection: messages may be larger.
    bool FLoggedIn = false;
    // Logins and take-overs refused on this connection.
    int32_t FFailedLogins = 0;
    // Requests served on this connection, the current one included.
    int32_t FRequestCount = 0;
    int64_t FClientVersion = 0;
    bool FClientEncrypted = false;
    std::string FClientUniqueID;
    std::string FClientProcess;
    int32_t FClientThread = 0;
    uint16_t FRequestCode = 0;
    // This connection's own cipher context.
    std::shared_ptr<void> FCipher;
    // The user of the session of the request being served, for its log lines.
    std::string FUserName;

  private:
    // The request being served and its reply, kept while a nested request
    // is served and put back afterwards.
    struct TKeptRequest {
        std::unique_ptr<TUnpackedMessage> Request;
        std::unique_ptr<TWireItemReader> Reader;
        std::vector<uint8_t> Reply;
        uint16_t ResultCode = 0;
        uint16_t RequestCode = 0;
        bool NoReply = false;
        uint8_t ClientCompression = 0;
    };

    // Receives the next request whole within its bounds.
    TReceiveResult ReceiveRequest(std::vector<uint8_t>& Message, TBudgetHold& Hold);
    // Whether a record of Category may be written now.
    bool LogAdmitted(TLogCategory Category) const;
    void WriteLog(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                  const std::string& UserName, int32_t SessionHandle) const;
    void ProcessReceive(std::vector<uint8_t>& Message);
    // Deciphers, checks and inflates a received message into Request.
    void UnpackRequest(std::vector<uint8_t>& Message, TUnpackedMessage& Request);
    // Serves the request in FRequest and sends its reply.
    void ServeRequest(bool Nested);
    // Tells the listener of a login or logout it has not heard of yet.
    void ListLogin();
    // Serves a request that arrived while a callback waits; the request in
    // progress and its reply are kept and put back afterwards.
    void ServeNestedRequest(std::unique_ptr<TUnpackedMessage> Request);
    bool SendReply();
    TFrameSettings ReplySettings() const;

    std::shared_ptr<TDataSocket> FSocket;
    std::atomic<int32_t> FSessionHandle{0};
    int32_t FThreadID = 0;
    bool FInitializingConnection = true;
    uint8_t FClientCompression = 0;
    std::string FClientAddress;
    TWireFramer FFramer;
    std::unique_ptr<TUnpackedMessage> FRequest = std::make_unique<TUnpackedMessage>();
    std::unique_ptr<TWireItemReader> FReader;
    std::vector<uint8_t> FReply;
    uint16_t FResultCode = 0;
    int32_t FWaitingCallbacks = 0;
    // How long the reply of the request being served waits before it goes.
    std::chrono::milliseconds FReplyPause{0};
    // Before a login: when the first byte of the connection (or of the
    // first request after a logout) came; the bound runs from there.
    std::optional<std::chrono::steady_clock::time_point> FStrangerSince;
    // What the listener was last told of the login.
    bool FListedLoggedIn = false;
};

} // namespace velqor
