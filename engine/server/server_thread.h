#pragma once
// The main port's connection: dispatch by request code and the handlers of
// the session requests (connect, reconnect, login, logout and the requests
// on the session, its databases, passwords and transactions). Codes without
// a handler here get 11308.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/base_thread.h"

namespace velqor {

class TServerSession;
class TDataDirectory;

// A connection that fails this many logins is closed.
constexpr int32_t kMaxFailedLogins = 3;

class TServerThread final : public TBaseThread {
  public:
    using TBaseThread::TBaseThread;

    // The pause before a refused login is answered, which keeps password
    // guessing slow; an honest client, which gives up after three tries,
    // never notices.
    static constexpr int32_t kRefusedLoginDelayMs = 1000;

  protected:
    void Reset() override;
    void HandleReceive(uint16_t RequestCode, bool Callback) override;

  private:
    void Dispatch(uint16_t RequestCode, bool Callback);
    void HandleConnect();
    void HandleReconnect();
    void HandleLogin(TServerSession& Session);
    void HandleLogout();
    // The requests of a logged-in session; false for a code without a handler.
    bool HandleSessionRequest(TServerSession& Session, uint16_t RequestCode);
    // Answers a refused connect, reconnect or login and logs it.
    void Refuse(uint16_t ResultCode, TLogEventType EventType, const std::string& Text,
                const std::string& UserName = {}, int32_t SessionHandle = -1);

    TDataDirectory& GetDataDirectory(TServerSession& Session);

    void HandleSessionParams(TServerSession& Session);
    void HandleDeleteAllMemoryTables(TServerSession& Session);
    void HandleGetTableNames(TServerSession& Session);
    void HandleTableExists(TServerSession& Session);
    void HandleOpenDataDirectory(TServerSession& Session);
    void HandleCloseDataDirectory(TServerSession& Session);
    void HandleAddPassword(TServerSession& Session);
    void HandleDeletePassword(TServerSession& Session);
    void HandleDeleteAllPasswords(TServerSession& Session);
    void HandleStartTransaction(TServerSession& Session);
    void HandleCommitTransaction(TServerSession& Session);
    void HandleRollbackTransaction(TServerSession& Session);
    void HandleBackup(TServerSession& Session);
    void HandleBackupInfo(TServerSession& Session);
    void HandleRestore(TServerSession& Session);
    // The backup file a request names, inside the database's folder; 11288
    // for a name that would lead elsewhere.
    std::string BackupFilePath(TServerSession& Session, TDataDirectory& Database);
    // The reports of a backup or restore, sent as callbacks of types 4 and 5.
    static bool SendSteppedProgress(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool SendLogMessage(void* ClientData, const std::string& Message);
    void HandleModifyUserPassword(TServerSession& Session);
    void HandleGetDatabaseNames(TServerSession& Session);
    void HandleGetProcedureNames(TServerSession& Session);
    void HandleGetDatabaseUser(TServerSession& Session);
    void HandleGetServerName(TServerSession& Session);
    void HandleGetServerDescription(TServerSession& Session);
    void HandleGetDateTime(TServerSession& Session);
    void HandleGetUTCDateTime(TServerSession& Session);

    int32_t FFailedLogins = 0;
    // The user of the session of the request being served, for its log lines.
    std::string FUserName;
};

} // namespace velqor
