#pragma once
// The remote side of the SQL benchmarks: a forked server (bench_change_server.h)
// serving a benchmark's database folder as "Frota", and one client session
// of its own on it, logged in as "frota" with the database open, made once
// and kept for the run as an application keeps its session. Absent() names
// why it is not there.
#include <exception>
#include <memory>
#include <string>

#include "bench/bench_change_server.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor::bench {

class TRemoteSqlClient {
  public:
    explicit TRemoteSqlClient(const std::string& Folder) : FServer(Folder) {
        if (!FServer.Absent().empty()) {
            FAbsent = FServer.Absent();
            return;
        }
        InstallRemoteSessions(FEngine);
        FEngine.Initialize("cliente.lck");
        try {
            FSession = std::make_unique<TDataSession>(FEngine);
            FSession->SetIsRemote(true);
            FSession->SetPort(FServer.Port());
            FSession->SetUserName("frota");
            FSession->SetPassword("senha");
            FSession->Remote().Connect();
            FSession->Remote().Login();
            FDirectory = FSession->OpenDataDirectory("Frota", "", false, false, true);
        } catch (const std::exception& e) {
            FAbsent = std::string("the client could not log in: ") + e.what();
        }
    }
    ~TRemoteSqlClient() {
        try {
            if (FDirectory != nullptr) FSession->CloseDataDirectory(FDirectory, false);
        } catch (...) {
        }
        FSession.reset();
        FEngine.Reset();
    }
    TRemoteSqlClient(const TRemoteSqlClient&) = delete;
    TRemoteSqlClient& operator=(const TRemoteSqlClient&) = delete;

    const std::string& Absent() const { return FAbsent; }
    TDataDirectory& Directory() const { return *FDirectory; }

  private:
    TChangeServer FServer;
    TDataEngine FEngine;
    std::unique_ptr<TDataSession> FSession;
    TDataDirectory* FDirectory = nullptr;
    std::string FAbsent;
};

} // namespace velqor::bench
