// The server object's administration sessions and the log it reads back.

#include <chrono>
#include <mutex>
#include <vector>

#include "engine/server/base_thread.h"
#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// A busy session is waited for up to 30 seconds, as on the main port.
constexpr int32_t kAdminSessionLockTries = 3000;

} // namespace

TAdminSession& TDatabaseServer::ConnectAdminSession(TBaseThread& Thread) {
    return AddSession<TAdminSession>(Thread);
}

TAdminSession* TDatabaseServer::AcquireAdminSession(int32_t Handle, bool Lock) {
    return AcquireSession<TAdminSession>(Handle, Lock, kAdminSessionLockTries);
}

void TDatabaseServer::LoginAdminSession(TAdminSession& Session, const std::string& User) {
    Session.FUserName = User;
    Session.DisplayLogin();
}

bool TDatabaseServer::DisconnectAdminSession(int32_t Handle, const TBaseThread* From) {
    return EndSessionOf(Handle, From, false, true, true);
}

bool TDatabaseServer::RemoveAdminSession(int32_t Handle, const TBaseThread* From) {
    return EndSessionOf(Handle, From, true, From == nullptr, true);
}

// Removes the admin sessions that lost their connection more than DeadExpires seconds ago. It
// works in two passes: the scan only gathers handles, and sessions are locked and freed after it,
// so the list does not change under the scan.
void TDatabaseServer::RemoveDeadAdminSessions() {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    // Zero turns the removal off, and dead sessions then stay however old they are.
    if (fields.DeadExpires == 0) return;
    std::vector<int32_t> dead;
    FSessions.Scan([&](TBaseSession& Session) {
        if (!Session.IncludeInScans() && !Session.Connected()) dead.push_back(Session.Handle());
    });
    for (const int32_t handle : dead) {
        bool busy = false;
        TBaseSession* session = FSessions.Find(handle, true, busy);
        // Freed or held by other work since the scan; it is passed over here, and a later call
        // looks at it afresh.
        if (session == nullptr) continue;
        const int64_t age = std::chrono::duration_cast<std::chrono::seconds>(TServerSteadyClock::now() -
                                                                             session->FLastConnectedAt)
                                .count();
        // Asked again under the lock, as the session may have reconnected since the scan. The age
        // is in whole seconds and must exceed the limit: with 300, a session dead for 300.9
        // seconds counts as 300 and stays.
        if (session->IncludeInScans() || session->Connected() || age <= fields.DeadExpires) {
            session->Unlock();
            continue;
        }
        TLogEntry entry;
        entry.Category = lcWarning;
        entry.EventType = leDeadSession;
        entry.Text = "Dead admin session removed";
        entry.ClientUser = session->FUserName;
        entry.ClientAddress = session->FLastAddress;
        entry.ClientSession = handle;
        // Logged before the session is freed, since the entry's user and address are read from it.
        LogEvent(entry);
        FreeSession(*session, "Internal error removing dead session [", leDeadSession);
    }
}

int32_t TDatabaseServer::GetLogCount() {
    // The count and each record take the section separately, so a count may be out of date by the
    // time a record is read.
    std::lock_guard lock(FLogSection);
    return FEngine.GetServerLogCount();
}

TDataLogRecord TDatabaseServer::GetLogRecord(int32_t Number) {
    std::lock_guard lock(FLogSection);
    return FEngine.GetServerLogRecord(Number);
}

} // namespace velqor
