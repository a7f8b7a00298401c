// The connection side of a remote session.

#include "engine/server/remote_data_session.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "engine/server/data_socket.h"
#include "engine/server/remote_data_cursor.h"
#include "engine/server/remote_query_statement.h"
#include "engine/server/remote_repeatable_requests.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/wire_connect_requests.h"
#include "engine/server/wire_credentials.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_error_body.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5.h"
#include "engine/support/os_system.h"
#include "engine/support/silent_abort.h"

namespace velqor {

namespace {

std::unique_ptr<IRemoteSession> MakeRemoteSession(TDataSession& Owner) {
    return std::make_unique<TRemoteDataSession>(Owner);
}

// Unsigned subtraction stays right when the tick counter wraps: a start of 4294967290 and a
// current tick of 10 give 16.
uint32_t Elapsed(uint32_t StartTick) {
    return TickCount() - StartTick;
}

} // namespace

// Has to run before the engine is asked for a remote session, cursor or statement, since these
// three factories are how it gets to the classes of the client side.
void InstallRemoteSessions(TDataEngine& Engine) {
    Engine.SetRemoteSessionFactory(&MakeRemoteSession);
    Engine.SetRemoteCursorFactory(&MakeRemoteDataCursor);
    Engine.SetRemoteStatementFactory(&MakeRemoteQueryStatement);
}

TRemoteDataSession::TRemoteDataSession(TDataSession& Owner)
    : FDataSession(Owner), FFramer(Owner.DataEngine()) {}

// The ping is stopped before the connection it uses is closed. An exception leaving a destructor
// would end the program, so whatever Disconnect throws is dropped.
TRemoteDataSession::~TRemoteDataSession() {
    StopPing();
    try {
        Disconnect();
    } catch (...) {
    }
}

TDataEngine& TRemoteDataSession::Engine() const {
    return FDataSession.DataEngine();
}

// The host name wins over the address when both are set. The result serves both as the target of
// the connection and as the RemoteName of errors.
std::string TRemoteDataSession::GetRemoteLocation() const {
    return FDataSession.Host().empty() ? FDataSession.Address() : FDataSession.Host();
}

// The version as a decimal with "." (4.43), padded with "0" to four
// characters, and its build: "4.43 Build 1".
std::string TRemoteDataSession::GetRemoteEngineVersion() const {
    const int64_t version = FDataSession.RemoteEngineVersion();
    std::string text = std::to_string(version / 10000);
    // Adding 10000 and cutting the first digit keeps leading zeros: for 40500 the remainder 500
    // becomes 10500, then "0500", and without its trailing zeros "05", giving "4.05".
    std::string decimals = std::to_string(10000 + version % 10000).substr(1);
    while (!decimals.empty() && decimals.back() == '0')
        decimals.pop_back();
    if (!decimals.empty()) text += "." + decimals;
    // A version such as 44000 arrives here as "4.4" and leaves as "4.40".
    if (text.size() < 4) text.append(4 - text.size(), '0');
    return text + " Build " + std::to_string(FDataSession.RemoteEngineBuildNumber());
}

// Null means that a message is framed without a cipher. That holds for the whole connect or
// reconnect handshake, even in an encrypted session, because FInitializingConnection is set around
// it; BuildRequest and ReceiveReply both ask here, so the two directions change over together.
void* TRemoteDataSession::Cipher() const {
    return FDataSession.IsEncrypted() && !FInitializingConnection ? FEncryptData.get() : nullptr;
}

// At most 15 characters of the computer name, followed by the process number with nothing between
// them: "WORKSTATION" and 812 give "WORKSTATION812".
std::string TRemoteDataSession::ProcessText() const {
    return LocalComputerName().substr(0, 15) + std::to_string(getpid());
}

[[noreturn]] void TRemoteDataSession::RaiseWithLocation(uint16_t Code, const std::string& UserName) {
    TErrorContext context;
    context.RemoteName = GetRemoteLocation();
    context.UserName = UserName;
    Engine().RaiseError(Code, context);
}

// The session is marked as disconnected before the error leaves, which is what lets a handler such
// as the one in SendReceive call HandleReconnect: Reconnect does nothing while Connected is still
// true.
[[noreturn]] void TRemoteDataSession::RaiseConnectionLost(int32_t SocketError) {
    Disconnect();
    if (SocketError != 0) SetPendingSocketError(SocketError);
    RaiseWithLocation(VELQOR_REMOTECOMMLOST);
}

// --- Connecting ---

void TRemoteDataSession::OpenSocket(TTraceEventType EventType) {
    // Failures to connect are caught and turned into one VELQOR_REMOTECONNECT error that names the
    // location; the socket's own code is kept aside and attached as the pending socket error.
    // Shared by Connect and Reconnect, which differ here only in the trace event.
    const uint32_t started = TickCount();
    int32_t socketError = 0;
    try {
        FSocket = TDataSocket::Connect(GetRemoteLocation(), FDataSession.Port(), nullptr);
    } catch (const EVELQOREngineError& E) {
        socketError = E.SocketErrorCode;
    } catch (const std::exception&) {
    }
    if (FSocket == nullptr) {
        Disconnect();
        if (socketError != 0) SetPendingSocketError(socketError);
        RaiseWithLocation(VELQOR_REMOTECONNECT);
    }
    FDataSession.SetConnected(true);
    Trace(EventType, Elapsed(started));
}

// Starts a new server session, where Reconnect goes back to an existing one. It ends with a
// connection but no login: Login is a separate step that needs the cipher state made here.
void TRemoteDataSession::Connect() {
    if (FDataSession.Connected()) return;
    FReconnectStopAsking = false;
    // Identity and version of an earlier server are cleared first, because BuildRequest frames
    // messages by the stored version and the connect request goes out before the new server has
    // told its own.
    FDataSession.SetRemoteID(0);
    FDataSession.SetRemoteEngineVersion(0, 0, {});
    OpenSocket(teConnect);
    try {
        TMD5Digest digest;
        // The cipher key is the MD5 digest of the encryption password. The state is made even when
        // the session is not encrypted, since Login hands FEncryptData to PackCredentials in
        // either case.
        MD5DigestOfText(FDataSession.EncryptPassword(), digest);
        const auto key = digest.Bytes();
        int32_t size = 0;
        FEncryptData.reset();
        Engine().Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), FEncryptData, size);
    } catch (const std::exception&) {
        Disconnect();
        RaiseWithLocation(VELQOR_REMOTECONNECT);
    }
    // Must be reset on every way out: if it stayed set, Cipher would return null and an encrypted
    // session would go on without its cipher.
    FInitializingConnection = true;
    try {
        ConnectHandshake();
    } catch (...) {
        FInitializingConnection = false;
        throw;
    }
    FInitializingConnection = false;
}

void TRemoteDataSession::ConnectHandshake() {
    std::lock_guard lock(FSessionLock);
    const TConnectRequest request{kWireEngineVersion, FDataSession.IsEncrypted(), ProcessText(),
                                  static_cast<int32_t>(CurrentThreadID())};
    Send(BuildRequest(REQUEST_CONNECTPARAMS, [&](TWireItemWriter& w) { request.Pack(w); }));
    uint16_t callbackType = 0;
    const uint16_t result = Receive(callbackType);
    // Any code but 0 ends the attempt, VELQOR_REMOTECALLBACK included, which Receive returns for a
    // callback it cannot answer itself.
    if (result != 0) {
        Disconnect();
        RaiseWithLocation(result);
    }
    // A reply that cannot be unpacked leaves no usable session ID or version, so the connection is
    // dropped before the error goes on.
    try {
        const TConnectReply reply = TConnectReply::Unpack(FReply);
        FDataSession.SetRemoteID(reply.Session);
        FDataSession.SetRemoteEngineVersion(reply.Version, reply.Build, reply.UniqueID);
    } catch (...) {
        Disconnect();
        throw;
    }
}

// Takes up the server session known by RemoteID and RemoteUniqueID on a new socket. The ID,
// version and cipher state from Connect are kept, and no login is sent.
void TRemoteDataSession::Reconnect() {
    if (FDataSession.Connected()) return;
    OpenSocket(teReconnect);
    FInitializingConnection = true;
    try {
        ReconnectHandshake();
    } catch (...) {
        FInitializingConnection = false;
        throw;
    }
    FInitializingConnection = false;
}

void TRemoteDataSession::ReconnectHandshake() {
    // The same thread may already hold this lock: Logout takes it and then reaches this point
    // through CheckForConnection. It therefore has to stay a lock that its owner can take again.
    std::lock_guard lock(FSessionLock);
    const TReconnectRequest request{kWireEngineVersion,
                                    FDataSession.RemoteID(),
                                    FDataSession.IsEncrypted(),
                                    ProcessText(),
                                    static_cast<int32_t>(CurrentThreadID()),
                                    FDataSession.RemoteUniqueID()};
    // Unlike the connect request, this one is packed for the version the server gave at connect
    // time, so that version must not be cleared when a connection is lost.
    const int64_t serverVersion = FDataSession.RemoteEngineVersion();
    const TRequestMessage message =
        BuildRequest(REQUEST_RECONNECT, [&](TWireItemWriter& w) { request.Pack(w, serverVersion); });
    Send(message);
    uint16_t callbackType = 0;
    const uint16_t result = Receive(callbackType);
    if (result != 0) {
        Disconnect();
        RaiseWithLocation(result);
    }
}

// Asks the reconnect callback, if one is set, and then reconnects; a refusal leaves as EAbort,
// which SendReceive turns into a lost connection.
void TRemoteDataSession::HandleReconnect() {
    if (FReconnectStopAsking) throw EAbort();
    if (FReconnect) {
        bool proceed = true;
        bool stopAsking = FReconnectStopAsking;
        FReconnect.Procedure(FReconnect.ClientData, proceed, stopAsking);
        // A refusal with stopAsking set is remembered, so later calls abort at the first line
        // without asking again. A consent clears it, as does the next Connect.
        FReconnectStopAsking = stopAsking;
        if (!proceed) throw EAbort();
        FReconnectStopAsking = false;
    }
    Reconnect();
}

// Returns at once while connected. Interactive decides whether the reconnect callback is asked
// first or the connection is restored without a question.
void TRemoteDataSession::CheckForConnection(bool Interactive) {
    if (FDataSession.Connected()) return;
    // A session that has logged out (or never logged in) has no server
    // session to go back to.
    if (!FDataSession.LoggedIn()) RaiseWithLocation(VELQOR_REMOTECOMMLOST);
    if (Interactive)
        HandleReconnect();
    else
        Reconnect();
}

// Can be called repeatedly: the close and its trace happen only while the session counts as
// connected, and the socket object is released in any case. LoggedIn is left alone, so a lost
// connection can still be restored by CheckForConnection.
void TRemoteDataSession::Disconnect() {
    if (FDataSession.Connected()) {
        const uint32_t started = TickCount();
        if (FSocket) FSocket->Close();
        FDataSession.SetConnected(false);
        Trace(teDisconnect, Elapsed(started));
    }
    FSocket.reset();
}

// --- Login and logout ---

bool TRemoteDataSession::GetLoginInfo(std::string& UserName, std::string& Password) {
    // With both values present nobody is asked. Without a login callback an incomplete pair counts
    // as a refusal.
    if (!UserName.empty() && !Password.empty()) return true;
    if (!FLogin) return false;
    return FLogin.Procedure(FLogin.ClientData, UserName, Password);
}

// Tries up to three times. The first try uses the stored name and password if both are filled;
// each later one asks the login callback. Only VELQOR_REMOTEINVLOGIN leads to another try, any
// other failure ends the connection at once.
void TRemoteDataSession::Login() {
    constexpr int kLoginTries = 3;
    for (int attempt = 1;; ++attempt) {
        std::string user = FDataSession.UserName();
        std::string password = FDataSession.Password();
        if (attempt > 1 || user.empty() || password.empty()) {
            if (!GetLoginInfo(user, password)) {
                Disconnect();
                throw EAbort();
            }
            FDataSession.SetUserName(user);
            FDataSession.SetPassword(password);
        }
        // A connection that is gone by now is reported, not restored: there is no logged-in server
        // session yet to return to.
        if (!FDataSession.Connected()) RaiseWithLocation(VELQOR_REMOTECOMMLOST);
        const TRequestMessage message = BuildRequest(REQUEST_LOGIN, [&](TWireItemWriter& w) {
            // The credentials are packed with FEncryptData directly and not with Cipher(), which
            // returns null in a session without encryption.
            PackCredentials(w, Engine().Hooks(), FEncryptData.get(), TCredentials{user, password});
        });
        Send(message);
        uint16_t callbackType = 0;
        const uint16_t result = Receive(callbackType);
        if (result == 0) {
            FDataSession.SetLoggedIn(true);
            // Pings start only after a successful login and are stopped again by Logout and the
            // destructor.
            StartPing();
            return;
        }
        if (result != VELQOR_REMOTEINVLOGIN) {
            Disconnect();
            RaiseWithLocation(result, user);
        }
        // The rejected pair is cleared, so that GetLoginInfo finds empty values in the next round
        // and really asks.
        FDataSession.SetUserName({});
        FDataSession.SetPassword({});
        if (attempt == kLoginTries) {
            Disconnect();
            RaiseWithLocation(VELQOR_REMOTEINVLOGIN);
        }
    }
}

// Without a login there is nothing to end, and the connection is left as it is.
void TRemoteDataSession::Logout() {
    if (!FDataSession.LoggedIn()) return;
    StopPing();
    // A logout never fails: the server drops a session it cannot reach.
    try {
        std::lock_guard lock(FSessionLock);
        const TRequestMessage message = BuildRequest(REQUEST_LOGOUT, {});
        try {
            // LoggedIn must still be true here, since CheckForConnection refuses to reconnect a
            // session that is logged out; the flag is cleared only after the request has gone. No
            // reply is waited for.
            CheckForConnection(true);
            Send(message);
        } catch (const EVELQOREngineError&) {
            // One more try after a failure: a failed Send has disconnected the session, so this
            // brings up a new socket. A second failure ends in the outer handler.
            HandleReconnect();
            Send(message);
        }
    } catch (...) {
    }
    FDataSession.SetLoggedIn(false);
    Disconnect();
}

// --- Messages ---

TRemoteDataSession::TRequestMessage TRemoteDataSession::BuildRequest(uint16_t Code,
                                                                     const TItems& Items) const {
    // BeginPack, the items and EndPack have to come in this order on the same bytes. Version,
    // compression and cipher are fixed at this point, so a message built before the server version
    // is known or during a handshake keeps those settings, however late it is sent.
    TRequestMessage message{Code, {}};
    TWireFramer::BeginPack(message.Bytes);
    TWireItemWriter writer(message.Bytes, &Engine());
    if (Items) Items(writer);
    const TFrameSettings settings{TWireSide::Client, FDataSession.Compression(),
                                  FDataSession.RemoteEngineVersion(), Cipher()};
    FFramer.EndPack(message.Bytes, Code, settings);
    return message;
}

void TRemoteDataSession::Report(bool Sending, int32_t Bytes, uint16_t Percent) {
    // A ping runs unseen.
    if (FPinging.load()) return;
    const TCallback<pSendReceiveCallback>& callback = Sending ? FSend : FReceive;
    if (callback) callback.Procedure(callback.ClientData, Bytes, Percent);
}

// Returns false on failure instead of throwing and leaves in Sent how many bytes went out, also
// after an exception; SendReceive needs that number to decide whether to repeat.
bool TRemoteDataSession::SendRequest(const TRequestMessage& Request, size_t& Sent) {
    const std::vector<uint8_t>& Message = Request.Bytes;
    Sent = 0;
    const uint32_t started = TickCount();
    const uint16_t step = FDataSession.ProgressPercent();
    uint16_t reported = 0;
    Report(true, 0, 0);
    try {
        // Nothing is due from the server before a request goes: anything
        // readable now is the end of the connection, and this request has
        // certainly not reached the server.
        if (!FSocket || FSocket->WaitForData(0)) return false;
        while (FSocket && FSocket->Connected() && Sent < Message.size()) {
            Sent += FSocket->SendBuf(Message.data() + Sent, std::min(Message.size() - Sent, kWireChunkSize));
            const auto percent = static_cast<uint16_t>(Sent * 100 / Message.size());
            // Reports come at steps of at least ProgressPercent: with a step of 10 and chunks that
            // reach 6, 12, 18 and 24 percent, 12 and 24 are reported. The end is left out here
            // because the 100 is reported once after the loop.
            if (percent >= reported + step && Sent < Message.size()) {
                reported = percent;
                Report(true, static_cast<int32_t>(Sent), percent);
            }
        }
    } catch (const EVELQOREngineError& E) {
        if (E.SocketErrorCode != 0) SetPendingSocketError(E.SocketErrorCode);
        return false;
    } catch (const std::exception&) {
        return false;
    }
    if (Sent < Message.size()) return false;
    Report(true, static_cast<int32_t>(Sent), 100);
    Trace(teRequest, Elapsed(started), Request.Code, static_cast<int32_t>(Message.size()));
    return true;
}

void TRemoteDataSession::Send(const TRequestMessage& Message) {
    size_t sent = 0;
    if (!SendRequest(Message, sent)) RaiseConnectionLost();
}

// The time-out applies to each wait and not to the whole count, so a slow reply succeeds as long
// as something arrives in time. A read of 0 bytes means that the other side has closed the
// connection.
bool TRemoteDataSession::ReceiveExactly(uint8_t* Buffer, size_t Count) {
    const int32_t timeout = static_cast<int32_t>(FDataSession.TimeOut()) * 1000;
    size_t done = 0;
    while (done < Count) {
        if (!FSocket->WaitForData(timeout)) return false;
        const size_t read = FSocket->ReceiveBuf(Buffer + done, std::min(Count - done, kWireChunkSize));
        if (read == 0) return false;
        done += read;
    }
    return true;
}

// Once the first bytes of a reply are in, a remainder that stalls for a
// whole time-out counts as a lost connection: the stream cannot be taken up
// again in the middle of a message.
TReceiveResult TRemoteDataSession::ReceiveReply() {
    const uint32_t started = TickCount();
    try {
        // TimedOut is returned only here, before a byte of the reply is read and with the socket
        // still connected; this is the one case in which Receive can simply wait again.
        if (!FSocket || !FSocket->WaitForData(static_cast<int32_t>(FDataSession.TimeOut()) * 1000))
            return FSocket && FSocket->Connected() ? TReceiveResult::TimedOut : TReceiveResult::Failed;
        Report(false, 0, 0);
        uint8_t start[kWireCipherStart];
        if (!ReceiveExactly(start, kWireSignatureSize) || !FFramer.AcceptsSignature(start))
            return TReceiveResult::Failed;
        if (!ReceiveExactly(start + kWireSignatureSize, 4)) return TReceiveResult::Failed;
        const int32_t total = GetLE<int32_t>(start + kWireSignatureSize);
        // The length comes from the other side and counts the whole message, including the bytes
        // already read. It is checked before the buffer is sized by it; being signed, a negative
        // value fails the lower bound.
        if (total < static_cast<int32_t>(kWireHeaderSize) || total > FReplyLimit)
            return TReceiveResult::Failed;
        FReceiveBuffer.assign(start, start + kWireCipherStart);
        FReceiveBuffer.resize(static_cast<size_t>(total));
        const uint16_t step = FDataSession.ProgressPercent();
        uint16_t reported = 0;
        for (size_t done = kWireCipherStart; done < FReceiveBuffer.size();) {
            const size_t part = std::min(FReceiveBuffer.size() - done, kWireChunkSize);
            if (!ReceiveExactly(FReceiveBuffer.data() + done, part)) return TReceiveResult::Failed;
            done += part;
            const auto percent = static_cast<uint16_t>(done * 100 / FReceiveBuffer.size());
            if (percent >= reported + step && done < FReceiveBuffer.size()) {
                reported = percent;
                Report(false, static_cast<int32_t>(done), percent);
            }
        }
    } catch (const EVELQOREngineError& E) {
        if (E.SocketErrorCode != 0) SetPendingSocketError(E.SocketErrorCode);
        return TReceiveResult::Failed;
    } catch (const std::exception&) {
        return TReceiveResult::Failed;
    }
    Report(false, static_cast<int32_t>(FReceiveBuffer.size()), 100);
    const auto size = static_cast<int32_t>(FReceiveBuffer.size());
    // Outside the handlers above, so that an unpacking error reaches the caller as itself and not
    // as TReceiveResult::Failed, which would be reported as a lost connection.
    try {
        FFramer.BeginUnpack(FReceiveBuffer, Cipher(), FReplyLimit, FUnpacked);
    } catch (...) {
        // A reply that cannot be read leaves the stream in an unknown state.
        Disconnect();
        throw;
    }
    FResultCode = FUnpacked.Header.Code;
    // FReply reads from the buffers of this message, so it and anything still pointing into it are
    // good only until the next reply is received or EndRemoteRequest runs.
    FReply = FUnpacked.Items(&Engine());
    Trace(teReply, Elapsed(started), FResultCode, size);
    return TReceiveResult::Complete;
}

// Answers the two callbacks that belong to the session and not to a cursor. False means that
// nothing was sent, and the server is still waiting for an answer from the caller. The callback
// type must already have been read from FReply.
bool TRemoteDataSession::AnswerCallback(uint16_t CallbackType) {
    if (CallbackType != cbPassword && CallbackType != cbProcedureProgress) return false;
    const TServerCallback callback = UnpackServerCallbackItems(FReply, CallbackType, PeerVersion(), 0);
    TCallbackAnswer answer;
    if (CallbackType == cbPassword) {
        // Without a password callback the answer is false.
        answer.Flag = FPassword && FPassword.Procedure(FPassword.ClientData);
    } else {
        // The server's own abort value is the starting point, and it goes back as it came when no
        // progress callback is set.
        answer.Flag = callback.Abort;
        if (FProcedureProgress)
            FProcedureProgress.Procedure(FProcedureProgress.ClientData, callback.Text, callback.Percent,
                                         answer.Flag);
    }
    Send(BuildRequest(REQUEST_CALLBACKRESPONSE,
                      [&](TWireItemWriter& w) { PackCallbackAnswer(w, CallbackType, answer); }));
    return true;
}

// Waits until there is a reply the caller has to deal with. Callbacks the session can answer are
// handled inside the loop; for the others VELQOR_REMOTECALLBACK is returned, with CallbackType set
// and FReply placed just after the type.
uint16_t TRemoteDataSession::Receive(uint16_t& CallbackType) {
    CallbackType = 0;
    for (;;) {
        switch (ReceiveReply()) {
        case TReceiveResult::Complete:
            if (FResultCode != VELQOR_REMOTECALLBACK) return FResultCode;
            CallbackType = FReply.UnpackWord();
            if (!AnswerCallback(CallbackType)) return FResultCode;
            break;
        case TReceiveResult::Failed:
            RaiseConnectionLost();
        case TReceiveResult::TimedOut: {
            // A time-out without a callback to ask counts as a lost connection. With one, staying
            // connected starts another full wait, and refusing closes the connection and aborts.
            if (!FTimeout) RaiseConnectionLost();
            bool stayConnected = false;
            FTimeout.Procedure(FTimeout.ClientData, stayConnected);
            if (!stayConnected) {
                Disconnect();
                throw EAbort();
            }
            break;
        }
        }
    }
}

// Sends a request and waits for its first reply, with at most one repeat after a lost connection.
// Once a callback has been handed to Call, the conversation goes on through Receive and is no
// longer repeated.
uint16_t TRemoteDataSession::SendReceive(const TRequestMessage& Message, uint16_t& CallbackType,
                                         bool MayRepeat) {
    try {
        for (int attempt = 0;; ++attempt) {
            size_t sent = 0;
            try {
                if (!SendRequest(Message, sent)) RaiseConnectionLost();
                return Receive(CallbackType);
            } catch (const EVELQOREngineError& E) {
                if (E.ErrorCode != VELQOR_REMOTECOMMLOST || attempt > 0) throw;
                // Whether the server may have run the request decides whether
                // it goes again: a change applied twice is worse than none.
                const bool unsent = sent < Message.Bytes.size();
                HandleReconnect();
                // With 400 of 1000 bytes sent the server cannot have a whole request, and it goes
                // again. With all 1000 sent it goes again only if the caller allows it and the
                // request changes nothing; otherwise the loss is reported, although the session is
                // connected again.
                if (!unsent && !(MayRepeat && RequestChangesNothing(Message.Code)))
                    RaiseWithLocation(VELQOR_REMOTECOMMLOST);
            }
        }
    } catch (const EAbort&) {
        RaiseWithLocation(VELQOR_REMOTECOMMLOST);
    }
}

void TRemoteDataSession::CheckForException() {
    if (FResultCode != 0) UnpackException();
}

void TRemoteDataSession::UnpackException() {
    // The code travels in the reply's header, the details in its body; RemoteName is filled in
    // here from the client's own settings.
    const uint16_t code = FResultCode;
    TErrorContext context = UnpackErrorBody(FReply, PeerVersion());
    context.RemoteName = GetRemoteLocation();
    Engine().RaiseError(code, context);
}

// The calling thread must hold FSessionLock, which is released last because the reply buffers are
// shared by all requests of the session.
void TRemoteDataSession::EndRemoteRequest() {
    // Buffers go back to their usual size after a large reply.
    if (FReceiveBuffer.capacity() > kWireChunkSize) {
        // The reader is replaced first, since it looks into the buffers that are emptied next.
        FReply = TWireItemReader(std::span<const uint8_t>());
        FUnpacked.Body = {};
        FUnpacked.Inflated = {};
        FReceiveBuffer = {};
    }
    FSessionLock.unlock();
}

// Runs one whole request: lock, connection, message, callbacks, error check, reply. ReadReply is
// called only for a result of 0 and while the lock is held, so it has to move or copy out what the
// caller keeps.
void TRemoteDataSession::Call(uint16_t Code, const TItems& Items,
                              const std::function<void(TWireItemReader&)>& ReadReply,
                              const TCallbackHandler& OnCallback, bool MayRepeat) {
    StartRemoteRequest();
    // Ends the request on every way out, exceptions included. It is declared after
    // StartRemoteRequest, so a start that throws is not followed by an unlock.
    struct TEnd {
        TRemoteDataSession& Session;
        ~TEnd() { Session.EndRemoteRequest(); }
    } end{*this};
    // Comes before BuildRequest, because a lost session has to be back before a message is framed
    // for it.
    CheckForConnection(true);
    const TRequestMessage message = BuildRequest(Code, Items);
    uint16_t callbackType = 0;
    uint16_t result = SendReceive(message, callbackType, MayRepeat);
    while (result == VELQOR_REMOTECALLBACK) {
        // The server waits on: a callback nobody here knows ends the
        // conversation.
        if (!OnCallback || !OnCallback(callbackType, FReply)) RaiseConnectionLost();
        result = Receive(callbackType);
    }
    CheckForException();
    if (ReadReply) ReadReply(FReply);
}

// --- Traces ---

void TRemoteDataSession::Trace(TTraceEventType EventType, uint32_t ElapsedMs, uint16_t Code, int32_t Size) {
    // Code is a request code for teRequest and a result code for teReply; for other events Code
    // and Size are ignored.
    if (!FDataSession.Tracing() || !FTrace) return;
    try {
        TDataTraceRecord record;
        record.DateTime = Now();
        record.EventType = EventType;
        record.ElapsedTime = ElapsedMs;
        record.RemoteEncryption = FDataSession.IsEncrypted();
        record.RemoteCompression = FDataSession.Compression();
        record.RemoteHost = FDataSession.Host();
        record.RemoteAddress = FDataSession.Address();
        record.RemotePort = FDataSession.Port();
        record.RemoteService = FDataSession.Service();
        record.RemoteUser = FDataSession.UserName();
        if (EventType == teRequest) {
            record.RemoteRequestID = Code;
            record.RemoteRequestName = TDataEngine::TranslateRequestConstant(Code);
            record.RemoteRequestSize = Size;
        } else if (EventType == teReply) {
            record.RemoteReplyResultID = Code;
            record.RemoteReplyResultName = TDataEngine::TranslateErrorConstant(Code);
            record.RemoteReplySize = Size;
        }
        FTrace.Procedure(FTrace.ClientData, record);
    } catch (...) {
        // A failing trace must not fail the request.
    }
}

// --- Callbacks ---

void TRemoteDataSession::SetLoginCallback(void* ClientData, pLoginCallback Callback) {
    FLogin.Set(ClientData, Callback);
}
void TRemoteDataSession::SetTimeoutCallback(void* ClientData, pTimeoutCallback Callback) {
    FTimeout.Set(ClientData, Callback);
}
void TRemoteDataSession::SetSendCallback(void* ClientData, pSendReceiveCallback Callback) {
    FSend.Set(ClientData, Callback);
}
void TRemoteDataSession::SetReceiveCallback(void* ClientData, pSendReceiveCallback Callback) {
    FReceive.Set(ClientData, Callback);
}
void TRemoteDataSession::SetTraceCallback(void* ClientData, pTraceCallback Callback) {
    FTrace.Set(ClientData, Callback);
}
// Without this callback a lost connection is restored without asking.
void TRemoteDataSession::SetReconnectCallback(void* ClientData, pReconnectCallback Callback) {
    FReconnect.Set(ClientData, Callback);
}
void TRemoteDataSession::SetPasswordCallback(void* ClientData, pRemotePasswordCallback Callback) {
    FPassword.Set(ClientData, Callback);
}
void TRemoteDataSession::SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Callback) {
    FProcedureProgress.Set(ClientData, Callback);
}

} // namespace velqor
