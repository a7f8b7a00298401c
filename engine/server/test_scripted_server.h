#pragma once
// Test helper: a server that follows a script, for clients facing what a
// real server of another version would answer.

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/server/data_socket.h"
#include "engine/server/test_sockets.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_items.h"

namespace velqor::testing {

// Serves one connection: each request read (never enciphered) goes to the
// script, which answers with the bytes to send back (none: no answer).
class ScriptedServer {
  public:
    using Script = std::function<std::vector<std::vector<uint8_t>>(uint16_t Code, TWireItemReader& Items)>;

    ScriptedServer(TDataEngine& engine, Script script)
        : FEngine(engine), FFramer(engine), FScript(std::move(script)), FListener("127.0.0.1", 0, nullptr) {
        FThread = std::thread([this] { Run(); });
    }
    ~ScriptedServer() {
        FListener.Close();
        if (FConnection) FConnection->Close();
        FThread.join();
    }
    int32_t Port() const { return FListener.Port(); }
    std::vector<uint16_t> Codes() {
        std::lock_guard lock(FSection);
        return FCodes;
    }

    // A reply framed as the server frames it.
    std::vector<uint8_t> Reply(uint16_t code, const std::function<void(TWireItemWriter&)>& items = {},
                               uint8_t level = 0) const {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter writer(message);
        if (items) items(writer);
        FFramer.EndPack(message, code, TFrameSettings{TWireSide::Server, level, 44300, nullptr});
        return message;
    }
    // The connect reply of a server of the given version.
    std::vector<uint8_t> ConnectReply(int64_t version) const {
        return Reply(0, [&](TWireItemWriter& w) {
            w.PackInt32(7);
            w.PackInt64(version);
            if (version >= 42300) {
                w.PackInt32(1);
                w.PackString("VELQORVCLCSSRC");
            }
            if (version >= 43800) w.PackString("id");
        });
    }

  private:
    void Run() {
        FConnection = FListener.Accept(10000);
        if (!FConnection) return;
        for (;;) {
            std::vector<uint8_t> message;
            if (ReceiveMessage(*FConnection, FFramer, 10000, kWireDefaultLimit, message) !=
                TReceiveResult::Complete)
                return;
            TUnpackedMessage unpacked;
            FFramer.BeginUnpack(message, nullptr, kWireDefaultLimit, unpacked);
            {
                std::lock_guard lock(FSection);
                FCodes.push_back(unpacked.Header.Code);
            }
            TWireItemReader items = unpacked.Items();
            for (const auto& answer : FScript(unpacked.Header.Code, items))
                if (!SendRaw(*FConnection, answer)) return;
        }
    }

    TDataEngine& FEngine;
    TWireFramer FFramer;
    Script FScript;
    TListenSocket FListener;
    std::unique_ptr<TDataSocket> FConnection;
    std::thread FThread;
    std::mutex FSection;
    std::vector<uint16_t> FCodes;
};

} // namespace velqor::testing
