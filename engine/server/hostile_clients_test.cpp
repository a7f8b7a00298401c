// Hostile clients against a database server in a forked child: malformed
// frames, trickled bytes, crowds of silent connections, requests out of
// turn and forged reconnects. Whatever they send, the server must not
// crash, must grant nothing, must keep its memory bounded and must go on
// serving a good client.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/test_forked_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_sockets.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bytes.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RawClient;
using Clock = std::chrono::steady_clock;

class HostileClients : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        // The child is forked before this process starts any thread.
        forked = std::make_unique<testing::ForkedServer>(folder.Path(), Settings());
        ASSERT_GT(forked->Port(), 0);
        client.Initialize(folder / "client.lck");
    }
    void TearDown() override {
        client.Reset();
        EXPECT_EQ(forked->Stop(10000), 0) << "the server ends cleanly";
    }
    virtual testing::ForkedServerSettings Settings() const { return {}; }

    std::unique_ptr<RawClient> NewClient(const std::string& Key = "quorumplank") {
        return std::make_unique<RawClient>(client, forked->Port(), Key);
    }
    // A good client logs in and is answered, within the time.
    bool GoodClientServed(int WithinMs = 5000) {
        const auto until = Clock::now() + std::chrono::milliseconds(WithinMs);
        while (Clock::now() < until) {
            try {
                auto good = NewClient();
                if (good->Connect() == 0 && good->Login("ana", "senha") == 0 && good->Result(1090) == 0)
                    return true;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::vector<uint8_t> Message(uint16_t Code, size_t ItemBytes, uint8_t Level = 0) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter(message).Pack(std::vector<uint8_t>(ItemBytes, 7));
        TWireFramer(client).EndPack(message, Code, {TWireSide::Client, Level, 0, nullptr});
        return message;
    }

    testing::TempFolder folder;
    std::unique_ptr<testing::ForkedServer> forked;
    TDataEngine client;
};

std::vector<uint8_t> Patched(std::vector<uint8_t> Message, size_t Offset, int32_t Value) {
    PutLE(Message.data() + Offset, Value);
    return Message;
}

std::vector<uint8_t> PatchedByte(std::vector<uint8_t> Message, size_t Offset, uint8_t Value) {
    Message[Offset] = Value;
    return Message;
}

TEST_F(HostileClients, MalformedFramesEndTheirConnectionAndNoOther) {
    const std::vector<uint8_t> good = Message(REQUEST_GETSERVERNAME, 40);
    const std::vector<uint8_t> packed = Message(REQUEST_GETSERVERNAME, 4000, 6);
    std::vector<uint8_t> foreign = good;
    foreign[3] ^= 0x55;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
        {"total above the message", Patched(good, 16, int32_t(good.size()) + 8)},
        {"total below the message", Patched(good, 16, 27)},
        {"total of 2 GiB", Patched(good, 16, INT32_MAX)},
        {"negative total", Patched(good, 16, -5)},
        {"negative body size", Patched(good, 23, -1)},
        {"body size past the end", Patched(good, 23, int32_t(good.size()) - 26)},
        {"body size of 2 GiB", Patched(good, 23, INT32_MAX)},
        {"compression byte 100", PatchedByte(good, 20, 100)},
        {"plain body marked compressed", PatchedByte(good, 20, 6)},
        {"compressed body cut", Patched(packed, 23, GetLE<int32_t>(packed.data() + 23) - 3)},
        {"another engine's signature", foreign},
        {"a message above 64 KiB before login", Message(REQUEST_GETSERVERNAME, 70000)},
    };
    for (bool afterLogin : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterLogin ? " after a login" : " as a first request"));
            // Once logged in, a client may send larger messages.
            if (afterLogin && c.bytes.size() > 65536) continue;
            auto hostile = NewClient();
            if (afterLogin) {
                ASSERT_EQ(hostile->Connect(), 0);
                ASSERT_EQ(hostile->Login("ana", "senha"), 0);
            }
            testing::SendRaw(*hostile->Socket, c.bytes);
            // Either an error answer and the end, or the end at once; never data.
            auto reply = hostile->Receive(3000);
            if (reply) {
                EXPECT_NE(reply->Code, 0);
            }
            EXPECT_TRUE(hostile->ClosedByServer(3000));
        }
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(HostileClients, RandomBytesNeverCrashTheServer) {
    const int count = testing::RandomCaseCount("VELQOR_HOSTILE_COUNT", 40);
    std::mt19937 random(72);
    const std::vector<uint8_t> good = Message(REQUEST_CONNECTPARAMS, 30);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Half start from a real frame with bytes flipped, half are noise.
        std::vector<uint8_t> bytes = good;
        if (i % 2 == 0) {
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        } else {
            bytes.resize(1 + random() % 300);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random());
        }
        auto hostile = NewClient();
        testing::SendRaw(*hostile->Socket, bytes);
        hostile->Receive(100);
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

TEST_F(HostileClients, TricklingPeersAreCutOffWhileAGoodClientIsServed) {
    constexpr int kTricklers = 8;
    std::atomic<int> cutOff{0};
    std::vector<std::thread> tricklers;
    const std::vector<uint8_t> message = Message(REQUEST_CONNECTPARAMS, 200);
    for (int t = 0; t < kTricklers; ++t) {
        tricklers.emplace_back([&] {
            auto trickle = NewClient();
            const auto start = Clock::now();
            for (uint8_t byte : message) {
                if (!testing::SendRaw(*trickle->Socket, std::span(&byte, 1)) ||
                    trickle->Socket->WaitForData(200)) {
                    // The server's time-out is one second: it must not wait for the rest.
                    if (Clock::now() - start < std::chrono::milliseconds(3500)) ++cutOff;
                    return;
                }
            }
        });
    }
    const auto start = Clock::now();
    EXPECT_TRUE(GoodClientServed());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000)) << "served while the peers trickle";
    for (std::thread& t : tricklers)
        t.join();
    EXPECT_EQ(cutOff.load(), kTricklers);
    EXPECT_TRUE(forked->Alive());
}

TEST_F(HostileClients, ACrowdOfSilentConnectionsCostsBoundedMemoryAndPassesSoon) {
    const int count = testing::RandomCaseCount("VELQOR_SILENT_CONNECTIONS", 1000);
    const long before = forked->ResidentKiB();
    std::vector<std::unique_ptr<TDataSocket>> silent;
    for (int i = 0; i < count; ++i) {
        try {
            silent.push_back(TDataSocket::Connect("127.0.0.1", forked->Port(), nullptr));
        } catch (const std::exception&) {
            // A refused connection is as good as a closed one.
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long during = forked->ResidentKiB();
    // The listener holds at most its maximum and a margin; the rest are closed at once.
    EXPECT_LT(during - before, 256L * 1024) << before << " KiB before, " << during << " KiB during";
    // The held ones must speak within the server's time-out of one second;
    // after that a good client gets in.
    EXPECT_TRUE(GoodClientServed(6000));
    silent.clear();
    EXPECT_TRUE(forked->Alive());
}

TEST_F(HostileClients, RequestsOutOfTurnAndForgedReconnectsGainNothing) {
    auto owner = NewClient();
    ASSERT_EQ(owner->Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(owner->Login("ana", "senha"), 0);

    {
        SCOPED_TRACE("a second connect and a second login on one connection");
        auto twice = NewClient();
        ASSERT_EQ(twice->Connect(), 0);
        EXPECT_EQ(twice->Connect(), 11308);
        EXPECT_EQ(twice->Login("rui", "chave"), 0);
        EXPECT_EQ(twice->Login("ana", "senha"), 11308) << "a session keeps its first user";
    }
    struct Forgery {
        const char* what;
        std::string identity;
        bool encrypted;
        int64_t version;
    };
    const std::vector<Forgery> forgeries = {
        {"a wrong unique ID", "{01234567-89AB-CDEF-0123-456789ABCDEF}", true, kWireEngineVersion},
        {"an empty unique ID", "", true, kWireEngineVersion},
        {"a unique ID of the wrong length", owner->UniqueID + "0", true, kWireEngineVersion},
        {"the right unique ID over a plain connection", owner->UniqueID, false, kWireEngineVersion},
        {"an old client's plain reconnect with the same process and thread", "", false, 43700},
    };
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        auto thief = NewClient();
        EXPECT_EQ(thief->Reconnect(owner->Handle, f.identity, f.encrypted, f.version), 11280);
        EXPECT_TRUE(thief->ClosedByServer());
    }
    {
        SCOPED_TRACE("a client with another key");
        auto stranger = NewClient("outra chave");
        ASSERT_EQ(stranger->Connect(kWireEngineVersion, true), 0);
        EXPECT_NE(stranger->Login("ana", "senha"), 0);
        // Even with the session's unique ID, a reconnect under another key
        // reads nothing of the session.
        auto thief = NewClient("outra chave");
        if (thief->Reconnect(owner->Handle, owner->UniqueID, true) == 0) {
            bool readName = false;
            try {
                auto reply = thief->Call(1090);
                readName = reply && reply->Code == 0 && reply->Items().UnpackString(64) == "FROTA01";
            } catch (const std::exception&) {
            }
            EXPECT_FALSE(readName);
        }
    }
    {
        SCOPED_TRACE("handles that name no session");
        for (int32_t handle : {0, -1, 4097, INT32_MAX}) {
            auto thief = NewClient();
            EXPECT_EQ(thief->Reconnect(handle, owner->UniqueID, true), 11280);
        }
    }
    EXPECT_TRUE(forked->Alive());
    EXPECT_TRUE(GoodClientServed());
}

} // namespace
} // namespace velqor
