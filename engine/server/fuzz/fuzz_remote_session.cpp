// Fuzz target: a client's remote session reading what a server sends. A
// fake server on 127.0.0.1 accepts the session's connection and answers each
// message the session sends with the input's next turn of bytes, then ends
// the conversation; the session connects, logs in, opens a database, backs
// it up (answering the callbacks that come), lists its tables and runs a
// transaction. The first input byte chooses whether the password callback
// answers with a request of its own, nested in the callback; the rest are
// the turns, each a 16-bit length and its bytes. Whatever arrives, the
// session may fail only with the engine's error or a silent abort.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/wire_connect_requests.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_session_requests.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_error_body.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/silent_abort.h"

namespace velqor::fuzz {

namespace {

constexpr int64_t kServerVersion = kWireEngineVersion;

// The client engine and the fake server's listening socket, made once.
struct World {
    std::filesystem::path folder;
    TDataEngine engine;
    int listener = -1;
    int32_t port = 0;

    World() {
        signal(SIGPIPE, SIG_IGN);
        std::string pattern = (std::filesystem::temp_directory_path() / "velqor-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
        InstallRemoteSessions(engine);
        engine.Initialize((folder / "client.lck").string());
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener, 4) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~World() {
        close(listener);
        engine.Reset();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// Reads one whole message of the client; false when the connection ended.
bool ReadClientMessage(int Connection) {
    uint8_t start[kWireCipherStart];
    const auto read = [&](uint8_t* Buffer, size_t Count) {
        size_t done = 0;
        while (done < Count) {
            const ssize_t got = recv(Connection, Buffer + done, Count - done, 0);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    };
    if (!read(start, sizeof start)) return false;
    size_t left = GetLE<uint32_t>(start + kWireSignatureSize);
    left = left > sizeof start ? left - sizeof start : 0;
    uint8_t sink[4096];
    while (left > 0) {
        const size_t chunk = std::min(left, sizeof sink);
        if (!read(sink, chunk)) return false;
        left -= chunk;
    }
    return true;
}

// The server's side of one connection: after each message of the client,
// the next turn's bytes; after the last, the end of its sending, and what
// the client sends is read and dropped until it closes.
void Serve(int Listener, std::span<const uint8_t> Turns) {
    pollfd waiting{Listener, POLLIN, 0};
    if (poll(&waiting, 1, 5000) != 1) return;
    const int connection = accept(Listener, nullptr, nullptr);
    if (connection < 0) return;
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    while (Turns.size() >= 2 && ReadClientMessage(connection)) {
        const size_t size = std::min<size_t>(GetLE<uint16_t>(Turns.data()), Turns.size() - 2);
        const std::span<const uint8_t> turn = Turns.subspan(2, size);
        Turns = Turns.subspan(2 + size);
        size_t done = 0;
        while (done < turn.size()) {
            const ssize_t sent = send(connection, turn.data() + done, turn.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) break;
            done += static_cast<size_t>(sent);
        }
    }
    shutdown(connection, SHUT_WR);
    uint8_t sink[4096];
    while (recv(connection, sink, sizeof sink, 0) > 0) {
    }
    close(connection);
}

struct Talk {
    IRemoteSession* remote = nullptr;
    bool nested = false;
    bool inside = false;

    static bool Password(void* Data) {
        auto& self = *static_cast<Talk*>(Data);
        if (!self.nested || self.inside) return false;
        self.inside = true;
        try {
            self.remote->AddPassword("segredo");
        } catch (...) {
            self.inside = false;
            throw;
        }
        self.inside = false;
        return true;
    }
};

// The conversation the seeds answer, in the order the session asks.
void Converse(IRemoteSession& Remote) {
    Remote.Connect();
    Remote.Login();
    int32_t database = 0;
    bool readOnly = false;
    Remote.OpenDataDirectory("Frota", false, database, readOnly);
    Remote.Backup(database, "copia.bkp", "", 6, {"Viagens"}, true, true);
    std::vector<std::string> names;
    Remote.ListTableNames(database, names);
    Remote.StartTransaction(database, {"Viagens"});
    Remote.CommitTransaction(database, true, false);
}

std::vector<uint8_t> Message(uint16_t Code, const std::function<void(TWireItemWriter&)>& Items,
                             uint8_t Level = 0) {
    std::vector<uint8_t> message;
    TWireFramer::BeginPack(message);
    TWireItemWriter writer(message);
    if (Items) Items(writer);
    TWireFramer(TheWorld().engine)
        .EndPack(message, Code, {TWireSide::Server, Level, kServerVersion, nullptr});
    return message;
}

// A turn: the messages the server sends after one message of the client.
void Turn(std::vector<uint8_t>& To, const std::vector<std::vector<uint8_t>>& Messages) {
    std::vector<uint8_t> turn;
    for (const auto& message : Messages)
        turn.insert(turn.end(), message.begin(), message.end());
    uint8_t size[2];
    PutLE<uint16_t>(size, static_cast<uint16_t>(turn.size()));
    To.insert(To.end(), size, size + 2);
    To.insert(To.end(), turn.begin(), turn.end());
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t nested : {0, 1}) {
        for (uint8_t level : {0, 6}) {
            std::vector<uint8_t> seed = {nested};
            const auto reply = [level](const auto& Reply) {
                return Message(
                    0, [&](TWireItemWriter& w) { Reply.Pack(w, kWireEngineVersion); }, level);
            };
            const auto callback = [](const TServerCallback& Callback) {
                return Message(VELQOR_REMOTECALLBACK, [&](TWireItemWriter& w) {
                    PackServerCallback(w, Callback, kWireEngineVersion);
                });
            };
            const auto report = [](uint16_t Type, const char* Text, uint16_t Percent) {
                TServerCallback c = ServerCallbackOf(Type);
                c.Text = Text;
                c.Percent = Percent;
                return c;
            };
            // Connect, login, open.
            Turn(seed, {reply(TConnectReply{7, kServerVersion, 1, "VELQORVCLCSSRC", "id"})});
            Turn(seed, {Message(0, {})});
            Turn(seed, {reply(TOpenDatabaseReply{3, false})});
            // The backup: two reports, then the password question; with the
            // nested request, its reply comes first.
            Turn(seed, {callback(report(cbSteppedProgress, "Copiando", 50)),
                        callback(report(cbLogMessage, "Tabela copiada", 0)),
                        callback(ServerCallbackOf(cbPassword))});
            if (nested != 0) Turn(seed, {Message(0, {})});
            Turn(seed, {callback(report(cbProcedureProgress, "Calculando", 10))});
            Turn(seed,
                 {Message(0, [](TWireItemWriter& w) { TFlagReply{true}.Pack(w, kWireEngineVersion); })});
            // The list, the start and the commit, refused with its error body.
            Turn(seed, {reply(TNamesReply{{"Viagens", "Abastecimentos"}})});
            Turn(seed, {Message(0, {})});
            Turn(seed, {Message(8708, [](TWireItemWriter& w) {
                     TErrorContext context;
                     context.Message = "Registro alterado";
                     PackErrorBody(w, context, kServerVersion);
                 })});
            seeds.push_back(seed);
        }
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    fuzz::World& world = fuzz::TheWorld();
    if (world.port == 0) return 0;
    std::thread server(fuzz::Serve, world.listener, std::span<const uint8_t>(Data + 1, Size - 1));
    TDataSession* session = world.engine.StartDataSession();
    session->SetIsRemote(true);
    session->SetPort(world.port);
    session->SetUserName("ana");
    session->SetPassword("senha");
    session->SetTimeOut(1);
    IRemoteSession& remote = session->Remote();
    remote.SetReplyLimit(1 << 20);
    fuzz::Talk talk{&remote, (Data[0] & 1) != 0};
    remote.SetPasswordCallback(&talk, &fuzz::Talk::Password);
    // A lost connection is not taken up again: the next input is another
    // conversation.
    remote.SetReconnectCallback(nullptr, [](void*, bool& Continue, bool&) { Continue = false; });
    try {
        fuzz::Converse(remote);
    } catch (const EVELQOREngineError&) {
    } catch (const EAbort&) {
    }
    try {
        world.engine.CloseDataSession(session);
    } catch (const EVELQOREngineError&) {
    }
    server.join();
    return 0;
}
