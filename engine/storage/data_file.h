#pragma once
// A table's data file: the 512-byte header, the field definitions (768 bytes
// each, enciphered as one run on an encrypted table) and the fixed-length
// record slots, cached as TRecord buffers. Also the record, whole-table and
// semaphore byte locks, which lie in the data file's lock range.
//
// What is read from the file is not trusted: a header whose counts or field
// layout do not fit the file raises 8961, and a free-record pointer outside
// the slots raises 8961 when it is used.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/data_header.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/header_repair_log.h"
#include "engine/storage/table_file.h"

namespace velqor {

class TDataFile : public TTableFile {
  public:
    TDataFile(ITableFileOwner* Owner, TDataEngine& Engine);
    ~TDataFile() override;

    void OpenFile() override;
    void CloseFile() override;
    void CreateFile() override;

    // Block cache.
    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    void CheckFileLimits() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBufferCount() override;
    // A query's temporary result keeps far more of its records cached than
    // a shared table: the rows just made are read back at once, by this
    // process alone, and a small cache would send them to the file first.
    void SetTemporaryResult(bool Value) { FTemporaryResult = Value; }
    int32_t GetReadAheadBufferCount() override;
    int32_t IOBlockSize() const override { return FHeader.RecordLength; }
    int32_t BufferSize() const override { return FHeader.RecordLength; }
    int64_t HeaderSize() const override;
    int32_t IOBlocksUsed() const override { return BlocksBeforeEnding(FHeader.NextEndingRecord); }
    int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 64; }
    int32_t GetReadAheadCount(TBufferedFileReader* DataCursor, uint8_t Direction) override;

    // Header.
    void ReadHeader() override;
    bool CleanHeaderImage(std::vector<uint8_t>& Image) const override;
    bool WriteHeader(bool ForceHeader) override;
    void UpdateHeaderStamp() override;
    // Writes only the header's update stamp in place, before a commit's
    // journal: whoever looks at the table after a writer died mid-commit sees
    // a changed stamp and finishes the commit from the journal first.
    void WriteUpdateStamp();
    void ClearHeader() override;
    void CheckHeader() override;
    bool RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) override;
    const TDataHeader& GetHeader() const { return FHeader; }
    // A remote table's header and fields as its server describes them; a
    // remote table has no file to write them to.
    void AssignRemoteHeader(const TDataHeader& Header, const std::vector<TFieldDefinition>& Fields);
    // The counters a remote cursor's replies carry.
    void AssignRemoteCounters(int32_t RecordsUsed, int32_t LastAutoIncID, double LastUpdated,
                              int32_t RecordCount);
    void UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                      bool NewEncrypted, const TMD5Digest& NewDigest, const std::string& NewDescription,
                      int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);

    // Field definitions.
    void SetFieldDefinitions(const std::vector<TFieldDefinition>& FieldDefinitions);
    void ReadFieldDefinitions();
    bool WriteFieldDefinitions();
    void FreeFieldDefinitions();
    const std::vector<TFieldDefinition>& FieldDefinitions() const { return FFieldDefinitions; }
    bool FieldsAreDirty() const { return FFieldsAreDirty; }
    // 65535 and 65534 give the record ID and record hash pseudo-fields; a
    // position outside the fields gives nullptr.
    TFieldDefinition* GetFieldDefinitionByPos(uint16_t FieldIndex);
    // The first field of that number or name, with its FieldPos set.
    TFieldDefinition* GetFieldDefinitionByNumber(uint16_t FieldNum);
    TFieldDefinition* GetFieldDefinitionByName(const std::string& NameOfField);
    uint16_t GetFieldNumber(const std::string& NameOfField);
    void UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer);
    // Whether every field has the size its type gives and lies inside the
    // record (false only after an open for repair of a damaged table).
    bool FieldLayoutFits() const { return FFieldLayoutFits; }

    // Counters.
    void IncRecordCount();
    void DecRecordCount();
    int32_t RecordCount() const { return FHeader.RecordCount; }
    void SetRecordCount(int32_t Value);
    // The slot the next new record takes: the head of the free chain, or the
    // end of the file when the chain is empty.
    int32_t GetNextFreeRecordNumber() const;
    void SetNextFreeRecordNumber(int32_t Value);
    int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
    void SetLastRecordID(int32_t Value);
    int32_t GetNextRecordID();
    int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
    void SetLastAutoIncID(int32_t Value);
    int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
    void SetLastBlobSignature(int32_t Value);
    int32_t GetNextBlobSignature();

    // Header values.
    const std::string& Description() const { return FHeader.Description; }
    double LastUpdated() const { return FHeader.LastUpdated + LastUpdatedDayOffset; }
    bool Encrypted() const { return FHeader.Encrypted; }
    uint16_t FieldCount() const { return FHeader.FieldCount; }
    uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
    int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
    int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
    int32_t LocaleID() const { return FHeader.LocaleID; }
    uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
    uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
    uint8_t VersionNum() const { return FHeader.VersionNum; }

    // Byte locks: true when the range was locked or unlocked.
    bool LockRecord(int32_t RecordToLock);
    bool UnlockRecord(int32_t RecordToUnlock);
    // The locks of Records (ascending), every one held, released together.
    bool UnlockRecords(const std::vector<int32_t>& Records);
    bool LockTable();
    bool UnlockTable();
    // One lock over record First and every record above it, up to the last
    // the table can have. It starts where the whole-table lock starts, so
    // the calls below release it as they release that one.
    bool LockRecordsFrom(int32_t First);
    // Gives up the whole-table lock (or the one above) but for the records
    // Kept (ascending), which stay locked throughout; the whole lock goes
    // when none is kept.
    bool NarrowTableLock(const std::vector<int32_t>& Kept);
    bool LockSemaphore(int32_t SemaphoreToLock);
    bool UnlockSemaphore(int32_t SemaphoreToUnlock);

  private:
    void MarkHeaderDirty() { FHeader.IsDirty = true; }
    void CheckFieldLayout();

    TDataHeader FHeader;
    bool FFieldsAreDirty = false;
    bool FFieldLayoutFits = true;
    bool FTemporaryResult = false;
    std::vector<TFieldDefinition> FFieldDefinitions;
    TFieldDefinition FRecordIDField;
    TFieldDefinition FRecordHashField;
};

} // namespace velqor
