#pragma once
// Test support for remote cursors: a server engine serving the database
// "Frota" (the folder's "dados") to "ana" (password "senha") with every
// right on it, and a client engine with remote sessions, both in the test's
// process. The server serves once Start is called, so that a test makes its
// tables first. Fixtures derive from it; their cursors, declared after it,
// go before the engines do.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/server/database_server.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

namespace velqor::testing {

template <class Work> uint16_t EngineErrorOf(Work work) {
    try {
        work();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// Counts the requests of each code a session sends.
struct TRequestCounter {
    std::vector<uint16_t> Codes;
    static void Trace(void* Data, const TDataTraceRecord& Record) {
        if (Record.EventType == teRequest)
            static_cast<TRequestCounter*>(Data)->Codes.push_back(Record.RemoteRequestID);
    }
    size_t Count(uint16_t Code) const { return size_t(std::count(Codes.begin(), Codes.end(), Code)); }
};

// Initializes a server engine (made a server with its data server installed)
// as "FROTA01" on 127.0.0.1 with free ports, its configuration in Folder.
inline void InitializeTestServer(TDataEngine& Server, const std::filesystem::path& Folder) {
    TDataServerSettings settings;
    settings.ServerName = "FROTA01";
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerMainThreadCacheSize = 2;
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerConfigFileName = Folder / "frota";
    Server.Initialize("server.lck", settings);
}

class InProcessServer {
  public:
    InProcessServer() {
        std::filesystem::create_directories(folder / "dados");
        server.SetIsServer(true);
        InstallDataServer(server);
        InitializeTestServer(server, folder.Path());
        server.AddServerDatabase("Frota", "", folder / "dados");
        server.AddServerUser("ana", "senha", "", false, 8);
        server.AddServerDatabaseUser("Frota", "ana", 0x7FF);
        InstallRemoteSessions(client);
        client.Initialize("client.lck");
    }
    ~InProcessServer() {
        try {
            client.Reset();
            if (server.Initialized()) server.Reset();
        } catch (...) {
        }
    }
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    void Start() { server.StartMainServer(); }
    int32_t Port() { return static_cast<TDatabaseServer&>(*server.DataServer()).MainPort(); }

    // A remote session of User pointed at AtPort (0: the server's own), not
    // connected yet.
    TDataSession& NewRemote(int32_t AtPort = 0, const std::string& User = "ana",
                            const std::string& Password = "senha") {
        TDataSession& session = *client.StartDataSession();
        session.SetIsRemote(true);
        session.SetPort(AtPort != 0 ? AtPort : Port());
        session.SetUserName(User);
        session.SetPassword(Password);
        return session;
    }
    // A session logged in as User; its requests counted in Counter if given.
    TDataSession& Remote(TRequestCounter* Counter = nullptr, const std::string& User = "ana",
                         const std::string& Password = "senha") {
        TDataSession& session = NewRemote(0, User, Password);
        if (Counter != nullptr) {
            session.SetTracing(true);
            session.Remote().SetTraceCallback(Counter, &TRequestCounter::Trace);
        }
        session.Remote().Connect();
        session.Remote().Login();
        return session;
    }

    TempFolder folder;
    // Outlives the engines: their sessions still send requests when they go.
    TRequestCounter counter;
    TDataEngine server;
    TDataEngine client;
};

} // namespace velqor::testing
