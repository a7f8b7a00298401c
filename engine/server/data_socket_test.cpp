/*
 * Runs the sockets against real loopback connections, taking most of them from LoopbackPair, which
 * holds a listener and both ends of one connection. The tests cover the transfer of bytes, closing
 * from a second thread, and the error codes with the errno left in the engine. Blocked calls get a
 * ten second limit while the closing thread acts after 50 ms, so a quick return can only come from
 * the close. Tests of errors pass a TDataEngine as recorder and read the numbers back from it.
 */
#include "engine/server/data_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "engine/server/test_sockets.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_raised_code.h"

namespace velqor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::LoopbackPair;
using testing::RaisedCode;

TEST(DataSocket, ALoopbackPairCarriesBytesBothWaysAndKnowsItsPeer) {
    LoopbackPair pair;
    ASSERT_NE(pair.listener.Port(), 0);
    ASSERT_TRUE(pair.server);
    EXPECT_EQ(pair.server->RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(pair.client->RemoteAddress(), "127.0.0.1");

    EXPECT_FALSE(pair.server->WaitForData(20));
    // More than three times the transfer limit, so several receives are needed. As 31 is odd, the
    // pattern repeats only after 256 bytes, and a lost or shifted piece shows in the comparison.
    std::vector<uint8_t> sent(200000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 31);
    // Sending has its own thread because the connection's buffers may not take all the bytes
    // before the other side reads.
    std::thread sender([&] { EXPECT_TRUE(testing::SendRaw(*pair.client, sent)); });
    std::vector<uint8_t> got;
    // Larger than 65536 on purpose: the check on n would prove nothing if the buffer itself were
    // the limit.
    uint8_t buffer[100000];
    while (got.size() < sent.size() && pair.server->WaitForData(5000)) {
        const size_t n = pair.server->ReceiveBuf(buffer, sizeof buffer);
        ASSERT_LE(n, 65536u);
        ASSERT_GT(n, 0u);
        got.insert(got.end(), buffer, buffer + n);
    }
    sender.join();
    EXPECT_EQ(got, sent);

    pair.client->Close();
    ASSERT_TRUE(pair.server->WaitForData(1000));
    EXPECT_EQ(pair.server->ReceiveBuf(buffer, 10), 0u); // the peer's end
}

TEST(DataSocket, ACloseFromAnotherThreadEndsABlockedWaitAtOnce) {
    // The first round closes the accepted end and the second the connecting end, as the two are
    // made in different ways.
    for (int round = 0; round < 2; ++round) {
        LoopbackPair pair;
        TDataSocket& waiting = round == 0 ? *pair.server : *pair.client;
        Clock::time_point closedAt;
        std::thread closer([&] {
            std::this_thread::sleep_for(50ms);
            closedAt = Clock::now();
            waiting.Close();
        });
        EXPECT_FALSE(waiting.WaitForData(10000));
        // Measured before the join, so that the closing thread's own end does not count as delay.
        const auto late = Clock::now() - closedAt;
        closer.join();
        EXPECT_LT(late, 100ms);
        EXPECT_FALSE(waiting.Connected());
    }
}

// A refused login's pause: neither the peer's bytes nor its shutdown may
// end it early, or a guesser would have its answer at once.
TEST(DataSocket, AWaitForCloseEndsOnlyByCloseOrTime) {
    LoopbackPair pair;
    // Unread bytes together with the peer's shutdown make the server's descriptor readable, which
    // would end a WaitForData at once.
    ASSERT_TRUE(testing::SendRaw(*pair.client, std::vector<uint8_t>(10, 1)));
    // The peer's end of the connection.
    pair.client->Close();
    auto start = Clock::now();
    EXPECT_FALSE(pair.server->WaitForClose(150));
    EXPECT_GE(Clock::now() - start, 150ms);
    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);
        pair.server->Close();
    });
    start = Clock::now();
    EXPECT_TRUE(pair.server->WaitForClose(10000));
    closer.join();
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_TRUE(pair.server->WaitForClose(10000)) << "once closed, at once";
}

TEST(DataSocket, ACloseFromAnotherThreadEndsABlockedAccept) {
    TListenSocket listener("127.0.0.1", 0, nullptr);
    Clock::time_point closedAt;
    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);
        closedAt = Clock::now();
        listener.Close();
    });
    EXPECT_EQ(listener.Accept(10000), nullptr);
    const auto late = Clock::now() - closedAt;
    closer.join();
    EXPECT_LT(late, 100ms);
}

TEST(DataSocket, AVanishedPeerFailsASendWithoutSigpipeAndLeavesItsErrno) {
    // A SIGPIPE would end the test program: it is left at its default.
    ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
    TDataEngine engine;
    LoopbackPair pair(&engine);
    pair.server.reset();
    std::vector<uint8_t> bytes(65536, 1);
    const uint16_t code = RaisedCode([&] {
        // The first sends may still succeed, since the system takes the bytes before it learns
        // that the peer is gone. The pauses give the peer's reset time to arrive.
        for (int i = 0; i < 1000; ++i) {
            pair.client->SendBuf(bytes.data(), bytes.size());
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(code, VELQOR_REMOTECOMMLOST);
    // Which of the two is seen depends on whether the reset is reported to this send or was
    // already taken in before it.
    EXPECT_TRUE(engine.LastSocketErrorNumber() == EPIPE || engine.LastSocketErrorNumber() == ECONNRESET)
        << engine.LastSocketErrorNumber();
    EXPECT_EQ(engine.LastErrorNumber(), VELQOR_REMOTECOMMLOST);
}

TEST(DataSocket, AConnectionNobodyAcceptsRaises11280WithItsErrno) {
    TDataEngine engine;
    // A port that was just listened on and let go is very likely one where nobody listens.
    int32_t freePort = 0;
    {
        TListenSocket listener("127.0.0.1", 0, nullptr);
        freePort = listener.Port();
    }
    EXPECT_EQ(RaisedCode([&] { TDataSocket::Connect("127.0.0.1", freePort, &engine); }),
              VELQOR_REMOTECONNECT);
    EXPECT_EQ(engine.LastSocketErrorNumber(), ECONNREFUSED);
    // Made of digits and dots alone, this text is refused without a name lookup, hence EINVAL.
    EXPECT_EQ(RaisedCode([&] { TListenSocket("127.0.0.999", 0, &engine); }), VELQOR_REMOTECONNECT);
    EXPECT_EQ(engine.LastSocketErrorNumber(), EINVAL);
}

TEST(DataSocket, ABusyPortCannotBeListenedOnTwice) {
    TDataEngine engine;
    TListenSocket first("127.0.0.1", 0, nullptr);
    // The listener sets SO_REUSEADDR, and this shows that a port with a live listener is refused
    // all the same.
    EXPECT_EQ(RaisedCode([&] { TListenSocket("127.0.0.1", first.Port(), &engine); }), VELQOR_REMOTECONNECT);
    EXPECT_EQ(engine.LastSocketErrorNumber(), EADDRINUSE);
}

TEST(DataSocket, AHostNameConnects) {
    TListenSocket listener("127.0.0.1", 0, nullptr);
    // The name may resolve to an IPv6 address first, where this IPv4 listener does not answer;
    // Connect then has to go on to the next address.
    auto client = TDataSocket::Connect("localhost", listener.Port(), nullptr);
    auto server = listener.Accept(5000);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->RemoteAddress(), "127.0.0.1");
}

} // namespace
} // namespace velqor
