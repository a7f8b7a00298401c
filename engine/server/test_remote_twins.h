#pragma once
// Test support for remote cursors: a server engine serving the database
// "Frota" and a client engine with remote sessions in one process, and twin
// tables, one the server holds and one in a local database of the server's
// engine, created with the same definition and rows, so that a remote cursor
// and a local one can be compared step by step.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/test_in_process_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace velqor::testing {

class RemoteTwins : public ::testing::Test, public InProcessServer {
  protected:
    // Creates the table in both databases and gives each to Fill.
    void SetUpTwins(const std::string& Table, const TCursorCreateParams& Params,
                    const std::function<void(TDataCursor&)>& Fill) {
        tableName = Table;
        std::filesystem::create_directories(folder / "local");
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
        Start();
    }
    void TearDown() override { cursors.clear(); }

    TDataSession& RemoteSession(TRequestCounter* Counter = nullptr) { return Remote(Counter); }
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

    std::string tableName;
    TDataSession* local = nullptr;
    TDataDirectory* localDatabase = nullptr;
    TDataSession* serverSide = nullptr;
    TDataDirectory* serverDatabase = nullptr;
    TDataDirectory* otherDatabase = nullptr;
    TDataDirectory* remoteDatabases[2] = {};
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

} // namespace velqor::testing
