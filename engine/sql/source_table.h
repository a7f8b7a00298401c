#pragma once
// A table of a statement as the text names it: its database (a folder, the
// in-memory database or, on a server, a database name), its table name and
// its correlation name, with where the name stands for messages. Preparation
// opens it; the statement then reads its rows through the table's cursor
// into the current record buffer, which feeds expression evaluation. The
// joins that start from this table lead to the tables joined to it; reading
// a row of the whole join positions every table of that tree.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expression_services.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/model_property.h"
#include "engine/sql/table_join.h"
#include "engine/storage/database_rights.h"

namespace velqor {

class TDataBitmap;
class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TKeptJoinRows;

class TSourceTable : public IExpressionObject {
  public:
    explicit TSourceTable(TDataQuery& Owner);
    // Closes the cursor and its database.
    ~TSourceTable() override;
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery& DataQuery() const { return FDataQuery; }
    TDataDirectory* DataDirectory() const { return FDataDirectory; }
    TDataCursor* DataCursor() const { return FDataCursor.get(); }
    const std::string& DirectoryName() const { return FDirectoryName; }

    // A name with a path ("data\orders", "Memory\Temp") names its own
    // database; a bare name the statement's. The data extension is dropped,
    // and the table name becomes the alias while none is set. Ignored once
    // the table is open.
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value);
    const std::string& AliasName() const { return FAliasName; }
    void SetAliasName(const std::string& Value);

    // Opens the database and the table's cursor; a cursor that may serve as
    // a live result (WantLive) is opened writable. A server session asks for
    // the database's folder and the user's rights, and needs the read right.
    void Open(bool WantLive);
    // Opens the database the name points to and, on a server, checks the
    // session's Right on it; the caller closes it through the session.
    TDataDirectory* OpenDatabase(TDatabaseRight Right) const;
    // The stored field of that name (ignoring case), 0 when none.
    uint16_t FindField(const std::string& SourceFieldName) const;
    // The first stored field; false when the table has none.
    bool FindFirstFieldName(uint16_t& FieldNumber, std::string& FieldName) const;
    // The stored fields the statement reads of this table's rows, as its
    // columns are bound: they decide whether an index key can give the rows.
    void NoteFieldRead(uint16_t FieldNum);
    const std::vector<uint16_t>& FieldsRead() const { return FFieldsRead; }
    // A fresh current record buffer of the cursor's record size.
    void InitializeCurRecordBuffer();
    uint8_t* CurRecordBuffer() { return FCurRecordBuffer.data(); }
    const uint8_t* CurRecordBuffer() const { return FCurRecordBuffer.data(); }

    // The condition every row read from this table must meet (ANDed).
    TExpToken* JoinScanTokens() const { return FJoinScanTokens.get(); }
    void AddJoinScanTokens(TExpToken* NextJoinToken);
    // While set, only the records whose slot bit is set here may be read:
    // the bit set of the cursor's own filters, taken while they stood, for
    // reads that go through a key range with those filters put aside.
    void SetPassingRecords(const TDataBitmap* Value) { FPassingRecords = Value; }
    // While set, the reads go over kept copies of the table's rows instead
    // of its cursor: those of KeptRowsEdgeRecordRead's run.
    void SetKeptRows(const TKeptJoinRows* Value);

    // Reading into the current record buffer: live records that meet the
    // join scan condition; the end of the table sets BeginOfTable or
    // EndOfTable instead of raising.
    void FirstRecord();
    void LastRecord();
    void NextRecord();
    void PriorRecord();
    void RefreshRecord();
    // The same over the join tree below this table; true when every table
    // of the tree stands on a row of one combination (a LEFT OUTER target
    // without a match reads NULL). The combinations run with the last join
    // fastest. JoinType is that of the join that reads this table (jtNone
    // for the driver).
    bool FirstRecordRead(TJoinType JoinType = jtNone);
    bool LastRecordRead(TJoinType JoinType = jtNone);
    bool NextRecordRead();
    bool PriorRecordRead();
    bool RefreshRecordRead();
    // FirstRecordRead (LastRecordRead) over the records of the current
    // index whose first FieldCount key fields equal KeyRecord's: the range
    // stays set for the reads that follow.
    bool KeyRangeEdgeRecordRead(bool Forward, const uint8_t* KeyRecord, int32_t FieldCount);
    // FirstRecordRead (LastRecordRead) over the kept rows [First, Last):
    // the run stays set for the reads that follow.
    bool KeptRowsEdgeRecordRead(bool Forward, size_t First, size_t Last);
    // FirstRecordRead (LastRecordRead) over Count records read ahead, each
    // of the cursor's record size, from slots Slots: the run stays set for
    // the reads that follow, until the next edge read of another kind.
    bool ReadRowsEdgeRecordRead(bool Forward, const uint8_t* Rows, const int32_t* Slots, size_t Count);
    // A join found without reading that no row matches: both edges reached.
    bool NoRecordRead();
    // Advances the joins up to JoinPos (0-based) as an odometer.
    bool PriorJoinReadNext(int JoinPos);
    bool PriorJoinReadPrior(int JoinPos);
    // Every column of this table and of the tables joined below it reads
    // NULL until a row is read again.
    void ClearJoinRows();

    // ---- Joins from this table ----
    const std::vector<std::unique_ptr<TJoin>>& Joins() const { return FJoins; }
    std::vector<std::unique_ptr<TJoin>>& Joins() { return FJoins; }
    // ANDs the condition into a join to the target of that type or a
    // placeholder one; else a new join. Takes ownership of NextJoinToken.
    void AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken, TSourceTable* NewTargetTable);
    bool IsJoinedTo(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const;
    TJoin* GetJoin(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const;
    // The targets of the real joins follow this table in join order,
    // recursively.
    void BumpJoinOrders();
    void ReduceJoins();
    // Every join condition must be a boolean condition.
    void VerifyJoins(bool AllowUnknownTypes);
    // 1-based position of the last join whose target ExistingJoin depends
    // upon; 0 when none.
    size_t GetJoinPosition(const TJoin& ExistingJoin) const;

  private:
    // The folder of the server database the name points to, as the
    // session's look-up gives it; 11294 when it gives none.
    std::string ServerDatabasePath() const;
    // One direction of the readers over the join tree.
    bool EdgeRecordRead(bool Forward);
    // The joins of the edge record read, or on to the next record.
    bool JoinsFromEdgeRecord(bool Forward);
    bool StepRecordRead(bool Forward);
    bool PriorJoinRead(int JoinPos, bool Forward);
    // Initializes the joins in order; All goes on after a failure.
    bool InitializeJoins(bool Forward, bool All);
    bool AtEdge(bool Forward) const { return Forward ? FEndOfTable : FBeginOfTable; }
    void SkipToNextRecord();
    void SkipToPriorRecord();
    // Reads on to the next acceptable record, or to the edge.
    void SkipRecords(bool Forward);
    // SkipRecords over the run of rows read ahead.
    void SkipRunRows(bool Forward);
    // The slot of the current record.
    int32_t CurrentSlot() const;
    // True when the current record may be returned.
    bool AcceptRecord();
    void CloseTable() noexcept;

    TDataQuery& FDataQuery;
    // Set when preparation opens the table.
    TDataDirectory* FDataDirectory = nullptr;
    std::unique_ptr<TDataCursor> FDataCursor;
    std::string FDirectoryName;
    std::string FTableName;
    std::string FAliasName;
    std::string FWrittenName; // the value last given to SetTableName
    std::vector<uint8_t> FCurRecordBuffer;
    std::vector<uint16_t> FFieldsRead; // sorted, each once
    TExpTokenPtr FJoinScanTokens;
    const TDataBitmap* FPassingRecords = nullptr;
    const TKeptJoinRows* FKeptRows = nullptr;
    // While on, the reads go over a run of rows read ahead (kept rows or a
    // key range's records) instead of the cursor: the rows [First, Last) of
    // FRunRows, with their slots in FRunSlots when known, and one past the
    // current row in it: First before its first row, Last + 1 after its
    // last one.
    bool FRunOn = false;
    const uint8_t* FRunRows = nullptr;
    const int32_t* FRunSlots = nullptr;
    size_t FRunFirst = 0;
    size_t FRunLast = 0;
    size_t FRunPos = 0;
    std::vector<std::unique_ptr<TJoin>> FJoins;

  public:
    VELQOR_PROPERTY(uint16_t, JoinOrder)
    VELQOR_PROPERTY(uint16_t, OutputOrder) // 1-based position in the text
    VELQOR_PROPERTY(bool, Exclusive)
    VELQOR_PROPERTY(int32_t, Line) // position of the name in the text
    VELQOR_PROPERTY(int32_t, Column)
    VELQOR_PROPERTY(bool, BeginOfTable)
    VELQOR_PROPERTY(bool, EndOfTable)
};

} // namespace velqor
