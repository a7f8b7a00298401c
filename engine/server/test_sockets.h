#pragma once
// Test helpers for the socket layer: a loopback pair, a raw peer that sends
// hand-built bytes, and a fault proxy on 127.0.0.1 that forwards one
// connection while, by script, it delays, cuts after the k-th byte or
// message, or flips a byte.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "engine/server/data_socket.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

// Two connected ends over 127.0.0.1.
struct LoopbackPair {
    explicit LoopbackPair(IErrorRecorder* recorder = nullptr) : listener("127.0.0.1", 0, recorder) {
        client = TDataSocket::Connect("127.0.0.1", listener.Port(), recorder);
        server = listener.Accept(5000);
    }
    TListenSocket listener;
    std::unique_ptr<TDataSocket> client;
    std::unique_ptr<TDataSocket> server;
};

// Sends every byte, as a raw peer does; false when the connection failed.
inline bool SendRaw(TDataSocket& socket, std::span<const uint8_t> bytes) {
    try {
        size_t done = 0;
        while (done < bytes.size())
            done += socket.SendBuf(bytes.data() + done, bytes.size() - done);
        return true;
    } catch (...) {
        return false;
    }
}

// What the proxy does to the bytes of one direction. -1: never.
struct FaultScript {
    int delayMs = 0;            // before each chunk it forwards
    int64_t cutAfterBytes = -1; // the connection ends once so many went
    int cutAfterMessages = -1;  // ... once so many whole messages went
    int64_t flipByteAt = -1;    // this byte goes inverted
};

// Forwards the first connection made to Port() to the target port under the
// scripts; the connections that follow (a client reconnecting) are forwarded
// untouched.
class FaultProxy {
  public:
    FaultProxy(int32_t targetPort, FaultScript toServer, FaultScript toClient)
        : FListener("127.0.0.1", 0, nullptr), FTargetPort(targetPort) {
        FScripts[0] = toServer;
        FScripts[1] = toClient;
        FThread = std::thread([this] { Run(); });
    }
    ~FaultProxy() {
        FStop = true;
        FListener.Close();
        FThread.join();
    }
    int32_t Port() const { return FListener.Port(); }

  private:
    struct Direction {
        FaultScript script;
        int64_t sent = 0;
        int messages = 0;
        // Where the current message started and its total size, once known.
        int64_t messageStart = 0;
        uint8_t header[20] = {};
    };

    void Run() {
        Forward(FScripts[0], FScripts[1]);
        while (!FStop)
            Forward(FaultScript{}, FaultScript{});
    }

    // Forwards one connection until either end goes or a script cuts it.
    void Forward(const FaultScript& toServer, const FaultScript& toClient) {
        std::unique_ptr<TDataSocket> client = FListener.Accept(10000);
        if (!client) return;
        std::unique_ptr<TDataSocket> server;
        try {
            server = TDataSocket::Connect("127.0.0.1", FTargetPort, nullptr);
        } catch (...) {
            return;
        }
        Direction ways[2] = {{toServer}, {toClient}};
        TDataSocket* from[2] = {client.get(), server.get()};
        TDataSocket* to[2] = {server.get(), client.get()};
        std::vector<uint8_t> chunk(65536);
        if (Cut(ways[0]) || Cut(ways[1])) return;
        try {
            // Waits for the client only while nothing moves: a message cut
            // goes byte by byte, and a wait per byte would crawl.
            bool idle = true;
            while (!FStop) {
                const bool wait = idle;
                idle = true;
                for (int d = 0; d < 2; ++d) {
                    if (!from[d]->WaitForData(d == 0 && wait ? 5 : 0)) continue;
                    idle = false;
                    size_t n = from[d]->ReceiveBuf(chunk.data(), Allowed(ways[d], chunk.size()));
                    if (n == 0) return; // one end went: so does the other
                    if (ways[d].script.delayMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(ways[d].script.delayMs));
                    for (size_t i = 0; i < n; ++i)
                        Track(ways[d], chunk[i], ways[d].sent + int64_t(i));
                    if (!SendRaw(*to[d], std::span(chunk.data(), n))) return;
                    ways[d].sent += int64_t(n);
                    if (Cut(ways[d])) return;
                }
                if (idle) std::this_thread::yield();
            }
        } catch (...) {
        }
    }

    // How much may be taken at once so that no cut is passed over.
    static size_t Allowed(const Direction& way, size_t size) {
        if (way.script.cutAfterBytes >= 0)
            size = std::min<size_t>(size, size_t(way.script.cutAfterBytes - way.sent));
        if (way.script.cutAfterMessages >= 0) size = 1; // byte by byte, to see each message end
        return std::max<size_t>(size, 1);
    }

    static void Track(Direction& way, uint8_t& byte, int64_t at) {
        if (at == way.script.flipByteAt) byte = static_cast<uint8_t>(~byte);
        const int64_t inMessage = at - way.messageStart;
        if (inMessage < 20) way.header[inMessage] = byte;
        if (inMessage >= 20 && inMessage + 1 == GetLE<int32_t>(way.header + 16)) {
            ++way.messages;
            way.messageStart = at + 1;
        }
    }

    static bool Cut(const Direction& way) {
        return (way.script.cutAfterBytes >= 0 && way.sent >= way.script.cutAfterBytes) ||
               (way.script.cutAfterMessages >= 0 && way.messages >= way.script.cutAfterMessages);
    }

    TListenSocket FListener;
    int32_t FTargetPort;
    FaultScript FScripts[2];
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace velqor::testing
