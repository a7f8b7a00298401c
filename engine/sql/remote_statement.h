#pragma once
// The remote branch of an SQL statement: what a statement of a client
// session asks the database server to do instead of doing it itself. The
// statement calls only this interface; until the server exists, the one
// implementation refuses every request with error 11280.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velqor {

class TQueryStatement;

// What the server answers to a prepare.
struct TRemotePrepareReply {
    uint8_t StatementType = 0;
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    std::string TableName;
};

class IRemoteStatement {
  public:
    virtual ~IRemoteStatement() = default;

    // The server's ID of a new statement on the database of that ID.
    virtual int32_t CreateStatement(int32_t DataDirectoryRemoteID) = 0;
    virtual void PrepareStatement(int32_t RemoteID, std::string_view SQLText, int32_t SQLLineOffset,
                                  int32_t SQLColumnOffset, bool WantLiveResult, int32_t MaxNumOfRows,
                                  TRemotePrepareReply& Reply) = 0;
    virtual void FreeStatement(int32_t RemoteID) = 0;
    virtual void SaveResult(int32_t RemoteID, const std::string& NewDataDirectoryName,
                            const std::string& NewTableName, bool SendProgress) = 0;
};

// The branch of a statement whose server side does not exist yet.
std::unique_ptr<IRemoteStatement> NewRemoteStatement(TQueryStatement& Owner);

} // namespace velqor
