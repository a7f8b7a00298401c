/*
 * Checks that a message sent over a loopback connection arrives byte for byte or is reported as
 * failed or timed out. TransferWorld builds framed messages and reads their text back, while
 * socket pairs or a fault proxy carry them whole, cut, stalled or damaged. The last two tests
 * interrupt a blocked thread with signals from SignalRain, counted in one shared counter. There
 * the rain must end before the thread it targets is joined, and a timed wait followed by a close
 * keeps a stuck call from hanging the run.
 */
#include "engine/server/wire_transfer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "engine/server/test_sockets.h"
#include "engine/server/wire_frame.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/test_raised_code.h"

namespace velqor {
namespace {

using testing::FaultProxy;
using testing::FaultScript;
using testing::LoopbackPair;
using testing::RaisedCode;
using testing::SendRaw;

// The engine is declared before the framer because the framer is constructed from it.
struct TransferWorld {
    TDataEngine engine;
    TWireFramer framer{engine};

    // A request carrying one text item.
    std::vector<uint8_t> Message(const std::string& text, uint8_t level = 0) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter(message).PackString(text);
        framer.EndPack(message, REQUEST_OPENDATADIR, {.Level = level});
        return message;
    }

    // BeginUnpack takes the message by non-const reference, so raw bytes are compared before this
    // is called. A damaged body shows up here as a raised error, not in the receive.
    std::string Text(std::vector<uint8_t>& message) {
        TUnpackedMessage read;
        framer.BeginUnpack(message, nullptr, kWireDefaultLimit, read);
        return read.Items().UnpackString(1 << 20);
    }
};

TEST(WireTransfer, WholeMessagesCrossInChunksAndReadBack) {
    TransferWorld w;
    LoopbackPair pair;
    const std::string big(300000, 'x');
    for (const std::string& text : {std::string("Database1"), big}) {
        const std::vector<uint8_t> sent = w.Message(text);
        // Sending needs its own thread: if the large message does not fit in the socket buffers,
        // SendMessage blocks until this thread reads.
        std::thread sender([&] { EXPECT_TRUE(SendMessage(*pair.client, sent)); });
        std::vector<uint8_t> got;
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 5000, kWireDefaultLimit, got),
                  TReceiveResult::Complete);
        sender.join();
        // Both messages use the same connection, so the second matches only if the first receive
        // took exactly its own bytes.
        EXPECT_EQ(got, sent);
        EXPECT_EQ(w.Text(got), text);
    }
}

TEST(WireTransfer, AStreamCutAtAnyByteIsAFailureNeverAMessage) {
    TransferWorld w;
    const std::vector<uint8_t> whole = w.Message(std::string(100, 'k'), 6);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        LoopbackPair pair;
        ASSERT_TRUE(SendRaw(*pair.client, std::span(whole.data(), cut)));
        // Closing the client makes the short stream a Failed one. With the connection left open,
        // the same cut would end in TimedOut.
        pair.client.reset();
        std::vector<uint8_t> got;
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 5000, kWireDefaultLimit, got),
                  TReceiveResult::Failed)
            << cut;
    }
}

TEST(WireTransfer, AForeignDigestOrAnImpossibleTotalFailsBeforeAnythingIsAllocated) {
    TransferWorld w;
    const std::vector<uint8_t> good = w.Message("Database1");
    auto withTotal = [&](int32_t total) {
        std::vector<uint8_t> m = good;
        // The total lies right behind the 16 signature bytes, in little-endian order.
        PutLE(m.data() + 16, total);
        return m;
    };
    std::vector<uint8_t> foreign = good;
    foreign[3] ^= 0x40;
    // One bad signature and five bad totals: 26 is one below the smallest header, 0 and -8 lie
    // further below, and the last two exceed the limit passed to the receive.
    const std::vector<uint8_t> cases[] = {foreign,
                                          withTotal(26),
                                          withTotal(0),
                                          withTotal(-8),
                                          withTotal(kWireLimitBeforeLogin + 8),
                                          withTotal(INT32_MAX)};
    for (const auto& message : cases) {
        LoopbackPair pair;
        ASSERT_TRUE(SendRaw(*pair.client, message));
        std::vector<uint8_t> got;
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 5000, kWireLimitBeforeLogin, got),
                  TReceiveResult::Failed);
        // An announced INT32_MAX must not have led to a reserve of that size.
        EXPECT_LE(got.capacity(), size_t(kWireLimitBeforeLogin));
    }
}

TEST(WireTransfer, AReplyStallingAfterItsFirstTwentyBytesEndsInTheTimeOut) {
    TransferWorld w;
    const std::vector<uint8_t> whole = w.Message("Database1");
    // The stalls fall before the first byte, inside the signature, right after the total, and one
    // byte short of the end. The client stays open throughout, so each must be a time-out and not
    // a failure.
    for (size_t stall : {size_t{0}, size_t{10}, size_t{20}, whole.size() - 1}) {
        LoopbackPair pair;
        ASSERT_TRUE(SendRaw(*pair.client, std::span(whole.data(), stall)));
        std::vector<uint8_t> got;
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 100, kWireDefaultLimit, got),
                  TReceiveResult::TimedOut)
            << stall;
    }
}

TEST(WireTransfer, ThroughTheFaultProxyMessagesAreDelayedCutOrDamagedButNeverMisread) {
    TransferWorld w;
    const std::vector<uint8_t> message = w.Message(std::string(5000, 'q'), 6);
    const int64_t size = int64_t(message.size());
    struct Case {
        const char* what;
        FaultScript script;
        int complete; // of the three messages sent
        bool damaged;
    };
    // Offsets below size hit the first message, and size + n hits byte n of the second. Byte 19 is
    // the top byte of the total, so changing it moves the total by at least 16777216 and no
    // message can complete. Flips at size + 20 and size + 40 leave signature and total intact, so
    // all three messages arrive and the damage appears only on unpacking.
    const Case cases[] = {
        {"delayed", {.delayMs = 30}, 3, false},
        {"cut inside the first", {.cutAfterBytes = size / 2}, 0, false},
        {"cut after one message", {.cutAfterMessages = 1}, 1, false},
        {"cut after two messages", {.cutAfterMessages = 2}, 2, false},
        {"signature flipped", {.flipByteAt = 5}, 0, false},
        {"total size flipped", {.flipByteAt = 19}, 0, false},
        {"compression byte flipped", {.flipByteAt = size + 20}, 3, true},
        {"body flipped", {.flipByteAt = size + 40}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Port 0 lets the system choose a free port, which the proxy then gets as its target. The
        // client connects to the proxy, and the listener accepts the connection coming from it.
        TListenSocket listener("127.0.0.1", 0, nullptr);
        FaultProxy proxy(listener.Port(), c.script, {});
        auto client = TDataSocket::Connect("127.0.0.1", proxy.Port(), nullptr);
        auto server = listener.Accept(5000);
        ASSERT_TRUE(server);
        // The result of SendMessage is not checked, because in some cases the connection is cut
        // while the sender is still writing.
        std::thread sender([&] {
            for (int i = 0; i < 3; ++i)
                SendMessage(*client, message);
        });
        int complete = 0;
        bool damaged = false;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> got;
            if (ReceiveMessage(*server, w.framer, 2000, kWireDefaultLimit, got) != TReceiveResult::Complete)
                break;
            ++complete;
            // A complete message must give either the exact text or VELQOR_UNCOMPRESS; wrong text
            // without an error fails the test.
            const uint16_t code = RaisedCode([&] { EXPECT_EQ(w.Text(got), std::string(5000, 'q')); });
            damaged |= code != 0;
            EXPECT_TRUE(code == 0 || code == VELQOR_UNCOMPRESS);
        }
        sender.join();
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(damaged, c.damaged);
    }
}

// It runs on across both signal tests, so each takes the value before its wait and checks the
// difference.
std::atomic<int> signalsTaken{0};

// A signal handler may do very little; a lock-free atomic add is allowed. Relaxed order is enough
// because only the count matters.
void TakeSignal(int) {
    signalsTaken.fetch_add(1, std::memory_order_relaxed);
}

// While it lives, SIGUSR1 reaches the target thread every millisecond. Its
// handler does nothing and is installed without SA_RESTART, so that a call
// blocked in the thread returns EINTR. The handler stays installed: a
// signal still under way when the rain stops must not end the process.
class SignalRain {
  public:
    explicit SignalRain(std::thread& Target) {
        struct sigaction action {};
        action.sa_handler = TakeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        // The handler must be in place before the thread starts sending, since the default action
        // of SIGUSR1 ends the process.
        sigaction(SIGUSR1, &action, nullptr);
        // The handle is valid only until the target is joined, so the rain must be destroyed
        // before that join.
        const pthread_t target = Target.native_handle();
        FThread = std::thread([this, target] {
            while (!FStop) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // After the join no further signal is sent, which lets the caller join the target next.
    ~SignalRain() {
        FStop = true;
        FThread.join();
    }

  private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// Waits up to ten seconds for the flag.
template <typename Flag> bool WaitFor(const Flag& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag is read once more, so one set just as the deadline passes still counts.
    return bool(flag);
}

TEST(WireTransfer, SignalsDuringABlockedReceiveAreRetriedAndTheBytesArriveWhole) {
    TransferWorld w;
    LoopbackPair pair;

    // A receive blocked in the socket call itself.
    std::vector<uint8_t> got(16);
    // This doubles as the end flag for WaitFor: it turns nonzero when the receive returns bytes.
    std::atomic<size_t> received{0};
    std::thread receiver([&] { received = pair.server->ReceiveBuf(got.data(), got.size()); });
    {
        SignalRain rain(receiver);
        const int before = signalsTaken;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // At one signal per millisecond about 150 could arrive; asking for more than 10 leaves
        // room for a slow scheduler.
        EXPECT_GT(signalsTaken - before, 10);
        const std::vector<uint8_t> late{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_TRUE(SendRaw(*pair.client, late));
        // A receive that never ends is failed and freed by the close.
        if (!WaitFor(received)) {
            ADD_FAILURE() << "the call never ended";
            pair.server->Close();
        }
    }
    receiver.join();
    // The buffer has room for 16 bytes, but ReceiveBuf returns with the 8 that came instead of
    // waiting to fill it.
    ASSERT_EQ(received.load(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A whole message whose second half comes late: the waits and the
    // receives between are interrupted again and again.
    const std::vector<uint8_t> sent = w.Message(std::string(200000, 'r'));
    std::vector<uint8_t> message;
    std::atomic<bool> done{false};
    // A plain variable is enough, as it is read only after the thread has been joined.
    TReceiveResult result = TReceiveResult::Failed;
    std::thread messageReceiver([&] {
        result = ReceiveMessage(*pair.server, w.framer, 10000, kWireDefaultLimit, message);
        done = true;
    });
    {
        SignalRain rain(messageReceiver);
        const int before = signalsTaken;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // About 100000 bytes cover the first 64 KiB chunk and part of the second, so the receiver
        // stops in the middle of a chunk until the rest is sent.
        EXPECT_TRUE(SendRaw(*pair.client, std::span(sent).first(sent.size() / 2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(SendRaw(*pair.client, std::span(sent).subspan(sent.size() / 2)));
        if (!WaitFor(done)) {
            ADD_FAILURE() << "the call never ended";
            pair.server->Close();
        }
        EXPECT_GT(signalsTaken - before, 20);
    }
    messageReceiver.join();
    EXPECT_EQ(result, TReceiveResult::Complete);
    EXPECT_EQ(message, sent);
}

TEST(WireTransfer, SignalsDuringASendBlockedOnAFullSocketAreRetriedAndNoByteIsLost) {
    TransferWorld w;
    LoopbackPair pair;
    // Far more than the socket buffers hold, so that the send blocks until
    // the peer starts to read.
    const std::vector<uint8_t> sent = w.Message(std::string(32 << 20, 's'));
    std::atomic<bool> done{false};
    bool sentWhole = false;
    std::thread sender([&] {
        sentWhole = SendMessage(*pair.client, sent);
        done = true;
    });
    std::vector<uint8_t> got;
    {
        SignalRain rain(sender);
        const int before = signalsTaken;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Still unfinished after 200 ms, the send is waiting for the peer to read; the receive
        // below is what lets it go on.
        EXPECT_FALSE(done);
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 10000, kWireDefaultLimit, got),
                  TReceiveResult::Complete);
        if (!WaitFor(done)) {
            ADD_FAILURE() << "the call never ended";
            // Closing the sending side frees a stuck SendMessage, so that the join below can
            // return.
            pair.client->Close();
        }
        EXPECT_GT(signalsTaken - before, 20);
    }
    sender.join();
    EXPECT_TRUE(sentWhole);
    EXPECT_TRUE(got == sent);
}

} // namespace
} // namespace velqor
