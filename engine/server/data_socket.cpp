// Sockets over POSIX.

#include "engine/server/data_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/support/engine_error.h"

namespace velqor {

namespace {

constexpr size_t kMaxTransfer = 65536;

[[noreturn]] void RaiseSocketError(uint16_t Code, int Number, const std::string& Remote,
                                   IErrorRecorder* Recorder) {
    SetPendingSocketError(Number);
    TErrorContext context;
    context.RemoteName = Remote;
    RaiseEngineError(Code, context, Recorder);
}

// A listener that cannot be set up: 11280 for the address, with the
// system's reason in the message.
[[noreturn]] void RaiseListenError(int Number, const std::string& Reason, const std::string& Where,
                                   IErrorRecorder* Recorder) {
    SetPendingSocketError(Number);
    TErrorContext context;
    context.RemoteName = Where;
    context.Message = Reason;
    RaiseEngineError(VELQOR_REMOTECONNECT, context, Recorder);
}

// Nothing in these classes reads the event back, so a single write leaves it readable for good:
// each later wait ends at once, not just the one pending when Close was called.
int NewWakeEvent(uint16_t Code, const std::string& Remote, IErrorRecorder* Recorder) {
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) RaiseSocketError(Code, errno, Remote, Recorder);
    return wake;
}

// Waits until Descriptor has Events or Wake is signalled; the wait goes on
// after a signal interrupts it. 1: ready, 0: the time ran out, -1: woken.
int WaitFor(int Descriptor, short Events, int Wake, int32_t TimeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so interruptions cannot lengthen the wait. A negative timeout
    // counts as 0, which still polls one time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    for (;;) {
        // poll skips an entry whose descriptor is negative. WaitForClose relies on this when it
        // passes -1 to watch the wake event alone.
        pollfd fds[2] = {{Descriptor, Events, 0}, {Wake, POLLIN, 0}};
        // The cast cuts off part milliseconds: with 0.4 ms left, poll gets 0 and returns at once,
        // and the loop turns until the deadline has really passed. The wait therefore never
        // reports a timeout early.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int n = poll(fds, 2, static_cast<int>(std::max<int64_t>(left, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // The wake event is looked at before the descriptor, so a close wins over data that
        // arrived at the same moment.
        if (fds[1].revents != 0) return -1;
        // poll also reports errors and hang-ups that Events did not ask for. They count as ready,
        // and the next send or receive then finds the actual error.
        if (n > 0) return 1;
        if (Clock::now() >= deadline) return 0;
    }
}

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

// Without this option small messages may be held back while earlier ones await acknowledgement.
// The result is not checked, because a connection lacking it is slower but still works.
void SetNoDelay(int Descriptor) {
    const int on = 1;
    setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

// The descriptor belongs to the object from the first moment. When the wake event cannot be made
// it has to be closed here, since no destructor runs after a constructor that throws; errno is
// saved first because close may change it.
TDataSocket::TDataSocket(int Descriptor, std::string Remote, IErrorRecorder* Recorder)
    : FDescriptor(Descriptor), FWake(-1), FRemote(std::move(Remote)), FRecorder(Recorder) {
    FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) {
        const int number = errno;
        close(FDescriptor);
        RaiseSocketError(VELQOR_REMOTECONNECT, number, FRemote, FRecorder);
    }
    SetNoDelay(FDescriptor);
}

TDataSocket::~TDataSocket() {
    close(FDescriptor);
    close(FWake);
}

// The addresses are tried in the order the lookup gives them, and the first that connects wins.
// When none does, the error raised carries the errno of the last one tried.
std::unique_ptr<TDataSocket> TDataSocket::Connect(const std::string& HostOrAddress, int32_t Port,
                                                  IErrorRecorder* Recorder) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    const int lookup = getaddrinfo(HostOrAddress.c_str(), service.c_str(), &hints, &found);
    // A name that does not resolve has no errno of its own.
    if (lookup != 0)
        RaiseSocketError(VELQOR_REMOTECONNECT, lookup == EAI_SYSTEM ? errno : EHOSTUNREACH, HostOrAddress,
                         Recorder);
    int number = ECONNREFUSED;
    int descriptor = -1;
    for (addrinfo* a = found; a != nullptr && descriptor < 0; a = a->ai_next) {
        // A socket that cannot be made, for instance for an address family the system lacks, costs
        // only this address; the loop goes on to the next.
        const int d = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (d < 0) {
            number = errno;
            continue;
        }
        int rc = connect(d, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINTR) {
            // The connection goes on in the background: wait for its outcome.
            pollfd fd{d, POLLOUT, 0};
            while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
            }
            // A socket turns writable when its connection is made and also when it has failed, so
            // only SO_ERROR tells which. It is put into errno for the common failure branch below
            // to read.
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(d, SOL_SOCKET, SO_ERROR, &error, &size);
            rc = error == 0 ? 0 : -1;
            errno = error;
        }
        if (rc == 0) {
            descriptor = d;
        } else {
            number = errno;
            close(d);
        }
    }
    freeaddrinfo(found);
    if (descriptor < 0) RaiseSocketError(VELQOR_REMOTECONNECT, number, HostOrAddress, Recorder);
    return std::make_unique<TDataSocket>(descriptor, HostOrAddress, Recorder);
}

// Raising does not close the socket: Connected() stays true until someone calls Close.
void TDataSocket::Fail(int Number) const {
    RaiseSocketError(VELQOR_REMOTECOMMLOST, Number, FRemote, FRecorder);
}

bool TDataSocket::WaitForData(int32_t TimeoutMs) {
    if (FClosed) return false;
    return WaitFor(FDescriptor, POLLIN, FWake, TimeoutMs) == 1 && !FClosed;
}

bool TDataSocket::WaitForClose(int32_t TimeoutMs) {
    // Only the wake event is watched: what the peer sends or shuts cannot end the wait.
    return FClosed || WaitFor(-1, 0, FWake, TimeoutMs) == -1 || FClosed;
}

// A short count is normal, and the caller has to send the rest itself: 200000 bytes need at least
// four calls. With MSG_NOSIGNAL a vanished peer gives EPIPE here instead of a SIGPIPE that could
// end the process.
size_t TDataSocket::SendBuf(const uint8_t* Buffer, size_t Count) {
    const size_t size = std::min(Count, kMaxTransfer);
    for (;;) {
        if (FClosed) Fail(ENOTCONN);
        const ssize_t sent = send(FDescriptor, Buffer, size, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<size_t>(sent);
        if (errno != EINTR) Fail(errno);
    }
}

// A Count of 0 also returns 0, so it cannot be told from the peer's end. The same 0 can come when
// Close shuts the connection under a blocked receive, whereas a call begun after Close raises
// ENOTCONN.
size_t TDataSocket::ReceiveBuf(uint8_t* Buffer, size_t Count) {
    const size_t size = std::min(Count, kMaxTransfer);
    for (;;) {
        if (FClosed) Fail(ENOTCONN);
        const ssize_t read = recv(FDescriptor, Buffer, size, 0);
        if (read >= 0) return static_cast<size_t>(read);
        if (errno != EINTR) Fail(errno);
    }
}

std::string TDataSocket::RemoteAddress() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(FDescriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    return AddressText(address);
}

// The flag is set before the wake-up, so that a woken waiter finds it set. The event reaches only
// the waits in poll; a thread blocked inside send or recv is freed by the shutdown.
void TDataSocket::Close() {
    if (FClosed.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FWake, &one, sizeof one);
    shutdown(FDescriptor, SHUT_RDWR);
}

TListenSocket::TListenSocket(const std::string& Address, int32_t Port, IErrorRecorder* Recorder)
    : FRecorder(Recorder) {
    const std::string host = Address.empty() ? std::string("0.0.0.0") : Address;
    const std::string where = host + ":" + std::to_string(Port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    // The range is checked on the full number, because the 16-bit cast above would turn 65536 into
    // 0, which means a free port. The raise comes before the address is used.
    if (Port < 0 || Port > 65535) RaiseListenError(EINVAL, "not a port", where, Recorder);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        // Digits and dots alone are a mistyped address, not a name to look up.
        if (host.find_first_not_of("0123456789.") == std::string::npos)
            RaiseListenError(EINVAL, "not an IPv4 address", where, Recorder);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int failure = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (failure != 0)
            RaiseListenError(EINVAL, failure == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failure),
                             where, Recorder);
        address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    FDescriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FDescriptor < 0) RaiseListenError(errno, std::strerror(errno), where, Recorder);
    const int on = 1;
    // This lets a restarted server take its port again while old connections still linger in
    // TIME_WAIT. On Linux it does not let two sockets listen on the same port.
    setsockopt(FDescriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(FDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(FDescriptor, SOMAXCONN) != 0) {
        const int number = errno;
        close(FDescriptor);
        RaiseListenError(number, std::strerror(number), where, Recorder);
    }
    // For port 0 the system has picked one during bind, and asking the socket is how FPort learns
    // it.
    socklen_t size = sizeof address;
    getsockname(FDescriptor, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
    try {
        FWake = NewWakeEvent(VELQOR_REMOTECONNECT, where, Recorder);
    } catch (...) {
        close(FDescriptor);
        throw;
    }
}

// Errors from RaiseListenError bring their reason as a message; one raised for the wake event has
// only its errno, which is turned into text here.
std::string ListenFailureText(const EVELQOREngineError& E) {
    const std::string reason = !E.ErrorMessage.empty() ? E.ErrorMessage : std::strerror(E.SocketErrorCode);
    return "cannot listen on " + E.ErrorRemoteName + ": " + reason;
}

TListenSocket::~TListenSocket() {
    close(FDescriptor);
    close(FWake);
}

// Each retry after a lost connection or a signal starts the full TimeoutMs again, so a call can
// last longer than that. The new socket carries the peer's address as its remote name.
std::unique_ptr<TDataSocket> TListenSocket::Accept(int32_t TimeoutMs) {
    for (;;) {
        if (FClosed || WaitFor(FDescriptor, POLLIN, FWake, TimeoutMs) != 1 || FClosed) return nullptr;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        const int d = accept4(FDescriptor, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
        if (d >= 0) return std::make_unique<TDataSocket>(d, AddressText(address), FRecorder);
        // A connection that went before it was taken, or a signal: wait again.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
            RaiseSocketError(VELQOR_REMOTECONNECT, errno, std::to_string(FPort), FRecorder);
    }
}

// Only the waiter is woken. The descriptor stays open and the port stays taken until the listener
// is destroyed.
void TListenSocket::Close() {
    if (FClosed.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FWake, &one, sizeof one);
}

} // namespace velqor
