#include "engine/server/wire_transfer.h"

#include <gtest/gtest.h>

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
        std::thread sender([&] { EXPECT_TRUE(SendMessage(*pair.client, sent)); });
        std::vector<uint8_t> got;
        EXPECT_EQ(ReceiveMessage(*pair.server, w.framer, 5000, kWireDefaultLimit, got),
                  TReceiveResult::Complete);
        sender.join();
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
        PutLE(m.data() + 16, total);
        return m;
    };
    std::vector<uint8_t> foreign = good;
    foreign[3] ^= 0x40;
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
        EXPECT_LE(got.capacity(), size_t(kWireLimitBeforeLogin));
    }
}

TEST(WireTransfer, AReplyStallingAfterItsFirstTwentyBytesEndsInTheTimeOut) {
    TransferWorld w;
    const std::vector<uint8_t> whole = w.Message("Database1");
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
        TListenSocket listener("127.0.0.1", 0, nullptr);
        FaultProxy proxy(listener.Port(), c.script, {});
        auto client = TDataSocket::Connect("127.0.0.1", proxy.Port(), nullptr);
        auto server = listener.Accept(5000);
        ASSERT_TRUE(server);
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
            const uint16_t code = RaisedCode([&] { EXPECT_EQ(w.Text(got), std::string(5000, 'q')); });
            damaged |= code != 0;
            EXPECT_TRUE(code == 0 || code == VELQOR_UNCOMPRESS);
        }
        sender.join();
        EXPECT_EQ(complete, c.complete);
        EXPECT_EQ(damaged, c.damaged);
    }
}

} // namespace
} // namespace velqor
