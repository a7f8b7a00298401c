#pragma once
// The main port's connection: dispatch by request code and the handlers of
// the session requests (connect, reconnect, login, logout and the requests
// on the session, its databases, passwords and transactions). Codes without
// a handler here get 11308.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/port_thread.h"
#include "engine/server/server_session.h"
#include "engine/server/wire_table_blocks.h"

namespace velqor {

class TServerSession;
class TDataCursor;
class TDataDirectory;
struct TPreparedResult;

// The state block of the cursor as it stands.
TCursorStateBlock CursorState(TDataCursor& Cursor);
// The definitions of the cursor's table as a client takes them.
TTableDescription DescribeTable(TDataCursor& Cursor);

class TServerThread final : public TPortThread<TServerSession> {
  public:
    TServerThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket);

  protected:
    void HandleReceive(uint16_t RequestCode, bool Callback) override;

  private:
    void HandleConnect() override;
    bool EncryptionRequired() const override;
    bool AddressAdmitted() const override;
    void HandleLogin(TServerSession& Session) override;
    bool HandleSessionRequest(TServerSession& Session, uint16_t RequestCode) override;

    // The database of Handle. With TransactionEnded
    // the handle's mark of a rolled-back transaction is taken away and
    // reported there instead of failing the request.
    TDataDirectory& GetDataDirectory(TServerSession& Session, int32_t Handle,
                                     bool* TransactionEnded = nullptr);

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
    std::string BackupFilePath(TServerSession& Session, TDataDirectory& Database, const std::string& Name);
    // The reports of a backup or restore, sent as callbacks of types 4 and 5.
    static bool SendSteppedProgress(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool SendLogMessage(void* ClientData, const std::string& Message);
    // The administration operations the main port serves to any logged-in
    // user (server_thread_admin.cpp); false for any other code.
    bool HandleAdminRequest(TServerSession& Session, uint16_t RequestCode);
    friend class TMainPortRequests;

    // The cursor requests (server_thread_cursors.cpp, server_thread_records.cpp,
    // server_thread_blobs.cpp); false for a code without a handler.
    bool HandleCursorRequest(TServerSession& Session, uint16_t RequestCode);
    // The session's cursors as the request readers measure them; 11308 for
    // a handle that names none.
    TRequestPeer CursorPeer(TServerSession& Session);
    TDataCursor& SessionCursor(TServerSession& Session, int32_t Handle);
    // Whether no other cursor of the session has the cursor's table open,
    // so that the client does not hold its definitions yet.
    static bool FirstOpenOfTable(TServerSession& Session, const TDataCursor& Cursor);
    // The cursor moved to where the client stands.
    static void ApplyPosition(TDataCursor& Cursor, const TPositionPrefix& Position);
    // 11288 for a table name that is absolute or climbs out of the database.
    void CheckTableName(TServerSession& Session, TDataCursor& Cursor, const std::string& Name);
    void CheckTableName(TServerSession& Session, const TDataDirectory& Database, const std::string& Name);
    void HandleCreateCursor(TServerSession& Session);
    void HandleOpenCursor(TServerSession& Session);
    void HandleCloseCursor(TServerSession& Session);
    void HandleFreeCursor(TServerSession& Session);
    void HandleSetIndexName(TServerSession& Session);
    void HandleCursorMove(TServerSession& Session, uint16_t RequestCode);
    void HandleSetToCursor(TServerSession& Session);
    void HandleGetCurrentRecord(TServerSession& Session);
    void HandleCloneCurrentRecord(TServerSession& Session);
    void HandleReadAhead(TServerSession& Session, bool Forward);
    void HandleRecordChange(TServerSession& Session, uint16_t RequestCode);
    void HandleSetToBookmark(TServerSession& Session);
    void HandleFind(TServerSession& Session);
    void HandleLocate(TServerSession& Session);
    void HandleSetRange(TServerSession& Session);
    void HandleLocks(TServerSession& Session, uint16_t RequestCode);
    void HandleGetDataHeader(TServerSession& Session);
    void HandleTableSize(TServerSession& Session);
    // Table maintenance (server_thread_tables.cpp).
    void HandleEmptyTable(TServerSession& Session);
    void HandleCreateTable(TServerSession& Session);
    void HandleDeleteTable(TServerSession& Session);
    void HandleRenameTable(TServerSession& Session);
    void HandleAlterTable(TServerSession& Session);
    void HandleRepairTable(TServerSession& Session);
    void HandleUpgradeTable(TServerSession& Session);
    void HandleOptimizeTable(TServerSession& Session);
    void HandleCopyTable(TServerSession& Session);
    void HandleTransferText(TServerSession& Session, bool Import);
    void HandleAddIndex(TServerSession& Session, bool Primary);
    void HandleDeleteIndex(TServerSession& Session, bool All);
    // A table's maintenance run on a closed, exclusive, writable cursor
    // named by the request, under the right.
    TDataCursor& MaintainedCursor(TServerSession& Session, int32_t Handle, const std::string& TableName,
                                  uint8_t Right);
    // The database a copy or a saved result writes into: the request's own
    // for a blank name, the session's in-memory one, or another that the
    // server names for the user, open for the length of the request and
    // with the create right there (11288), as the session's path lookup
    // finds it (an unknown name is refused there). Name() is what the
    // engine's copy takes as the database.
    class TTargetDatabase {
      public:
        TTargetDatabase(TServerThread& Thread, TServerSession& Session, TDataDirectory& Own,
                        const std::string& Name);
        ~TTargetDatabase();
        TTargetDatabase(const TTargetDatabase&) = delete;
        TTargetDatabase& operator=(const TTargetDatabase&) = delete;
        TDataDirectory& Database() const { return FOpened != nullptr ? *FOpened : FOwn; }
        const std::string& Name() const { return FName; }

      private:
        TServerSession& FSession;
        TDataDirectory& FOwn;
        TDataDirectory* FOpened = nullptr;
        std::string FName;
    };
    void HandleBlockRead(TServerSession& Session, uint16_t RequestCode);
    void HandleRecordBlock(TServerSession& Session, uint16_t RequestCode);
    void HandleParamRecordBlock(TServerSession& Session, uint16_t RequestCode);
    void HandleOpenBlob(TServerSession& Session);
    void HandleFreeBlob(TServerSession& Session);
    void HandleFreeAllBlobs(TServerSession& Session);
    void HandleTextIndexParams(TServerSession& Session);
    void HandleAddExpressionFilter(TServerSession& Session);
    void HandleAddCallbackFilter(TServerSession& Session);
    void HandleFilterHandle(TServerSession& Session, uint16_t RequestCode);
    void HandleLoadFromStream(TServerSession& Session);
    void HandleSaveToStream(TServerSession& Session);
    // Writes the attached BLOBs into the cursor's open values that the
    // record's fields hold.
    void PutBlobAttachments(TDataCursor& Cursor, std::vector<uint8_t>& Record,
                            const std::vector<TBlobAttachment>& Blobs);
    static bool SendProgress(void* ClientData, uint16_t PercentDone);

    // The statement requests (server_thread_statements.cpp); false for a
    // code without a handler.
    bool HandleStatementRequest(TServerSession& Session, uint16_t RequestCode);
    // The statement of the handle, not busy with a request that waits for a
    // callback answer; 11308 otherwise.
    TServerSession::TSessionStatement& SessionStatement(TServerSession& Session, int32_t Handle);
    void HandleCreateStatement(TServerSession& Session);
    void HandlePrepareStatement(TServerSession& Session);
    void HandleExecuteStatement(TServerSession& Session);
    void HandleFreeStatement(TServerSession& Session);
    void HandleSaveResult(TServerSession& Session);
    // 1251: a procedure the user may run, with the host's procedure callback
    // on the session's engine session.
    void HandleProcedure(TServerSession& Session);
    // A SELECT's result: its database's rights, its place among the
    // session's cursors, and the description the client opens it from.
    TPreparedResult PreparedResult(TServerSession& Session, TServerSession::TSessionStatement& Entry);
    void SetResultRights(TServerSession& Session, TDataCursor& Result);
    // Up to Count records read from where Cursor stands, forward or
    // backward, ending with the first failed read.
    static std::vector<TReadAheadRecord> ReadRecords(TDataCursor& Cursor, int32_t Count, bool Forward);
    // Up to Wanted records of an executed SELECT's result from where it
    // stands, as the client's first read would take them.
    std::vector<TReadAheadRecord> FirstRecords(TDataCursor& Result, int32_t Wanted);
    static bool SendAbortProgress(void* ClientData, uint16_t PercentDone, bool& Abort);
    static bool SendDataLost(void* ClientData, uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                             bool& StopAsking);
};

} // namespace velqor
