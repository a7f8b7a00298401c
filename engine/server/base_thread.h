#pragma once
// One connection of a listener, served by one thread from its first request
// to its end: receive a request whole, check, decipher and inflate it,
// dispatch it by code, send the reply. The main port's TServerThread and
// the administration port's TAdminThread dispatch; this base answers every
// request but the ping with 11308.
//
// What a connection may cost is bounded before anyone has logged in on it:
// its first request must come within 10 seconds (or the time-out, when
// shorter), every message must arrive whole within the time-out, and no
// message may pass 64 KiB until a login succeeded.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/server/server_log.h"
#include "engine/server/wire_frame.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TDataSocket;
class TDatabaseServer;

// The wait for a connection's first request.
constexpr int32_t kFirstRequestWaitMs = 10000;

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

    // Logs an entry with this connection's fields.
    void Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
             const std::string& UserName = {}, int32_t SessionHandle = -1) const;

  protected:
    virtual void Initialize();
    virtual void Reset();
    // Serves one request; Callback is set for a request nested in the wait
    // for a callback answer (whose session lock the outer request holds).
    virtual void HandleReceive(uint16_t RequestCode, bool Callback);

    // The request's items.
    TWireItemReader& Request() { return *FReader; }
    // Starts the reply; items go through the writer it returns.
    TWireItemWriter BeginPack(uint16_t ResultCode = 0);
    // A reply with the result code and no items.
    void SendResult(uint16_t ResultCode);
    void SendInvalidRequest();
    // Sends a server callback message (result 11284) of Type, its items
    // packed by Items, while the request runs; only for the types that
    // expect no answer. False when the connection failed.
    bool SendCallback(uint16_t Type, const std::function<void(TWireItemWriter&)>& Items);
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

  private:
    void ProcessReceive(std::vector<uint8_t>& Message);
    bool SendReply();
    TFrameSettings ReplySettings() const;

    std::shared_ptr<TDataSocket> FSocket;
    std::atomic<int32_t> FSessionHandle{0};
    int32_t FThreadID = 0;
    bool FInitializingConnection = true;
    uint8_t FClientCompression = 0;
    std::string FClientAddress;
    TWireFramer FFramer;
    TUnpackedMessage FRequest;
    std::unique_ptr<TWireItemReader> FReader;
    std::vector<uint8_t> FReply;
    uint16_t FResultCode = 0;
};

// The administration port's connection; its requests come with the
// administration of the server.
class TAdminThread final : public TBaseThread {
  public:
    using TBaseThread::TBaseThread;
};

} // namespace velqor
