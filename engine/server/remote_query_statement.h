#pragma once
// The client side of a remote SQL statement: each operation of a statement
// of a client session is one request to the server, whose statement of the
// session does the work. A SELECT's result is mirrored by a local cursor
// that reads the server's result cursor through the session's cursor
// requests: a canned result in the database "Remote_Query", a live one in
// the database it was read from. The client's database object follows the
// transactions that START TRANSACTION, COMMIT and ROLLBACK make on the
// server, and the server's reports during an execution (progress with or
// without abort, stepped progress, log messages, questions about lost data)
// reach the statement's own callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/wire_statement_requests.h"
#include "engine/sql/remote_statement.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TDataCursor;
class TDataDirectory;
class TRemoteDataSession;

std::unique_ptr<IRemoteStatement> MakeRemoteQueryStatement(TQueryStatement& Owner);

class TRemoteQueryStatement final : public IRemoteStatement {
  public:
    // The database that holds the local mirror of a canned result.
    static constexpr const char* CannedResultDatabase = "Remote_Query";

    explicit TRemoteQueryStatement(TQueryStatement& Owner);
    ~TRemoteQueryStatement() override;
    TRemoteQueryStatement(const TRemoteQueryStatement&) = delete;
    TRemoteQueryStatement& operator=(const TRemoteQueryStatement&) = delete;

    int32_t CreateStatement(int32_t DataDirectoryRemoteID) override;
    void PrepareStatement(int32_t RemoteID, std::string_view SQLText, int32_t SQLLineOffset,
                          int32_t SQLColumnOffset, bool WantLiveResult, int32_t MaxNumOfRows,
                          TRemotePrepareReply& Reply) override;
    void ExecuteStatement(int32_t RemoteID, const TStatementParameters& Params, bool GenPlan,
                          bool SendProgress, bool SendDataLost, bool SendLog,
                          TRemoteExecuteReply& Reply) override;
    void FreeStatement(int32_t RemoteID) override;
    void SaveResult(int32_t RemoteID, const std::string& NewDataDirectoryName,
                    const std::string& NewTableName, bool SendProgress) override;
    TDataCursor* ResultTable() const override { return FResult.get(); }
    void CloseRemoteResult() override;

  private:
    TRemoteDataSession& Session() const;
    int64_t Version() const;
    // One request with the statement's answers to the server's callbacks.
    void Call(uint16_t Code, const std::function<void(TWireItemWriter&)>& Items,
              const std::function<void(TWireItemReader&)>& ReadReply = {});
    // Types 2 to 6; false for any other.
    bool AnswerCallback(uint16_t CallbackType, TWireItemReader& Items);
    // The mirror of a prepared SELECT's result from the prepare reply.
    void OpenRemoteResult(TPreparedResult Result, bool Live);
    // The local database follows the server's transaction statements.
    void MirrorTransaction(uint8_t StatementType, const std::vector<std::string>& Tables);
    // Sizes the result's read-ahead to the rows an execution found.
    void FitResultReadAhead();

    TQueryStatement& FOwner;
    TDataDirectory* FResultDatabase = nullptr;
    std::unique_ptr<TDataCursor> FResult;
    // The read-ahead this statement last gave its result: any other value
    // is the caller's own choice, which stays.
    int32_t FResultReadAhead = 1;
    // The client answered a progress callback with abort during this run.
    bool FAborted = false;
};

} // namespace velqor
