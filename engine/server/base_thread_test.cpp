// The connection loop's callback wait, seen from a handler that has begun
// its reply when it asks the client something.

#include "engine/server/base_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/storage/data_engine.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

constexpr uint16_t kAsk = REQUEST_BACKUP;
constexpr uint16_t kQuick = REQUEST_GETDATETIME;

// Request kAsk packs a word, asks a password callback, then packs the
// answer and its own request's item, read after the wait. Request kQuick
// packs its item and the number of callbacks waiting.
class AskingThread final : public TBaseThread {
  public:
    using TBaseThread::TBaseThread;

  protected:
    void HandleReceive(uint16_t RequestCode, bool Callback) override {
        if (RequestCode == kQuick) {
            TWireItemWriter reply = BeginPack(7);
            reply.PackString(Request().UnpackString(64));
            reply.PackInt32(WaitingCallbacks());
            return;
        }
        if (RequestCode != kAsk) return TBaseThread::HandleReceive(RequestCode, Callback);
        TWireItemWriter reply = BeginPack(9);
        reply.PackWord(1234);
        const bool given = AskCallback(cbPassword, {}).Flag;
        reply.PackBool(given);
        reply.PackString(Request().UnpackString(64));
    }
};

class BaseThreadCallbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        server.SetIsServer(true);
        InstallDataServer(server);
        TDataServerSettings settings;
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerConfigFileName = folder / "frota";
        server.Initialize("server.lck", settings);
        client.Initialize(folder / "client.lck");
    }
    void TearDown() override {
        server.Reset();
        client.Reset();
    }

    testing::TempFolder folder;
    TDataEngine server;
    TDataEngine client;
};

TEST_F(BaseThreadCallbacks, NestedRequestsLeaveTheWaitingRequestAndItsBegunReplyIntact) {
    TListenSocket listener("127.0.0.1", 0, nullptr);
    testing::RawClient raw(client, listener.Port());
    std::shared_ptr<TDataSocket> socket = listener.Accept(5000);
    ASSERT_NE(socket, nullptr);
    AskingThread thread(static_cast<TDatabaseServer&>(*server.DataServer()), socket);
    std::thread serving([&] { thread.ServeConnection(); });
    struct TEnd {
        testing::RawClient& Raw;
        std::thread& Serving;
        ~TEnd() {
            Raw.Socket->Close();
            Serving.join();
        }
    } end{raw, serving};

    raw.Send(kAsk, [](TWireItemWriter& w) { w.PackString("fora"); });
    auto message = raw.Receive();
    ASSERT_TRUE(message && message->Code == VELQOR_REMOTECALLBACK);
    raw.Send(kAsk, [](TWireItemWriter& w) { w.PackString("dentro"); });
    message = raw.Receive();
    ASSERT_TRUE(message && message->Code == VELQOR_REMOTECALLBACK) << "the nested request asks too";

    const auto quick = [&](const std::string& text) {
        auto reply = raw.Call(kQuick, [&](TWireItemWriter& w) { w.PackString(text); });
        EXPECT_TRUE(reply && reply->Code == 7);
        TWireItemReader items = reply->Items();
        EXPECT_EQ(items.UnpackString(64), text);
        return items.UnpackInt32();
    };
    EXPECT_EQ(quick("dois"), 2);

    // Each answer reaches the callback that asked last, and each reply
    // carries what its own handler packed before and after its wait.
    const auto answer = [&](bool given, const std::string& item) {
        raw.Send(REQUEST_CALLBACKRESPONSE, [&](TWireItemWriter& w) { w.PackBool(given); });
        auto reply = raw.Receive();
        ASSERT_TRUE(reply && reply->Code == 9) << item;
        TWireItemReader items = reply->Items();
        EXPECT_EQ(items.UnpackWord(), 1234) << item;
        EXPECT_EQ(items.UnpackBool(), given) << item;
        EXPECT_EQ(items.UnpackString(64), item);
    };
    answer(true, "dentro");
    EXPECT_EQ(quick("um"), 1);
    answer(false, "fora");
    EXPECT_EQ(quick("nenhum"), 0);
}

// Request kAsk names a callback type and whether the connection closes
// before the question; the thread asks it twice, as an operation asks at
// each step, and keeps the answers.
class EndingThread final : public TBaseThread {
  public:
    using TBaseThread::TBaseThread;
    std::vector<TCallbackAnswer> Answers;

  protected:
    void HandleReceive(uint16_t RequestCode, bool Callback) override {
        if (RequestCode != kAsk) return TBaseThread::HandleReceive(RequestCode, Callback);
        const uint16_t type = Request().UnpackWord();
        if (Request().UnpackBool()) CloseConnection();
        BeginPack();
        Answers.push_back(AskCallback(type, {}));
        Answers.push_back(AskCallback(type, {}));
    }
};

TEST_F(BaseThreadCallbacks, AnEndingConnectionAnswersItsQuestionsWithTheirDefaultsAndSendsNothing) {
    struct TCase {
        uint16_t Type;
        TCallbackAnswer Default;
    };
    TCallbackAnswer abort;
    abort.Flag = true;
    const TCase cases[] = {
        {cbProgressWithAbort, abort},
        {cbProcedureProgress, abort},
        {cbDataLost, {}}, // do not continue, go on asking
        {cbCachedUpdateFailed, {}},
    };
    for (const bool pending : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.Type) + (pending ? " pending" : " before asking"));
            TListenSocket listener("127.0.0.1", 0, nullptr);
            testing::RawClient raw(client, listener.Port());
            std::shared_ptr<TDataSocket> socket = listener.Accept(5000);
            ASSERT_NE(socket, nullptr);
            EndingThread thread(static_cast<TDatabaseServer&>(*server.DataServer()), socket);
            std::thread serving([&] { thread.ServeConnection(); });
            const auto started = std::chrono::steady_clock::now();
            raw.Send(kAsk, [&](TWireItemWriter& w) {
                w.PackWord(c.Type);
                w.PackBool(!pending);
            });
            if (pending) {
                // The question is out and waits; then the server ends the
                // connection, as its stop does.
                const auto asked = raw.Receive();
                EXPECT_TRUE(asked && asked->Code == VELQOR_REMOTECALLBACK);
                thread.CloseConnection();
            }
            EXPECT_FALSE(raw.Receive(2000).has_value()) << "nothing more reaches the client";
            serving.join();
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
                << "no time-out waited for";
            ASSERT_EQ(thread.Answers.size(), 2u);
            EXPECT_EQ(thread.Answers[0], c.Default);
            EXPECT_EQ(thread.Answers[1], c.Default);
        }
    }
}

} // namespace
} // namespace velqor
