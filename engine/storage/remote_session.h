#pragma once
// The remote branch of a session and of its database objects: the requests
// a session in client/server mode sends instead of doing the work locally.
// The local objects call only this interface; until the database server
// exists, the one implementation refuses every request with error 11280, so
// the branch is unreachable in practice (no session can be connected).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TDataSession;

class IRemoteSession {
  public:
    virtual ~IRemoteSession() = default;

    // The session's settings changed while logged in.
    virtual void SetSessionParams() = 0;

    virtual void AddPassword(const std::string& Value) = 0;
    virtual void DeletePassword(const std::string& Value) = 0;
    virtual void DeleteAllPasswords() = 0;

    // Opens a database on the server: its ID there and whether it is
    // read-only.
    virtual void OpenDataDirectory(const std::string& Name, bool KeepSharedTablesOpen, int32_t& RemoteID,
                                   bool& ReadOnly) = 0;
    virtual void CloseDataDirectory(int32_t RemoteID) = 0;
    virtual void ListTableNames(int32_t RemoteID, std::vector<std::string>& Names) = 0;
    virtual bool DataTableExists(int32_t RemoteID, const std::string& SearchTableName) = 0;
    // Transactions of a database on the server; an empty list starts a full
    // transaction.
    virtual void StartTransaction(int32_t RemoteID, const std::vector<std::string>& TablesList) = 0;
    virtual void CommitTransaction(int32_t RemoteID, bool ReleaseLocks, bool ForceFlush) = 0;
    virtual void RollbackTransaction(int32_t RemoteID) = 0;
};

// Raises 11280, a connection to the session's server cannot be made: the
// answer of every remote branch until the server exists.
[[noreturn]] void RaiseRemoteUnavailable(const TDataSession& Session);

// The branch of a session whose server side does not exist yet.
std::unique_ptr<IRemoteSession> NewRemoteSession(TDataSession& Owner);

} // namespace velqor
