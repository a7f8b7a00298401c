// The connection loop shared by both ports.

#include "engine/server/base_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/wire_connect_requests.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_error_body.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Runs one client connection on one thread: ServeConnection receives a message, ProcessReceive
// unpacks it into FRequest, and ServeRequest dispatches it through the virtual HandleReceive and
// sends what the handler left in FReply. Handlers only prepare an answer with BeginPack,
// SendResult or SendException; the sending comes after they return. AskCallback runs a second
// receive loop inside a handler, and ServeNestedRequest sets the outer request aside meanwhile.
// FInitializingConnection, FLoggedIn and FRequestCount decide which cipher, size limit and time
// bound the next message gets, so the order in which they change matters.
constexpr const char* kEditionTag = "VELQORVCLCSSRC";
constexpr int32_t kBuildNumber = 1;

// Everyday failures of record work that the log leaves out.
bool IsQuietFailure(const std::exception& E) {
    // The cast gives null for an exception that is not an engine error, so such a failure counts
    // as worth logging.
    const auto* error = dynamic_cast<const EVELQOREngineError*>(&E);
    if (error == nullptr) return false;
    const uint16_t code = error->ErrorCode;
    return code == 8708 || code == 8709 || code == 8710 || code == 9729;
}

} // namespace

TBaseThread::TBaseThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket)
    : FDataServer(Server), FSocket(std::move(Socket)), FFramer(Server.Engine()) {}

TBaseThread::~TBaseThread() = default;

void TBaseThread::CloseConnection() {
    FSocket->Close();
}

bool TBaseThread::LogAdmitted(TLogCategory Category) const {
    // The order of the tests matters: the server is asked about the address only for a warning or
    // error before a login. Other records pass without that call.
    return FLoggedIn || Category == lcInformation || FDataServer.AdmitStrangerLog(FClientAddress);
}

void TBaseThread::Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                      const std::string& UserName, int32_t SessionHandle) const {
    if (LogAdmitted(Category)) WriteLog(Category, EventType, Text, UserName, SessionHandle);
}

void TBaseThread::WriteLog(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                           const std::string& UserName, int32_t SessionHandle) const {
    TLogEntry entry;
    entry.Category = Category;
    entry.EventType = EventType;
    entry.Text = Text;
    entry.ClientVersion = FClientVersion;
    entry.ClientAddress = FClientAddress;
    entry.ClientEncrypted = FClientEncrypted;
    entry.ClientUser = UserName;
    entry.ClientRequest = FRequestCode;
    entry.ClientThread = FThreadID;
    // The default handle of -1 stands for this connection's current session. A handle of 0 or more
    // is logged as given, so a refusal can name a session the connection does not own.
    entry.ClientSession = SessionHandle >= 0 ? SessionHandle : FSessionHandle.load();
    FDataServer.LogEvent(entry);
}

void TBaseThread::ServeConnection() {
    FThreadID = static_cast<int32_t>(syscall(SYS_gettid));
    try {
        Initialize();
    } catch (const std::exception& e) {
        // A failed set-up closes the socket instead of returning, so the loop below is not entered
        // while Reset still runs.
        Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
        CloseConnection();
    }
    std::vector<uint8_t> message;
    TBudgetHold messageHold(&FDataServer.MessageBudget());
    while (FSocket->Connected()) {
        // A time-out and a failure end the connection alike, and without a reply, since no whole
        // request was read that could be answered.
        if (ReceiveRequest(message, messageHold) != TReceiveResult::Complete) {
            CloseConnection();
            break;
        }
        try {
            ProcessReceive(message);
        } catch (const std::exception& e) {
            // Admission is asked once for the two records, so that they are written together or
            // not at all. Two calls to Log would ask twice and could let only one through.
            if (LogAdmitted(lcError)) {
                WriteLog(lcError, leNone, std::string("Engine error [") + e.what() + "]", {}, -1);
                WriteLog(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]",
                         {}, -1);
            }
            CloseConnection();
        }
        // ServeRequest already does this before its reply. The repeat covers a request that threw
        // after changing FLoggedIn, and costs nothing when the listener is up to date.
        ListLogin();
        // Buffers go back to their everyday size after a large request, and
        // what they held goes back to the budget.
        if (message.capacity() > kWireChunkSize) std::vector<uint8_t>().swap(message);
        // The hold is released even when the buffer was small enough to keep. Without this, an
        // idle connection would go on occupying the shared budget until its next large message.
        messageHold.Release();
        std::vector<uint8_t>().swap(FRequest->Inflated);
        FRequest->InflatedHold.Release();
        if (FReply.capacity() > kWireChunkSize) std::vector<uint8_t>().swap(FReply);
    }
    try {
        Reset();
    } catch (const std::exception& e) {
        Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
    }
}

TReceiveResult TBaseThread::ReceiveRequest(std::vector<uint8_t>& Message, TBudgetHold& Hold) {
    using Clock = std::chrono::steady_clock;
    // After a login each message gets the full time-out afresh; before it, all messages share one
    // bound that keeps running down.
    if (FLoggedIn) {
        const int32_t timeout = FDataServer.TimeoutMs();
        return ReceiveMessageWithin(*FSocket, FFramer, timeout, timeout, kWireDefaultLimit, Message, &Hold);
    }
    // A stranger: the first byte within the bound, then everything up to
    // the login within the bound from that byte.
    const auto bound = std::chrono::milliseconds(FDataServer.StrangerBoundMs());
    // Until a first byte has come there is no start time, so the whole bound is left. With a bound
    // of 10 seconds and a first byte 3 seconds ago, 7 seconds remain, however many messages came
    // in between.
    auto left = FStrangerSince ? *FStrangerSince + bound - Clock::now() : Clock::duration(bound);
    // Reads left by reference, so the calls after the recalculation below see the new value. The
    // cast drops fractions: less than one millisecond left gives 0 and counts as timed out, and a
    // negative rest is raised to 0.
    const auto leftMs = [&] {
        return static_cast<int32_t>(
            std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0));
    };
    try {
        if (leftMs() == 0 || !FSocket->WaitForData(leftMs()))
            return FSocket->Connected() ? TReceiveResult::TimedOut : TReceiveResult::Failed;
    } catch (const std::exception&) {
        return TReceiveResult::Failed;
    }
    // Set once and kept for later messages, so a client cannot gain time by sending many small
    // requests. ListLogin clears it when the login state changes.
    if (!FStrangerSince) FStrangerSince = Clock::now();
    left = *FStrangerSince + bound - Clock::now();
    if (leftMs() == 0) return TReceiveResult::TimedOut;
    return ReceiveMessageWithin(*FSocket, FFramer, 0, leftMs(), kWireLimitBeforeLogin, Message, &Hold);
}

void TBaseThread::Initialize() {
    FInitializingConnection = true;
    FSessionHandle = 0;
    FCloseAfterSend = false;
    FClientAddress = FSocket->RemoteAddress();
    FClientUniqueID.clear();
    FClientProcess.clear();
    FClientThread = 0;
    FClientEncrypted = false;
    FClientCompression = 0;
    // This connection's own cipher context, so that no two share a chain.
    int32_t size = 0;
    const std::array<uint8_t, 16> key = FDataServer.EncryptionDigest().Bytes();
    FDataServer.Engine().Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), FCipher, size);
}

void TBaseThread::Reset() {
    FCipher.reset();
    FReply.clear();
    FInitializingConnection = false;
    FCloseAfterSend = false;
}

// The fallback for a derived class that does not dispatch. Callback is of no use here, as no
// session is touched.
void TBaseThread::HandleReceive(uint16_t RequestCode, bool /*Callback*/) {
    if (RequestCode == REQUEST_PING) {
        FNoReply = true;
        return;
    }
    SendInvalidRequest();
}

void TBaseThread::HandleConnect() {
    SendInvalidRequest();
}

void TBaseThread::HandleReconnect() {
    SendInvalidRequest();
}

void TBaseThread::HandleLogout() {
    SendInvalidRequest();
}

bool TBaseThread::HandleConnectionRequest(uint16_t RequestCode) {
    // ServeRequest counts a request before dispatching it, so the first one sees 1. A ping counts
    // too: a connect sent after a ping sees 2 and is refused.
    const bool first = FRequestCount == 1;
    switch (RequestCode) {
    case REQUEST_CONNECTPARAMS:
        if (first)
            HandleConnect();
        else
            SendInvalidRequest();
        return true;
    case REQUEST_PING:
        FNoReply = true;
        return true;
    case REQUEST_RECONNECT:
        if (first)
            HandleReconnect();
        else
            SendInvalidRequest();
        return true;
    case REQUEST_LOGOUT:
        HandleLogout();
        return true;
    default:
        return false;
    }
}

void TBaseThread::ServeSessionRequest(TBaseSession* Session, uint16_t RequestCode, bool Callback,
                                      const std::function<void()>& Login,
                                      const std::function<bool()>& Serve) {
    // A missing session is refused before anything is read from it, and there is nothing to
    // release.
    if (Session == nullptr) {
        SendInvalidRequest();
        return;
    }
    FUserName = Session->FUserName;
    try {
        // Before a login, any code but the login is refused without calling Serve, because the
        // test of LoggedIn stops the expression first. Serve returning false ends in the same
        // refusal.
        if (RequestCode == REQUEST_LOGIN) {
            // Once logged in, a session keeps its user.
            if (Session->LoggedIn())
                SendInvalidRequest();
            else
                Login();
        } else if (!Session->LoggedIn() || !Serve()) {
            SendInvalidRequest();
        }
    } catch (...) {
        // The session must be let go on the failing path too, or it would stay held after this
        // request. A nested request leaves it alone, since the outer request still works on it and
        // releases it itself.
        if (!Callback) FDataServer.ReleaseSession(*Session);
        throw;
    }
    if (!Callback) FDataServer.ReleaseSession(*Session);
}

void TBaseThread::UnpackConnectRequest() {
    const TConnectRequest q = TConnectRequest::Unpack(Request());
    FClientVersion = q.Version;
    FClientEncrypted = q.Encrypted;
    FClientProcess = q.Process;
    FClientThread = q.Thread;
    FClientUniqueID.clear();
}

// The ID sent by the client goes only to the caller; FClientUniqueID keeps its value, so the
// caller can check the claim before adopting it.
int32_t TBaseThread::UnpackReconnectRequest(std::string& UniqueID) {
    TReconnectRequest q = TReconnectRequest::Unpack(Request());
    FClientVersion = q.Version;
    FClientEncrypted = q.Encrypted;
    FClientProcess = std::move(q.Process);
    FClientThread = q.Thread;
    UniqueID = std::move(q.UniqueID);
    return q.Session;
}

// The reply carries FClientUniqueID and is packed for FClientVersion, so both must be set before
// this call.
void TBaseThread::PackConnectReply(int32_t Handle) {
    TWireItemWriter reply = BeginPack();
    TConnectReply{Handle, kWireEngineVersion, kBuildNumber, kEditionTag, FClientUniqueID}.Pack(
        reply, FClientVersion);
}

void TBaseThread::Refuse(uint16_t ResultCode, TLogEventType EventType, const std::string& Text,
                         const std::string& UserName, int32_t SessionHandle) {
    Log(lcWarning, EventType, Text, UserName, SessionHandle);
    SendResult(ResultCode);
}

void TBaseThread::RefuseLogin(uint16_t ResultCode, TLogEventType EventType, const std::string& Text,
                              const std::string& UserName, int32_t SessionHandle) {
    // Only stores the pause. ServeRequest waits it out after the handler has returned, and clears
    // it at the start of the next request.
    FReplyPause = FDataServer.LoginGuard().CountFailure(UserName, FClientAddress);
    // The counter is raised before the test: the third failure makes it 3, which meets
    // kMaxFailedLogins. The flag takes effect after the reply, so the client still learns why it
    // was refused.
    if (++FFailedLogins >= kMaxFailedLogins) FCloseAfterSend = true;
    Refuse(ResultCode, EventType, Text, UserName, SessionHandle);
}

void TBaseThread::UnpackRequest(std::vector<uint8_t>& Message, TUnpackedMessage& Request) {
    // The first request comes in plain, since only it tells whether the client enciphers.
    // FRequestCount is raised later, in ServeRequest, so a value of 1 here means that the second
    // message is being unpacked.
    const bool enciphered = !FInitializingConnection && FClientEncrypted;
    try {
        FFramer.BeginUnpack(Message, enciphered ? FCipher.get() : nullptr,
                            FLoggedIn ? kWireDefaultLimit : kWireLimitBeforeLogin, Request,
                            &FDataServer.MessageBudget());
    } catch (const EVELQOREngineError& e) {
        // The first enciphered message after the connect that does not
        // decipher was enciphered with another key: the log says that, not
        // that some data would not uncompress.
        if (enciphered && !FLoggedIn && FRequestCount == 1 && e.ErrorCode == VELQOR_UNCOMPRESS)
            throw std::runtime_error("the client's encryption key does not match the server's "
                                     "ServerEncryptionPassword");
        throw;
    }
}

void TBaseThread::ProcessReceive(std::vector<uint8_t>& Message) {
    UnpackRequest(Message, *FRequest);
    ServeRequest(false);
    // Cleared only after the reply has gone. Earlier, the answer to the connect would already be
    // enciphered, as UnpackConnectRequest has set FClientEncrypted by then.
    FInitializingConnection = false;
}

void TBaseThread::ServeRequest(bool Nested) {
    FReader = std::make_unique<TWireItemReader>(FRequest->Body);
    FClientCompression = FRequest->SenderLevel;
    FRequestCode = FRequest->Header.Code;
    // Nested requests are counted as well, but a callback answer is not, because AskCallback takes
    // it without coming through here.
    ++FRequestCount;
    FNoReply = false;
    FReplyPause = std::chrono::milliseconds(0);
    FReply.clear();
    // Deeper nesting would let a client pile up waits on this thread's stack.
    if (Nested && FWaitingCallbacks > kMaxNestingDepth)
        SendInvalidRequest();
    else
        HandleReceive(FRequestCode, Nested);
    // Before the answer goes: a client that has it may be followed at once
    // by strangers from its address, who must not count it as one of them.
    ListLogin();
    if (FSocket->Connected() && !FNoReply) {
        // A handler that returned without starting a reply leaves FReply empty, shorter than a
        // header. It is turned into a refusal so that the client gets an answer to its request.
        if (FReply.size() < kWireHeaderSize) SendInvalidRequest();
        // A refusal's pause comes after the handler let its session go, so
        // that it holds nothing but this connection; closing it ends the pause.
        if (FReplyPause.count() > 0) FSocket->WaitForClose(static_cast<int32_t>(FReplyPause.count()));
        // The reply is sent before FCloseAfterSend is looked at, so a closing connection still
        // delivers its last answer.
        if (!SendReply() || FCloseAfterSend) CloseConnection();
    } else if (FCloseAfterSend) {
        CloseConnection();
    }
}

void TBaseThread::ListLogin() {
    // Makes repeated calls harmless: the listener hears only of changes.
    if (FLoggedIn == FListedLoggedIn) return;
    FDataServer.SetConnectionLoggedIn(*FSocket, FLoggedIn);
    FListedLoggedIn = FLoggedIn;
    // After a logout the connection is a stranger's again, and its bound starts anew with the next
    // byte.
    FStrangerSince.reset();
}

void TBaseThread::ServeNestedRequest(std::unique_ptr<TUnpackedMessage> Request) {
    // Moving the pointer leaves the request itself at its address, so the reader made over its
    // Body stays usable while it is set aside.
    TKeptRequest kept{std::move(FRequest), std::move(FReader), std::move(FReply), FResultCode,
                      FRequestCode,        FNoReply,           FClientCompression};
    FRequest = std::move(Request);
    FReply = {};
    // A destructor does the restoring, so it also happens when the nested request throws. FNoReply
    // shows the need: a nested ping sets it to true, and left so, the outer request would end
    // without its reply.
    struct TPutBack {
        TBaseThread& Thread;
        TKeptRequest& Kept;
        ~TPutBack() {
            Thread.FRequest = std::move(Kept.Request);
            Thread.FReader = std::move(Kept.Reader);
            Thread.FReply = std::move(Kept.Reply);
            Thread.FResultCode = Kept.ResultCode;
            Thread.FRequestCode = Kept.RequestCode;
            Thread.FNoReply = Kept.NoReply;
            Thread.FClientCompression = Kept.ClientCompression;
        }
    } putBack{*this, kept};
    ServeRequest(true);
}

TCallbackAnswer TBaseThread::AskCallback(const TServerCallback& Callback) {
    return AskCallback(Callback.Type,
                       [&](TWireItemWriter& W) { PackServerCallbackItems(W, Callback, FClientVersion); });
}

TCallbackAnswer TBaseThread::AskCallback(uint16_t Type, const std::function<void(TWireItemWriter&)>& Items) {
    const TCallbackAnswer fallback = DefaultCallbackAnswer(Type);
    if (!SendCallback(Type, Items)) {
        CloseConnection();
        return fallback;
    }
    // Counted once the callback is out, and taken back by TDone on every way out. Requests nested
    // in the fourth waiting callback are still served, as 4 is not above kMaxNestingDepth; in the
    // fifth they are refused.
    ++FWaitingCallbacks;
    struct TDone {
        int32_t& Count;
        ~TDone() { --Count; }
    } done{FWaitingCallbacks};
    // A buffer and a hold of its own, so that messages arriving during the wait do not overwrite
    // the one the outer request was read from.
    std::vector<uint8_t> message;
    TBudgetHold hold(&FDataServer.MessageBudget());
    try {
        while (FSocket->Connected()) {
            // A client that never answers leaves the connection as it was;
            // one that stops mid-message leaves the stream unreadable.
            const int32_t timeout = FDataServer.TimeoutMs();
            // The wait starts afresh on each pass, so every request the client sends in between
            // gives it a full time-out again to answer.
            if (!FSocket->WaitForData(timeout)) return fallback;
            const TReceiveResult received =
                ReceiveMessageWithin(*FSocket, FFramer, timeout, timeout, kWireDefaultLimit, message, &hold);
            if (received != TReceiveResult::Complete) {
                CloseConnection();
                return fallback;
            }
            auto request = std::make_unique<TUnpackedMessage>();
            UnpackRequest(message, *request);
            // The answer is told from other requests by its code and is read here, not dispatched;
            // FRequest and FReply of the waiting handler stay untouched.
            if (request->Header.Code == REQUEST_CALLBACKRESPONSE) {
                TWireItemReader answer(request->Body);
                return UnpackCallbackAnswer(answer, Type);
            }
            ServeNestedRequest(std::move(request));
        }
    } catch (const std::exception& e) {
        // A message that cannot be read leaves the stream in an unknown state.
        Log(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]");
        CloseConnection();
    }
    return fallback;
}

TFrameSettings TBaseThread::ReplySettings() const {
    TFrameSettings settings;
    settings.Side = TWireSide::Server;
    // Replies use the level the current request came with. ServeNestedRequest puts the outer
    // request's level back, so its reply does not take over that of a nested one.
    settings.Level = FClientCompression;
    settings.PeerVersion = FClientVersion;
    settings.Cipher = !FInitializingConnection && FClientEncrypted ? FCipher.get() : nullptr;
    return settings;
}

bool TBaseThread::SendReply() {
    FFramer.EndPack(FReply, FResultCode, ReplySettings());
    return SendMessage(*FSocket, FReply);
}

bool TBaseThread::SendCallback(const TServerCallback& Callback) {
    return SendCallback(Callback.Type,
                        [&](TWireItemWriter& W) { PackServerCallbackItems(W, Callback, FClientVersion); });
}

bool TBaseThread::SendCallback(uint16_t Type, const std::function<void(TWireItemWriter&)>& Items) {
    if (!FSocket->Connected()) return false;
    // Packed in a separate buffer and sent at once, so a handler may send callbacks while its own
    // reply in FReply is half built. FResultCode is left alone for the same reason.
    std::vector<uint8_t> message;
    TWireFramer::BeginPack(message);
    TWireItemWriter writer(message);
    // The type goes ahead of the items. Items may be empty, and the message then carries the type
    // alone.
    writer.PackWord(Type);
    if (Items) Items(writer);
    FFramer.EndPack(message, VELQOR_REMOTECALLBACK, ReplySettings());
    return SendMessage(*FSocket, message);
}

TWireItemWriter TBaseThread::BeginPack(uint16_t ResultCode) {
    // Kept until SendReply, which hands it to the framer. A later BeginPack in the same request
    // replaces it.
    FResultCode = ResultCode;
    TWireFramer::BeginPack(FReply);
    return TWireItemWriter(FReply);
}

void TBaseThread::SendResult(uint16_t ResultCode) {
    BeginPack(ResultCode);
}

void TBaseThread::SendInvalidRequest() {
    TWireItemWriter writer = BeginPack(VELQOR_REMOTEINVREQUEST);
    PackErrorBody(writer, TErrorContext{}, FClientVersion);
}

void TBaseThread::SendException(const std::exception& E, const std::string& UserName,
                                const std::string& Info) {
    // A quiet failure is left out of the log only; the client still gets its error body below.
    if (!IsQuietFailure(E)) {
        std::string text = std::string("Engine error [") + E.what() + "]";
        if (!Info.empty()) text += " Additional info [" + Info + "]";
        Log(lcError, leNone, text, UserName);
    }
    // Drops whatever the handler had packed before it failed, so that the error body does not
    // follow half a result.
    FReply.clear();
    TWireFramer::BeginPack(FReply);
    TWireItemWriter writer(FReply);
    const auto* error = dynamic_cast<const EVELQOREngineError*>(&E);
    if (error != nullptr) {
        // A copy, so that the user's name can be added without changing the exception, which is
        // const here.
        TErrorContext context = error->Context();
        context.UserName = UserName;
        PackErrorBody(writer, context, FClientVersion);
        FResultCode = error->ErrorCode;
    } else {
        FResultCode = PackException(writer, E, FClientVersion);
    }
}

} // namespace velqor
