// The forked server's program (bench_change_server.h): the benchmark
// program started again with kChangeServerOption.

#include "bench/bench_change_server.h"

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

#include "bench/bench_change_rows.h"
#include "bench/bench_server_settings.h"
#include "bench/bench_size.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/configuration.h"
#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor::bench {

namespace {

// The rows appended in one transaction, through a session of the server's
// own engine, so that they are in its cache when it serves.
void LoadChangeRows(TDataEngine& Engine, const std::string& Data) {
    TDataSession session{Engine};
    TDataDirectory* directory = session.OpenDataDirectory("Frota", Data, false, false, false);
    CreateChangeTable(*directory);
    {
        // The inner scope destroys the cursor before the directory it works on is closed.
        TDataCursor cursor(*directory);
        cursor.SetTableName(kChangeTableName);
        cursor.OpenCursor();
        auto rows = ChangeRows(cursor, Scaled(kChangeRows));
        AppendChangeRows(*directory, cursor, rows, false);
        cursor.CloseCursor();
    }
    session.CloseDataDirectory(directory, false);
}

} // namespace

int RunChangeServer(const std::string& Data, const std::string& Config, int PortOut, int StopIn,
                    bool LoadRows) {
    // A write to a pipe or socket whose reader has gone then returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    try {
        TDataEngine engine;
        engine.SetIsServer(true);
        InstallDataServer(engine);
        engine.Initialize("velqor.lck", LoopbackServerSettings(Config));
        // The two shifts give 1,073,741,824 bytes (1 GB) and 2,097,152 buffers; they are set
        // before the rows are loaded, so the load already runs with these limits.
        engine.SetMaxIndexBufferSize(1 << 30);
        engine.SetMaxIndexBufferCount(1 << 21);
        engine.SetMaxDataBufferSize(1 << 30);
        engine.SetMaxDataBufferCount(1 << 21);
        // Room for the soak's clients, which connect at once.
        TServerConfigFields fields;
        // Reads the whole configuration first, so that writing it back changes MaxConnect alone.
        engine.GetServerConfig(fields);
        fields.MaxConnect = 500;
        engine.ModifyServerConfig(fields);
        // Loading comes before the database is registered and the server started, so no client
        // meets a half-filled table.
        if (LoadRows) LoadChangeRows(engine, Data);
        engine.AddServerDatabase("Frota", "", Data);
        engine.AddServerUser("frota", "senha", "", false, 1000);
        engine.AddServerDatabaseUser("Frota", "frota", TConfiguration::GetAdminRights());
        engine.StartMainServer();
        const int32_t port = static_cast<TDatabaseServer&>(*engine.DataServer()).MainPort();
        // Sent only after the start, so the parent's blocking read of four bytes ends with a port
        // that is being served, or with end of file if this process ends first.
        if (write(PortOut, &port, sizeof port) != sizeof port) return 3;
        close(PortOut);
        char ignored = 0;
        // Blocks until each write end of the pipe is closed and read returns 0; bytes that do
        // arrive are dropped, and a read error ends the wait too.
        while (read(StopIn, &ignored, 1) > 0) {
        }
        engine.Reset();
        return 0;
    } catch (const std::exception&) {
        return 2;
    }
}

} // namespace velqor::bench
