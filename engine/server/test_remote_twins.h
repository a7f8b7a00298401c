#pragma once
// Test support for remote cursors: a server engine serving the database
// "Frota" and a client engine with remote sessions in one process, and twin
// tables, one the server holds and one in a local database of the server's
// engine, created with the same definition and rows, so that a remote cursor
// and a local one can be compared step by step.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/database_server.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_directory.h"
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

class RemoteTwins : public ::testing::Test {
  protected:
    // Creates the table in both databases and gives each to Fill.
    void SetUpTwins(const std::string& Table, const TCursorCreateParams& Params,
                    const std::function<void(TDataCursor&)>& Fill) {
        tableName = Table;
        std::filesystem::create_directories(folder / "dados");
        std::filesystem::create_directories(folder / "local");
        server.SetIsServer(true);
        InstallDataServer(server);
        TDataServerSettings settings;
        settings.ServerName = "FROTA01";
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerMainThreadCacheSize = 2;
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerConfigFileName = folder / "frota";
        server.Initialize("server.lck", settings);
        server.AddServerDatabase("Frota", "", folder / "dados");
        server.AddServerUser("ana", "senha", "", false, 8);
        server.AddServerDatabaseUser("Frota", "ana", 0x7FF);
        InstallRemoteSessions(client);
        client.Initialize(folder / "client.lck");
        local = server.StartDataSession();
        localDatabase = local->OpenDataDirectory("Local", folder / "local", false, false, true);
        serverSide = server.StartDataSession();
        serverDatabase = serverSide->OpenDataDirectory("Frota", folder / "dados", false, false, true);
        for (TDataDirectory* database : {localDatabase, serverDatabase}) {
            CreateTable(*database, Table, Params);
            auto cursor = NewCursor(*database, Table);
            cursor->OpenCursor();
            if (Fill) Fill(*cursor);
        }
        serverSide->CloseDataDirectory(serverDatabase, false);
        server.CloseDataSession(serverSide);
        server.StartMainServer();
    }
    void TearDown() override {
        cursors.clear();
        client.Reset();
        if (server.Initialized()) server.Reset();
    }

    TDataSession& RemoteSession(TRequestCounter* Counter = nullptr) {
        TDataSession& session = *client.StartDataSession();
        session.SetIsRemote(true);
        session.SetPort(static_cast<TDatabaseServer&>(*server.DataServer()).MainPort());
        session.SetUserName("ana");
        session.SetPassword("senha");
        if (Counter != nullptr) {
            session.SetTracing(true);
            session.Remote().SetTraceCallback(Counter, &TRequestCounter::Trace);
        }
        session.Remote().Connect();
        session.Remote().Login();
        return session;
    }
    TDataCursor& OpenIn(TDataDirectory& Directory, int32_t RecordsToRead = 1) {
        cursors.push_back(NewCursor(Directory, tableName));
        TDataCursor& cursor = *cursors.back();
        cursor.SetRecordsToRead(RecordsToRead);
        cursor.OpenCursor();
        return cursor;
    }
    // A cursor of the remote session Which (0 or 1, each made once), or of a
    // session of its own that counts its requests.
    TDataCursor& OpenRemote(TRequestCounter* Counter = nullptr, int32_t RecordsToRead = 1, int Which = 0) {
        if (Counter != nullptr)
            return OpenIn(*RemoteSession(Counter).OpenDataDirectory("Frota", "", false, false, true),
                          RecordsToRead);
        TDataDirectory*& database = remoteDatabases[Which];
        if (database == nullptr)
            database = RemoteSession().OpenDataDirectory("Frota", "", false, false, true);
        return OpenIn(*database, RecordsToRead);
    }
    // The local twin.
    TDataCursor& OpenLocal() { return OpenIn(*localDatabase); }
    // A cursor on the local twin of a second session, as another user's.
    TDataCursor& OpenLocalOther() {
        if (otherDatabase == nullptr)
            otherDatabase =
                server.StartDataSession()->OpenDataDirectory("Local2", folder / "local", false, false, true);
        return OpenIn(*otherDatabase);
    }

    TempFolder folder;
    TDataEngine server;
    TDataEngine client;
    std::string tableName;
    TDataSession* local = nullptr;
    TDataDirectory* localDatabase = nullptr;
    TDataSession* serverSide = nullptr;
    TDataDirectory* serverDatabase = nullptr;
    TDataDirectory* otherDatabase = nullptr;
    TDataDirectory* remoteDatabases[2] = {};
    // Outlives the cursors, which still send requests when they go.
    TRequestCounter counter;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

} // namespace velqor::testing
