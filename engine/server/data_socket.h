#pragma once
// The sockets of the client/server mode, over POSIX: a blocking stream
// connection with a readable-wait in milliseconds and sends and receives of
// at most 65536 bytes, and a listener on an address and port. Close may be
// called from another thread: it ends the owner's pending wait, accept,
// send or receive at once, while the descriptor itself lives until the
// object goes, so that no other thread can be left holding a reused one.
//
// A failed call records its errno through SetPendingSocketError, so that the
// engine error it raises (11280 when a connection cannot be made, 11276 when
// one fails) and the engine's LastSocketErrorNumber carry it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace velqor {

class EVELQOREngineError;
class IErrorRecorder;

class TDataSocket {
  public:
    // Takes a connected descriptor. Remote: the name of the peer that
    // engine errors carry.
    TDataSocket(int Descriptor, std::string Remote, IErrorRecorder* Recorder);
    ~TDataSocket();
    TDataSocket(const TDataSocket&) = delete;
    TDataSocket& operator=(const TDataSocket&) = delete;

    // A blocking connection to a host name or address.
    static std::unique_ptr<TDataSocket> Connect(const std::string& HostOrAddress, int32_t Port,
                                                IErrorRecorder* Recorder);

    // True when data (or the peer's end) can be read; false when the time
    // ran out or the socket was closed.
    bool WaitForData(int32_t TimeoutMs);
    // Waits up to TimeoutMs, ended early only by Close; true when closed.
    bool WaitForClose(int32_t TimeoutMs);
    // Sends at most 65536 bytes of Count; returns how many went.
    size_t SendBuf(const uint8_t* Buffer, size_t Count);
    // Receives at most 65536 bytes of Count; 0 when the peer has ended the
    // connection.
    size_t ReceiveBuf(uint8_t* Buffer, size_t Count);

    // The peer's address ("127.0.0.1").
    std::string RemoteAddress() const;
    bool Connected() const { return !FClosed.load(); }
    // Ends the connection; any thread may call it, any number of times.
    void Close();

  private:
    [[noreturn]] void Fail(int Number) const;

    int FDescriptor;
    int FWake;
    std::atomic<bool> FClosed{false};
    std::string FRemote;
    IErrorRecorder* FRecorder;
};

// "cannot listen on ADDR:PORT: " and the system's reason, for an error
// TListenSocket raised.
std::string ListenFailureText(const EVELQOREngineError& E);

class TListenSocket {
  public:
    // Listens on Address ("" or "0.0.0.0" for every one) and Port (0: a
    // free port, which Port() then gives).
    TListenSocket(const std::string& Address, int32_t Port, IErrorRecorder* Recorder);
    ~TListenSocket();
    TListenSocket(const TListenSocket&) = delete;
    TListenSocket& operator=(const TListenSocket&) = delete;

    int32_t Port() const { return FPort; }
    // The next connection, or nil when the time ran out or the listener was
    // closed.
    std::unique_ptr<TDataSocket> Accept(int32_t TimeoutMs);
    void Close();

  private:
    int FDescriptor = -1;
    int FWake = -1;
    int32_t FPort = 0;
    std::atomic<bool> FClosed{false};
    IErrorRecorder* FRecorder;
};

} // namespace velqor
