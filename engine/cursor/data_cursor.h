#pragma once
// TDataCursor: the engine's handle on one open table (or a query's result
// set). It belongs to one database object and, while open, shares the table
// object with every other cursor on the same table of that database; it
// keeps its own position, index, record buffers and copies of the field
// definitions.
//
// The read protocol: every local read runs between PrepareTableRead and
// ReadUnlockTable. Without strict change detection the table's read lock is
// taken on the first cache miss (the block cache asks the table, which asks
// for the lock); a fetch that finds the table changed by another process
// returns false with no buffer, and the caller starts its step again. The
// second try cannot fail the same way: the lock is then held.
//
// Index selection, positioning, ranges, filters, BLOBs and the text index's
// parameter pages arrive with the code that owns them; until then an open
// cursor has no current index (IndexPos NoIndexPos).
//
// This header is the cursor's face for the rest of the engine and for the
// components. The trees of its indexes, its filters and its open BLOB values
// are only forward-declared here: they and the inline members that reach
// them live in cursor_parts.h, which only the cursor's own code includes.
// The members declared inline without a body here are defined there.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_context.h"
#include "engine/cursor/cursor_limits.h"
#include "engine/cursor/record_layout.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_types.h"
#include "engine/storage/attached_object.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_header.h"
#include "engine/storage/buffered_file_reader.h"
#include "engine/storage/data_cursor_interface.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table_interface.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_page.h"
#include "engine/storage/table_record.h"
#include "engine/support/char_set.h"
#include "engine/support/data_bitmap.h"
#include "engine/support/handle_objects.h"
#include "engine/support/locale_string_list.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class TDataDirectory;
class TDataSession;
class TDataTable;
class IRemoteCursor;
struct TRemoteOpenReply;
struct TCursorStateBlock;
struct TReadAheadRecord;
class TBTreeCursor;
class TCursorFilters;
class ICursorFilter;
class TExpToken;
class TCompiledFilter;
class TFilter;
struct TDataCursorParts;
struct TCursorParts;

// The definition of a table the cursor creates, with what only the cursor
// settles. CreateTable checks and completes the definitions in place; Table's
// IndexDefinitions are IndexSlotCount slots (fewer are padded), and its
// temporary and result-set flags are the cursor's.
struct TCursorCreateParams {
    TCreateTableParams Table;
    // None keeps the engine's default stop words; an empty list has none.
    std::optional<std::vector<std::string>> TextIndexStopWords;
    // An empty set keeps the default.
    TCharSet TextIndexSpaceChars;
    TCharSet TextIndexIncludeChars;
    bool OverwriteExisting = false;
    bool LeaveOpen = false;
};

// An alter's new structure: Table as for a create (LastAutoIncID -1 keeps
// the table's counter; no stop words or an empty set keep the table's), with
// the field numbers naming the table's fields whose values the new fields
// take (a number no field has: a new, empty field).
struct TAlterTableParams {
    TCursorCreateParams Table;
    bool SuppressBackups = false;
    bool SendProgress = false;
    bool SendDataLost = false;
};

class TDataCursor : public THandleObject, public IDataCursor, public TBufferedFileReader {
  public:
    // No index chosen yet; physical order.
    static constexpr uint8_t NoIndexPos = 128;
    static constexpr uint8_t PhysicalIndexPos = 255;

    // Registers the cursor with Owner. On a remote session the server makes
    // the cursor, unless NoRemoteCall (the caller then sets RemoteID).
    explicit TDataCursor(TDataDirectory& Owner, bool NoRemoteCall = false);
    // Unregisters, then Reset; a failure to close is swallowed here: close
    // explicitly to see it.
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;

    // --- IDataCursor ---
    // Closes the cursor (temporary tables are dropped).
    void Reset() override;
    void CheckCallbacks(void* NewClientData) override;
    int32_t RemoteID() const override { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }

    // --- Names and owners ---
    TDataDirectory& DataDirectory() const { return FDataDirectory; }
    TDataSession& DataSession() const;
    TDataTable* DataTable() const { return FDataTable; }
    bool IsRemote() const;
    const std::string& TableName() const { return FContext.TableName; }
    // The bare name: no folder, no data extension, at most 60 characters.
    // Only while closed (10031).
    void SetTableName(const std::string& Value);
    const std::string& ErrorTableName() const { return FContext.ErrorTableName; }
    void SetErrorTableName(const std::string& Value);
    std::string ProperTableName() const { return FContext.ProperTableName(); }
    std::string ProperDataDirectoryName() const;
    const TCursorContext& Context() const { return FContext; }

    // --- The host's record wrapper ---
    // What the host made to show this cursor's record to its trigger and
    // error handlers; the cursor frees it when it closes.
    TAttachedObject* CallbackRecordObject() const { return FCallbackRecordObject.get(); }
    void SetCallbackRecordObject(std::unique_ptr<TAttachedObject> Value) {
        FCallbackRecordObject = std::move(Value);
    }

    // --- Flags, set before opening ---
    bool IsOpen() const { return FIsOpen; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool ResultSet() const { return FResultSet; }
    void SetResultSet(bool Value) { FResultSet = Value; }
    bool SourceTable() const { return FSourceTable; }
    void SetSourceTable(bool Value) { FSourceTable = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool SystemOpen() const { return FSystemOpen; }
    void SetSystemOpen(bool Value) { FSystemOpen = Value; }
    bool Repairing() const;
    void SetRepairing(bool Value);
    bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
    void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
    bool SuppressTriggers() const { return FSuppressTriggers; }
    void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
    bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
    void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }

    // --- Opening and closing ---
    // Nothing when open. InitializeOnly: the caller already handed the
    // cursor its table object. A failure leaves the cursor closed.
    void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
    // Nothing when closed.
    void CloseCursor(bool FreeIfTemporary = true);
    // A remote statement's result, which the server describes in the
    // statement's replies: opened without a request from the definitions,
    // index and state given (the caller sets the handle, name and flags
    // first), and brought to the state of a fresh execution, its open BLOBs,
    // filters and range dropped without a request.
    void OpenRemoteResult(const TRemoteOpenReply& Reply);
    void RefreshRemoteResult(const TCursorStateBlock& State);
    // Records the server read forward from State for the refreshed result
    // along with its execution: the first reads take them instead of asking.
    void RefreshRemoteResult(const TCursorStateBlock& State, std::vector<TReadAheadRecord> Records);

    // --- Change detection ---
    void SynchLastUpdateStamps();
    void PrepareTableRead();
    // The lazy read lock on a cache miss: true when the table changed.
    bool CheckForTableChanges();
    void ForceRefresh();
    void Refresh();
    int32_t LastDataUpdateStamp() const { return FLastDataUpdateStamp; }

    // --- Lock-file locks and flushes (none for exclusive or marked
    // read-only cursors) ---
    void ReadLockTable();
    // Keeps the lock while the table holds it for a span of reads (below).
    void ReadUnlockTable();
    void WriteLockTable();
    void WriteUnlockTable();
    // An exclusive cursor without ForceFlush keeps its buffers and only
    // raises the chosen headers' stamps.
    void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                      bool ForceBlobHeader);
    void FlushOSBuffers();
    void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);

    // --- Index trees ---
    uint8_t IndexPos() const { return FIndexPos; }
    // The current index's tree: its key, the position in it, its searches
    // and key changes.
    inline TBTreeCursor& Tree();

    // --- Record slots ---
    // Virtual so that tests can count the reads of record slots.
    virtual bool GetDataRecord(int32_t RecordNum, bool ReadAhead, bool SetOriginalNumber, TRecord*& Record,
                               uint8_t Direction = 0);
    void PutDataRecord(TRecord* Record);
    // The head of the free-slot chain (or a new slot at the end); 8961 for
    // a chained slot that is not deleted.
    void AllocateDataRecord(TRecord*& Record);

    // --- BLOB blocks (the cache's read-ahead) ---

    // --- Counters of the table ---
    int32_t LastRecordID() const;
    void SetLastRecordID(int32_t Value);
    int32_t NextRecordID();
    // A closed cursor reads it from the data header.
    int32_t LastAutoIncID();
    int32_t LastBlobSignature() const;
    void SetLastBlobSignature(int32_t Value);
    void IncRecordCount();
    int32_t PhysicalRecordsUsed() const;

    // --- Fields and record buffers ---
    TRecordLayout& Layout() { return FLayout; }
    const TRecordLayout& Layout() const { return FLayout; }
    uint16_t FieldCount() const { return FLayout.FieldCount(); }
    uint16_t RecordSize() const { return FLayout.RecordSize(); }
    const TIndexDefinition& GetIndexDefinition(uint8_t IndexPos) const;

    // --- Definitions ---
    void SetFieldMapping(std::vector<TFieldDefinition> NewFields,
                         std::vector<TExpToken*> ExpressionTrees = {});

    // --- Table maintenance ---
    void CreateTable(TCursorCreateParams& Params);
    void DeleteTable();
    void RenameTable(const std::string& NewTableName);
    void EmptyTable();

    // --- Optimize, copy and alter: the new files take the table's place only
    // when complete; a failure or a cancel leaves the table as it was ---
    // Closed, exclusive, writable cursor: the records rewritten in the order
    // of the named index (empty: the primary index; 10022 for none) with
    // their IDs, hashes and counters; the old files stay as the backup
    // unless suppressed (older backups go). Every record or none: 8965 when
    // the index does not reach every record. Returns the records written.
    int32_t OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups, bool SendProgress);
    // Open cursor: a table NewTableName in the database named (empty: the
    // cursor's own; "Memory": the in-memory one; else a folder) with the
    // cursor's visible fields as stored fields, its indexes when asked and
    // its records as the cursor sees them when asked. A table of that name
    // is replaced once the copy is complete; the source itself is refused
    // (10031).
    void CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName, bool CopyIndexes,
                   bool SendProgress, bool CopyData);
    // Closed, exclusive, writable cursor: the table takes Params' structure
    // by the cheapest road: every record copied into a new table when the
    // stored data changes, the changed indexes rebuilt when only they
    // change, else the definitions and header written. Losses are reported
    // through the data-lost callback, which may stop the alter.
    void AlterTable(TAlterTableParams& Params);
    // Copies of the open table's definitions and parameters.
    TCursorCreateParams TableDefinitionCopy();
    // A BLOB field's whole value, or into a field (a stored field by
    // position) as a value opened for writing, left open.
    std::vector<uint8_t> ReadWholeBlob(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                       bool UsePhysicalFields);
    void WriteWholeBlob(uint16_t FieldPos, uint8_t* RecordBuffer, const uint8_t* Bytes, size_t Count);

    // --- Headers ---
    // Open or closed; Password is the text of the session's password that
    // opens the table. A closed table's header is read from its file:
    // 12036 for a file not of this engine, 12035 for an older encrypted one
    // (its scrambled texts cannot be read), 10498 without its password.
    void GetDataHeader(TDataHeader& Header, std::string& Password);
    // Copies from the open table; a closed cursor leaves Header untouched.
    void GetIndexHeader(TIndexHeader& Header) const;
    void GetBlobHeader(TBlobHeader& Header) const;

    // --- Text index: one key per record, text-indexed field and distinct
    // word that is not a stop word, in slot TextIndexPos ---
    // Whether the field value (Value, at most ValueSize bytes, ending at
    // its first zero byte) holds every search word: a word ending in '*'
    // needs a word starting with the rest, any other word that is not a
    // stop word an equal word; stop words of the value count for nothing.
    // A search without words, or of stop words only, matches nothing: the
    // index answers the same.
    bool TextSearch(uint16_t FieldNum, const std::string& FieldName, std::string_view SearchWords,
                    const uint8_t* Value, int32_t ValueSize);
    // The occurrences in the value of the search words: a prefix word counts
    // every value word starting with it (stop words included), any other
    // word that is not a stop word the equal word.
    int32_t TextOccurs(uint16_t FieldNum, const std::string& FieldName, std::string_view SearchWords,
                       const uint8_t* Value, int32_t ValueSize);
    // Bitmap (its bit count made the record slots in use) := the records
    // whose field FieldNum TextSearch matches, found through the text index
    // alone. Runs inside the caller's read section; the cursor's index is
    // kept. 11280 on a remote cursor.
    void TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords, TDataBitmap& Bitmap);
    // Gives the table a new text-index definition (its key fields; the rest
    // is completed) and new parameters (nil stop words or an empty set keep
    // the table's) and builds the index over every record, all or nothing:
    // the keys go into a copy of the index file that replaces it only when
    // complete. Nothing when neither changed. Exclusive, writable cursors.
    void AlterTextIndex(TIndexDefinition& NewDefinition, const TLocaleStringList* NewStopWords,
                        const TCharSet& NewSpaceChars, const TCharSet& NewIncludeChars);

    // --- Index management (exclusive, writable cursors) ---
    // Each defines the index and builds its keys over every record, all or
    // nothing: the keys go into a copy of the index file that replaces it
    // only when the build is complete. Records that violate a unique key are
    // dropped (SuppressKeyViolation, or as the data-lost callback answers;
    // its cancel leaves the table as it was), and only once the build has
    // succeeded. A record whose key cannot be built fails the build.
    // KeySize and KeyFieldCount are filled in; 10026 for a bad key size.
    // The causes the data-lost callback is told.
    static constexpr uint8_t DataLostOther = 0;
    static constexpr uint8_t DataLostKeyViolation = 1;
    void AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation);
    void AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation);
    // By name, trimmed and without case (empty: the primary index); 10022
    // when there is none. An explicit primary index gives way to the
    // automatic one, which is built.
    void DeleteIndex(const std::string& DeleteIndexName);
    void DeleteAllIndexes();
    uint8_t IndexCount() const;
    bool AutoPrimaryIndex() const;

    // --- Verify and repair (closed, exclusive cursor; writable unless
    // VerifyOnly) ---
    // Checks the table from its headers down to every record, key and BLOB
    // block, one log line per finding; true when nothing was found. Verify
    // writes nothing (a missing index file is 11010, not made anew). Repair
    // works on copies of the table's files that take their place only when
    // the run is complete: a failure or a crash leaves the table as it was.
    bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                     bool ForceIndexRebuild, bool RecoverDeletedRecords);

    // --- Upgrade of a table an older engine wrote (closed, exclusive,
    // writable cursor) ---
    // Converts the three files to the current version; the old ones stay
    // under the upgrade extensions, and a repair ends the run. A table at
    // the current version or above is only logged. 12035 for an encrypted
    // older table, refused before anything is written; 8961, 8963 or 8965
    // for damaged older files, 9477 for records that would grow too long,
    // all with the table left as it was.
    void UpgradeTable(bool SendProgress, bool SendLog);

    // --- Position (filled by navigation) ---
    bool IsBOF() const { return FBOF; }
    bool IsEOF() const { return FEOF; }
    bool RangeInEffect() const { return FRangeInEffect; }
    // Visible records: the filtered count with filters, else the range's.
    int32_t RecordCount() const;
    int32_t TotalRecordCount() const;
    // Logical number within the range from 1; 0 when there is none (empty,
    // physical order, or an index without key statistics).
    int32_t RecordNumber() const;
    // Slot of the current record; 0 when empty.
    int32_t PhysicalRecordNumber() const;

    // --- Index keys: the current index's (see index_key.h) ---
    // Switches the current index and loads its key description; 255 is
    // physical order.
    void SelectIndex(uint8_t NewIndexPos);
    const std::string& IndexName() const;
    uint16_t KeySize() const;
    void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer);
    int32_t CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const;
    // The key the cursor stands on, in its page copy.
    inline const uint8_t* CurrentKey() const;

    // --- B-tree search and traversal ---
    // Positions on Key (or with Near on the nearest key at or after it);
    // true when a key equal at KeySize was reached (and is visible).
    bool FindKey(const uint8_t* Key, bool Near, bool KeepBounds);
    // Without the record ID of a non-unique index; positions only when found.
    bool FindExactKey(const uint8_t* Key);
    void CalcRangeSequenceNumbers();

    // --- Navigation in index order ---
    void GotoFirst();
    // Moves by N visible keys; the edge sets BOF or EOF.
    void MoveBy(int32_t N);
    bool FiltersInEffect() const;

    // --- Navigation, search, bookmarks, locks and information ---
    // Result codes of the moves.
    static constexpr int32_t NavOk = 0;
    // Move directions, also the read-ahead direction of the data cache.
    static constexpr uint8_t DirectionNone = 0;
    static constexpr uint8_t DirectionForward = 1;
    static constexpr uint8_t DirectionBackward = 2;

    // Onto the first (last) visible record with BOF (EOF) set, or empty.
    void SetToBegin();
    void SetToEnd();
    // True when RecordNumber then equals Value.
    bool SetToRecordNumber(int32_t Value);
    // 0, or 8706 (8705) past the end; Buffer (may be nil, RecordSize bytes)
    // gets the record or is cleared.
    int32_t GetNextRecord(uint8_t* RecordBuffer);
    int32_t GetPriorRecord(uint8_t* RecordBuffer);
    // Whether those reads take the neighbouring key of the current leaf
    // directly (on) or always through MoveBy: both read the same records;
    // off only for tests that compare the two.
    void SetLeafSteps(bool Value) { FLeafSteps = Value; }
    bool LeafSteps() const { return FLeafSteps; }
    const uint8_t* CurrentRecordBuffer() const { return FCurrentRecord->Buffer(); }
    void RefreshRangeAndFilters();
    // Nothing for 0.
    void CheckError(uint16_t ErrorCode, const std::string& ErrorMsg) const;
    // Onto the record current in Source (same table); 8710 when it is not
    // in this cursor's view.
    void SetToDataCursor(TDataCursor& Source);
    // The index setters: the range goes, the index is selected, the view
    // refreshed and the current record found again. 9473 for an unknown
    // name or an empty slot.
    void SetIndexPos(uint8_t Value);
    void SetIndexName(const std::string& Value);

    // Block reads for the server. Records and Bookmarks hold RecordSize and
    // BookmarkSize bytes per entry; their capacities (bytes) bound
    // NumRecords whatever it asks.
    struct TRecordBlock {
        uint8_t* Records = nullptr;
        size_t RecordsCapacity = 0;
        uint8_t* Bookmarks = nullptr;
        size_t BookmarksCapacity = 0;
    };
    int32_t ReadFirstRecordBlock(int32_t& NumRecords, const TRecordBlock& Block);
    int32_t ReadNextRecordBlock(int32_t& NumRecords, const TRecordBlock& Block);
    int32_t ReadPriorRecordBlock(int32_t& NumRecords, const TRecordBlock& Block);
    int32_t ReadLastRecordBlock(int32_t& NumRecords, const TRecordBlock& Block);
    int32_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords, const TRecordBlock& Block);
    int32_t ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer, bool ResetPosition,
                                    int32_t& NumRecords, const TRecordBlock& Block);
    // Status byte 0 read, 1 gone (8708 in the record number), 2 failed.
    void RefreshRecordBlock(int32_t NumRecords, const TRecordBlock& Block);

    // The data cache's read-ahead on a miss (read_ahead.h).
    int32_t RecordReadAheadCount(int32_t Count, uint8_t Direction) override;
    int32_t ReadAheadRecords() const { return FReadAheadRecords; }
    void SetReadAheadRecords(int32_t Value) { FReadAheadRecords = std::max(1, Value); }
    // Records a remote cursor's next and prior reads fetch per request.
    int32_t RecordsToRead() const { return FRecordsToRead; }
    void SetRecordsToRead(int32_t Value) { FRecordsToRead = std::max(1, Value); }

    // The stored fields a reader of the records needs, and the source its
    // conditions name this table's fields by (key_reads.h): while the
    // current index's key holds each of them exactly and every active
    // filter reads only key fields, moves take the current record from the
    // key and leave the stored record unread; its other fields read NULL.
    // A change through the cursor starts from the stored record and takes
    // a record read so as unchanged while its key is.
    void SetKeyReadFields(std::vector<uint16_t> Fields, const IExpressionObject* Source);
    void ClearKeyReadFields();
    // Whether the current record comes from the key (for tests and plans).
    bool ReadsFromKey();
    // Whether the current record comes from the key and RecordBuffer,
    // read so, has the key of the record Stored.
    bool SameKeyAsRead(const uint8_t* RecordBuffer, const uint8_t* Stored);

    using TKeyFields = std::array<uint16_t, MaxKeyFields>;
    // Search. Counts and partial lengths from callers are clamped to the
    // key fields and the key buffer.
    bool Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
              uint16_t PartialLength, uint8_t* NewRecordBuffer);
    bool ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer);
    bool CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount);
    // The first record of the view, in its order, whose Fields hold the
    // values in RecordBuffer (the last one's first LastPartialLength
    // characters when not 0). By an index whose leading key fields are
    // Fields; without one usable, by reading the view's records in turn.
    bool Locate(uint16_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                bool IsCaseInsensitive, uint16_t LastPartialLength, uint8_t* NewRecordBuffer);
    bool IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields, bool IsCaseInsensitive,
                                 bool MatchDescending, uint8_t& AvailableIndexPos) const;
    bool CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                                 bool PartialFieldsMatch, bool DescendingFieldsMatch) const;
    void SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                  const uint8_t* EndBuffer, int32_t EndFieldCount);
    // The range of the records whose first FieldCount key fields equal
    // KeyRecord's, then onto its first (Forward) or last record, copied into
    // RecordBuffer: SetRange, SetToBegin (SetToEnd) and GetNextRecord
    // (GetPriorRecord) in one read, with neither the old current record nor
    // the edge looked up on the way. VELQOR_EOF (VELQOR_BOF) with the buffer
    // cleared when the range is empty.
    int32_t ReadKeyRangeEdge(const uint8_t* KeyRecord, int32_t FieldCount, bool Forward,
                             uint8_t* RecordBuffer);
    // The records whose first FieldCount key fields equal KeyRecord's, read
    // at once for a reader that reads all of a new range for every row of
    // another table: each record a read through the range would give,
    // copied into Records (RecordSize bytes each) in the current index's
    // order, with its slot in Slots. No range is set and the position
    // stays where it was. False, with nothing read, when the range holds
    // more than MostRecords keys, or filters, a cached-updates table or a
    // remote cursor leave the records to be read one by one.
    bool ReadKeyRangeRecords(const uint8_t* KeyRecord, int32_t FieldCount, size_t MostRecords,
                             std::vector<uint8_t>& Records, std::vector<int32_t>& Slots);
    void ResetRange();

    // Bookmarks: 4 bytes (the slot) in physical order, else the key.
    uint16_t BookmarkSize() const;
    void GetBookmark(uint8_t* BookmarkBuffer) const;
    bool SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection);
    // -1, 0, 1; 2 when a buffer is missing.
    int32_t CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const;
    void VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
    bool ServerSynched() const { return FServerSynched; }
    void SetServerSynched(bool Value) { FServerSynched = Value; }

    // Record, table and semaphore locks (none for exclusive or marked
    // read-only cursors, but for the semaphores).
    bool RecordIsLocked() const;
    bool TableIsLocked() const;
    // 0: the current record.
    void LockRecord(int32_t RecordToLock);
    void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false);
    void LockTable();
    void UnlockTable();
    bool LockSemaphore(int32_t Number);
    bool UnlockSemaphore(int32_t Number);

    // Information, open or closed.
    std::string Description();
    double LastUpdated();
    bool Encrypted();
    std::string Password();
    int32_t BlobBlockSize();
    int32_t IndexPageSize();
    int32_t LocaleID();
    uint16_t UserMajorVersion();
    uint16_t UserMinorVersion();
    std::string VersionNum();
    bool InTransaction() const;
    int64_t TableSize() const;
    bool IndexExists(const std::string& Name) const;

    // Hooks: the procedure and its client data, passed first.
    using TSteppedProgressCallback = bool (*)(void* ClientData, const std::string& Step,
                                              uint16_t PercentDone);
    using TProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone);
    using TLogCallback = bool (*)(void* ClientData, const std::string& LogMessage);
    using TDataLostCallback = bool (*)(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                       bool& Continue, bool& StopAsking);
    void SetSteppedProgressCallback(void* ClientData, TSteppedProgressCallback Callback);
    void SetProgressCallback(void* ClientData, TProgressCallback Callback);
    void SetLogCallback(void* ClientData, TLogCallback Callback);
    void SetDataLostCallback(void* ClientData, TDataLostCallback Callback);
    // False when no hook is set.
    bool DoSteppedProgress(const std::string& Step, uint16_t PercentDone);
    bool DoProgress(uint16_t PercentDone);
    bool DoLog(const std::string& LogMessage) override;
    bool DoDataLost(uint8_t Cause, const std::string& ContextInfo, bool& Continue, bool& StopAsking);

    // The cursor's filters, their bit sets and the filter view (see
    // cursor_filters.h); the filters are not owned: the filter code
    // attaches them.
    inline TCursorFilters& Filters();

    // --- Open BLOBs ---
    // A BLOB field's value opened whole in memory under a handle; the field
    // holds the negated handle until the value is freed. FieldNum names a
    // logical field, or with UsePhysicalFields a stored one. Offsets and
    // counts below 0 raise 9998, sizes past 32 bits 10029; a field holding
    // no open value raises 10030.
    // Mode 1 reads, 2 reads and writes, 3 makes a private copy that is never
    // written back. A field already open is shared (use count + 1).
    // SystemBlob: opened by the engine, freed after the next record change.
    void OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, uint8_t Mode, bool UsePhysicalFields,
                  bool SystemBlob, int32_t& NewSize, bool NoRemoteCall = false);
    // Use count - 1; at 0 the field gets its block number back.
    void FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, bool UsePhysicalFields, bool SystemBlob);
    void GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset, uint8_t* Buffer,
                 int32_t ReadBytes, int32_t& ActualBytes, bool UsePhysicalFields);
    // PutBlob and TruncateBlob change only values open in mode 2.
    void PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset, const uint8_t* Buffer,
                 int32_t WriteBytes, bool UsePhysicalFields);
    void TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
    void GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t& Size, bool UsePhysicalFields);
    bool ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer, bool UsePhysicalFields) const;
    // Frees the values RecordBuffer holds that are unchanged or the engine's.
    void CancelAllBlobs(uint8_t* RecordBuffer);
    // Every value (ForceFree) or only the engine's; record buffers keep
    // whatever they hold.
    void FreeAllBlobs(bool ForceFree = true, bool NoRemoteCall = false);
    void CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields);
    int32_t OpenBlobCount() const;
    // --- Filters (filter_list.cpp, filter_scan.cpp, filter.cpp) ---
    // A callback filter's question: true keeps the record.
    // The same type as TFilterFunction (condition_host.h).
    using pFilterFunction = bool (*)(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                     const uint8_t* RecordBuffer, int32_t RecordNum);
    static constexpr int32_t MaxFilters = 64;
    // FilterExpr (nil for none) is parsed and verified; else NextToken is
    // taken as it is; else FilterCallBack. FilterHandle gets the new handle.
    void AddFilter(void* ClientData, const char* FilterExpr, TExpToken* NextToken, bool FreeTokens,
                   pFilterFunction FilterCallBack, bool UseExisting, bool CalculateCosts,
                   bool CaseInsensitive, bool NoPartialMatch, int32_t& FilterHandle);
    // 10050 for a handle without filter.
    TFilter& FindFilter(int32_t FilterHandle) const;
    // Handle 0: every filter.
    void DropFilter(int32_t FilterHandle, bool NoRemoteCall = false);
    // KeepPosition false when the caller sets the cursor to its beginning
    // next: the current record is then not sought again under the filter.
    void ActivateFilter(int32_t FilterHandle, bool KeepPosition = true);
    void DeactivateFilter(int32_t FilterHandle);
    void ResetFilter(int32_t FilterHandle, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                     pEvaluateFieldCallback FieldCallback, int32_t LocaleID);
    int32_t FilterCount() const;
    const std::vector<ICursorFilter*>& FilterList() const;
    // Seconds the last activation took.
    double FilterExecutionTime() const;
    TOptimizeLevel FilterOptimizeLevel() const;
    // One record by the callback or the condition; clears its bit when it
    // fails.
    bool EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber, pFilterFunction Callback,
                              void* ClientData, TCompiledFilter* Condition, TDataBitmap* Bitmap);

    // --- The filter optimiser (filter_optimizer.cpp) ---
    TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts);
    static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);

    // --- Key ranges of the current index (see index_key.h) ---
    void LowestKey(uint8_t* Key) const;
    void HighestKey(uint8_t* Key) const;

    // --- Record changes ---
    // Each change runs between its before- and after-trigger under the
    // table write lock (inside a transaction only change detection), checks
    // everything before it changes anything, and undoes what it changed
    // when a later step fails. The error callback may fail, abort or retry
    // a change that has not been stored yet.
    // 0, or 8705, 8706 or 8709 with the buffer cleared. LockIt starts an
    // edit: the old image is kept and, under the pessimistic protocol, the
    // record locked; 8708 when the buffer's hash no longer matches.
    uint16_t GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt);
    // The current record's values without its auto-increment fields; a nil
    // buffer only checks that there is a current record.
    uint16_t CloneCurrentRecord(uint8_t* RecordBuffer);
    void AppendRecord(uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                      bool SkipAutoInc, bool CopyRecordNo);
    // 8709 when no edit is pending.
    void ModifyRecord(uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks);
    void CancelRecord();
    // 8709 when there is no current record, before anything is locked.
    void DeleteRecord(uint8_t* RecordBuffer, bool RefreshFilter);
    // A remote client's record in a parameter record (per logical field a
    // presence byte, then DataSize bytes, or for a BLOB an int32 size and
    // a 4-byte index into Blobs). The outcome goes into RecordBuffer's
    // header: Status 0 with the new record's bookmark in Bookmark, or 2 with
    // the error code in the record-number bytes.
    void AddRecordBlock(int32_t& RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                        std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                        std::span<uint8_t> Bookmark);
    // The record at Bookmark changed by a parameter record: Status 0 and
    // the bookmark refreshed, 1 with 8708 when the record is gone, or 2
    // with the code.
    void UpdateRecordBlock(int32_t& RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                           std::span<const std::string> Blobs, uint8_t* RecordBuffer,
                           std::span<uint8_t> Bookmark);
    // NumRecords records, each a bookmark and the record buffer read with
    // it, deleted one by one: Status 1 for a record deleted (8708 when it
    // was gone already), 2 with the code for a failure. Buffers too small
    // for NumRecords give 9985 before anything changes.
    void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted, std::span<uint8_t> RecordsBuffer,
                           std::span<const uint8_t> BookmarksBuffer);
    // The steps of a change after its slot is written; tests make one fail.
    enum TChangeStep : uint8_t { csSlotWritten, csIndexKey, csFlush, csBlobBlock };
    virtual void ChangeStepReached(TChangeStep /*Step*/) {}

    // --- Table stream, cached updates and delimited text ---
    // The records into DestBuffer, which is made anew (its size exact):
    // mode 0 the visible records in order, 1 the same with record headers,
    // 2 the changed slots of a cached-updates copy. 11313 past 2 GB.
    void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress);
    // Appends (modes 0 and 1) or applies (mode 2) the records of a stream.
    // Everything read is checked: 11312 with a detail text, 9985 for a
    // field the table lacks. Mode 2 asks the cache-error callback what to do
    // when a record fails and never leaves a record locked.
    void LoadFromStream(const uint8_t* SourceBuffer, int32_t SourceBufferSize, uint8_t Mode,
                        bool SendProgress, bool SendErrors);
    // OperationType 0 insert, 1 modify, 2 delete; Response 0 fail, 1 abort,
    // 2 retry, 3 skip. The result is not used.
    using pCacheErrorCallback = bool (*)(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                         uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
                                         const std::exception& E, uint8_t OperationType, bool Retrying,
                                         uint8_t& Response);
    void SetCacheErrorCallback(void* ClientData, pCacheErrorCallback CacheErrorCallback);
    // The private in-memory copy of this cursor's records, made once and
    // filled again on every call.
    TDataCursor* GetCachedUpdatesCursor();
    // On the copy's cursor: its changes applied to DestCursor's table.
    void ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool SendErrors);
    // FieldDefinitions name the columns by the cursor's field names. Both
    // return the records written or added.
    int32_t ExportTable(const std::string& ExportToFile, char Delimiter, uint16_t NumberOfFields,
                        std::span<const TFieldDefinition* const> FieldDefinitions,
                        const std::string& DateFormat, const std::string& TimeFormat, char DecSeparator,
                        bool WriteHeaders, bool SendProgress);
    // With ReadHeaders the columns come from the file's first line.
    int32_t ImportTable(const std::string& FileToImport, char Delimiter, uint16_t NumberOfFields,
                        std::span<const TFieldDefinition* const> FieldDefinitions,
                        const std::string& DateFormat, const std::string& TimeFormat, char DecSeparator,
                        bool ReadHeaders, bool SendProgress);
    // The position of the logical field of that name; 9985 when none.
    uint16_t LogicalFieldPosition(const std::string& Name) const;

  protected:
    // Every fetch and allocation of an index page (index_page_access.h)
    // passes here, so that tests can make one fail; false: start again (see
    // the read protocol).
    virtual bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page);
    // The head of the free-page chain, initialised for the index at
    // IndexPos; 8965 for a chained page that still holds keys.
    virtual void AllocateIndexPage(uint8_t IndexPos, TPage*& Page);

  private:
    friend class TRecordChange;
    // The cursor's own code by concern (data_cursor_parts.h) and the parts it
    // holds (cursor_parts.h).
    friend struct TDataCursorParts;
    friend struct TCursorParts;

    [[noreturn]] void RaiseError(uint16_t Code) const { FContext.RaiseError(Code); }
    // The table object of an open cursor; 11014 when closed. Inline: each
    // record read reaches the table through it several times.
    TDataTable& Table() const {
        if (FDataTable == nullptr) RaiseClosed();
        return *FDataTable;
    }
    [[noreturn]] void RaiseClosed() const;
    IRemoteCursor& Remote();
    // Whether the active filters are, in order, FKeyReadActiveFilters.
    bool SameActiveFilters() const;

    TDataDirectory& FDataDirectory;
    TDataTable* FDataTable = nullptr;
    std::unique_ptr<IRemoteCursor> FRemote;
    int32_t FRemoteID = 0;
    TCursorContext FContext;
    TRecordLayout FLayout{FContext};

    int32_t FLastDataUpdateStamp = 0;
    int32_t FLastIndexUpdateStamp = 0;
    int32_t FLastBlobUpdateStamp = 0;
    int32_t FRefreshCount = 0;
    int32_t FTableReadHolds = 0;

    bool FIsOpen = false;
    std::unique_ptr<TAttachedObject> FCallbackRecordObject;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FResultSet = false;
    bool FSourceTable = false;
    bool FTemporary = false;
    bool FSystemOpen = false;
    bool FSuppressRecordIDs = false;
    bool FSuppressTriggers = false;
    bool FNoCursorChangeDetection = false;

    std::unique_ptr<TRecord> FCurrentRecord;
    std::unique_ptr<TRecord> FLastRecord;

    int32_t FCurRecordNumber = 0;
    uint8_t FIndexPos = NoIndexPos;
    bool FEOF = false;
    bool FBOF = false;
    int32_t FBeginSequenceNumber = 0;
    int32_t FEndSequenceNumber = 0;
    // Range keys: the largest key with the record ID a non-unique index
    // appends.
    std::array<uint8_t, MaxKeyBufferSize> FBeginBuffer{};
    std::array<uint8_t, MaxKeyBufferSize> FEndBuffer{};
    bool FRangeInEffect = false;
    // The current index's tree, its pages and the trees of other indexes
    // (cursor_parts.h), reached through FParts.
    std::unique_ptr<TCursorParts> FParts;
    // The parts the cursor's own code reaches most, by their short names.
    TBTreeCursor& FTree;
    TCursorFilters& FFilters;

    // --- Navigation, read-ahead and remote reads (state) ---
    // The next 12 visible slots past the current one (-1: none left), of
    // which TReadSteps::PrefetchAhead asks for the 4th, 8th and 12th, and
    // the slot they were found from.
    int32_t FPrefetchFrom = 0;
    int32_t FPrefetchSlots[12] = {};
    int64_t FTotalReadAheads = 0;
    int64_t FTotalSizeReadAheads = 0;

    int32_t FRecordsToRead = 1;
    bool FLeafSteps = true;
    // Reads from the key: the reader's fields and their source, and whether
    // the key of index FKeyReadIndexPos holds them.
    bool FKeyReadsOn = false;
    std::vector<uint16_t> FKeyReadFields;
    const IExpressionObject* FKeyReadSource = nullptr;
    uint8_t FKeyReadIndexPos = NoIndexPos;
    bool FKeyHoldsReadFields = false;
    // Whether the filters active then read only fields of that key, asked
    // at every record read: known for the list after FKeyReadListChanges
    // changes with the filters FKeyReadActiveFilters active.
    bool FKeyReadFiltersKnown = false;
    bool FKeyReadFiltersWithinKey = false;
    uint64_t FKeyReadListChanges = 0;
    std::vector<const ICursorFilter*> FKeyReadActiveFilters;
    int32_t FReadAheadRecords = 1;
    int32_t FScanReadAhead = 0;
    int32_t FReadAheadBlocks = 1;
    bool FServerSynched = true;

    // --- The last record change (state) ---
    bool FLastChangeStored = false;
};

} // namespace velqor
