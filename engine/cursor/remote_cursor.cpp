/*
 * Chooses the object that carries a cursor's requests to the server, and defines the substitute
 * used when the engine has no factory for one. NewRemoteCursor looks up the factory through the
 * session's engine and either returns what it makes or builds the substitute. The substitute can
 * be created and given callbacks without an error; a request made through it ends in Refuse, which
 * raises the error for the session it was built with. A missing remote branch therefore shows at
 * the first request and not when the cursor's branch is made.
 */
#include "engine/cursor/remote_cursor.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"

namespace velqor {

namespace {

// Each pure virtual of IRemoteCursor needs an override here, or the class becomes abstract and
// NewRemoteCursor no longer compiles. TakeReadAhead is not overridden, so the base's empty body
// applies and read-ahead records are dropped without an error.
class TUnavailableRemoteCursor : public IRemoteCursor {
  public:
    explicit TUnavailableRemoteCursor(TDataSession& Session) : FDataSession(Session) {}

    // Overrides with a result need no return statement, since Refuse is declared as never
    // returning.
    int32_t CreateCursor(int32_t) override { Refuse(); }
    // Freeing and closing are refused like the rest, so cleanup after a failed CreateCursor must
    // not call them expecting silence.
    void FreeCursor(int32_t) override { Refuse(); }
    TRemoteOpenReply OpenCursor(int32_t, const std::string&, bool, bool) override { Refuse(); }
    void CloseCursor(int32_t) override { Refuse(); }
    TCursorStateBlock Move(int32_t, TRemoteMove, const TPositionPrefix&, size_t) override { Refuse(); }
    TCursorStateBlock SetToRecordNumber(int32_t, int32_t, size_t) override { Refuse(); }
    // Refuse leaves before anything is written, so the record buffer and the state keep what the
    // caller had in them; the zeros promised for a result other than 0 are not filled in here.
    uint16_t ReadRecord(int32_t, bool, const TPositionPrefix&, int32_t, const TCursorShape&, uint8_t*,
                        TCursorStateBlock&) override {
        Refuse();
    }
    uint16_t GetCurrentRecord(int32_t, const TPositionPrefix&, uint8_t*, bool, const TCursorShape&,
                              TCursorStateBlock&) override {
        Refuse();
    }
    bool SetToBookmark(int32_t, std::span<const uint8_t>, bool, bool, TCursorStateBlock&) override {
        Refuse();
    }
    TCursorStateBlock ChangeRecord(int32_t, TRecordChangeRequest::TKind, const TPositionPrefix&,
                                   std::span<const uint8_t>, bool, bool, size_t,
                                   const std::vector<TBlobAttachment>&) override {
        Refuse();
    }
    void CancelRecord(int32_t) override { Refuse(); }
    void UnlockRecord(int32_t, const TPositionPrefix&, int32_t) override { Refuse(); }
    void UnlockTable(int32_t) override { Refuse(); }
    bool LockSemaphore(int32_t, int32_t, bool) override { Refuse(); }
    bool Find(const TFindRequest&, const TCursorShape&, uint8_t*, TCursorStateBlock&) override { Refuse(); }
    bool Locate(const TLocateRequest&, const TCursorShape&, uint8_t*, TCursorStateBlock&) override {
        Refuse();
    }
    TCursorStateBlock SetRange(const TSetRangeRequest&, size_t) override { Refuse(); }
    TCursorStateBlock SetIndexName(const TSetIndexNameRequest&, size_t) override { Refuse(); }
    TCursorStateBlock SetToCursor(const TSetToCursorRequest&, size_t) override { Refuse(); }
    uint16_t CloneRecord(const TPositionRequest&, const TCursorShape&, std::vector<uint8_t>&,
                         std::vector<std::vector<uint8_t>>&, TCursorStateBlock&) override {
        Refuse();
    }
    int64_t TableSize(int32_t) override { Refuse(); }
    TBlockReadReply ReadRecordBlock(const TBlockReadRequest&, const TPositionPrefix&,
                                    const TCursorShape&) override {
        Refuse();
    }
    TCursorStateBlock RecordBlock(uint16_t, TRecordBlockRequest&, int32_t&, const TCursorShape&) override {
        Refuse();
    }
    TCursorStateBlock ParamRecordBlock(uint16_t, TParamRecordRequest&, int32_t&,
                                       const TCursorShape&) override {
        Refuse();
    }
    void FlushBuffers(int32_t, bool) override { Refuse(); }
    void FlushOSBuffers(int32_t) override { Refuse(); }
    void CreateTable(int32_t, const std::string&, bool, const TCursorCreateParams&) override { Refuse(); }
    void DeleteTable(int32_t, const std::string&) override { Refuse(); }
    void RenameTable(int32_t, const std::string&, const std::string&) override { Refuse(); }
    TCursorStateBlock EmptyTable(int32_t, size_t) override { Refuse(); }
    void GetDataHeader(int32_t, const std::string&, TDataHeader&, std::string&) override { Refuse(); }
    void AlterTable(const TAlterTableRequest&) override { Refuse(); }
    // A refusal arrives as an error and not as false, which a caller would take to mean that the
    // repair found something.
    bool RepairTable(const TRepairTableRequest&) override { Refuse(); }
    void UpgradeTable(const TUpgradeTableRequest&) override { Refuse(); }
    void OptimizeTable(const TOptimizeTableRequest&) override { Refuse(); }
    TCursorStateBlock CopyTable(const TCopyTableRequest&, size_t) override { Refuse(); }
    TCursorStateBlock TransferText(uint16_t, const TTextTableRequest&, size_t) override { Refuse(); }
    TCursorStateBlock AddIndex(bool, const TAddIndexRequest&) override { Refuse(); }
    TCursorStateBlock DeleteIndex(const TDeleteIndexRequest&) override { Refuse(); }
    TCursorStateBlock DeleteAllIndexes(const TPositionRequest&) override { Refuse(); }
    void OpenBlob(int32_t, uint16_t, std::span<uint8_t>, uint8_t, bool, bool,
                  std::vector<uint8_t>&) override {
        Refuse();
    }
    void FreeBlob(int32_t, uint16_t, std::span<const uint8_t>, bool, bool) override { Refuse(); }
    void FreeAllBlobs(int32_t, bool) override { Refuse(); }
    // Sends nothing to a server, so it does not refuse, and a cursor can install its callbacks
    // before its first request. The pointer is taken by value and not stored, so the callbacks
    // object is destroyed once the call is over; a caller must not keep a raw pointer to it.
    void SetCallbacks(std::unique_ptr<IRemoteCursorCallbacks>) override {}
    int32_t AddExpressionFilter(int32_t, TExpToken*, bool, bool, bool, uint8_t&) override { Refuse(); }
    int32_t AddCallbackFilter(int32_t, bool, bool) override { Refuse(); }
    TCursorStateBlock ChangeFilter(int32_t, TRemoteFilterChange, const TPositionPrefix&, int32_t, size_t,
                                   double&) override {
        Refuse();
    }
    TTextIndexParamsBlock GetTextIndexParams(int32_t) override { Refuse(); }
    std::vector<uint8_t> SaveToStream(int32_t, const TPositionPrefix&, uint8_t, bool, size_t,
                                      TCursorStateBlock&) override {
        Refuse();
    }
    TCursorStateBlock LoadFromStream(int32_t, const TPositionPrefix&, std::span<const uint8_t>, uint8_t, bool,
                                     bool, size_t) override {
        Refuse();
    }

  private:
    // The attribute is what lets the overrides above end without a value. It holds only as long as
    // RaiseRemoteUnavailable itself never returns; coming back from here would be undefined
    // behaviour.
    [[noreturn]] void Refuse() const { RaiseRemoteUnavailable(FDataSession); }

    // Held by reference and not owned: the session must outlive this object, because Refuse passes
    // it on with each refused request.
    TDataSession& FDataSession;
};

} // namespace

std::unique_ptr<IRemoteCursor> NewRemoteCursor(TDataSession& Session) {
    // The factory is looked up on each call, so one set later serves only the branches made after
    // that; a substitute already handed out stays in use by its cursor.
    if (const TRemoteCursorFactory factory = Session.DataEngine().RemoteCursorFactory())
        return factory(Session);
    return std::make_unique<TUnavailableRemoteCursor>(Session);
}

} // namespace velqor
