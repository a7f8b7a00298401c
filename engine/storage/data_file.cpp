/*
 * Keeps a table's data file: a fixed header, the field definitions behind it, and the record
 * slots. Header and definitions live in memory, each with its own dirty flag; setters change the
 * copy in memory, and WriteHeader and WriteFieldDefinitions put it on disk later. Opening reads
 * the header first, since its field count, record length and encryption flag decide how the rest
 * is read. Record, table and semaphore locks are taken on byte numbers counted down from the
 * engine's lock layout, not on the records themselves. Errors are raised through the owning table.
 */
#include "engine/storage/data_file.h"

#include <algorithm>
#include <climits>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_header_check.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/record_header.h"
#include "engine/storage/table_record.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

// The record length is stored in 16 bits. Lengths are rounded up to a multiple of 8, so the
// longest one that passes is 65528; the next, 65536, would no longer fit.
constexpr uint16_t MaxRecordLength = 0xFFFE;

// The next number after Value, 2147483647 being followed by 1.
int32_t NextWrapping(int32_t Value) {
    // The test comes before the addition because signed overflow is undefined. From a value of 0
    // or more the result is at least 1, so 0 is never handed out as a number.
    return Value >= INT32_MAX ? 1 : Value + 1;
}

bool SameName(const std::string& A, const std::string& B) {
    return CompareTextCI(A, B) == 0;
}

} // namespace

// The record ID and record hash fields are built once and kept apart from the definition list.
// Clearing or replacing the list leaves them, and pointers to them, valid.
TDataFile::TDataFile(ITableFileOwner* Owner, TDataEngine& Engine)
    : TTableFile(Owner, Engine), FRecordIDField(MakeRecordIDField()),
      FRecordHashField(MakeRecordHashField()) {}

TDataFile::~TDataFile() {
    // An exception that escaped a destructor would end the process. The qualified call names the
    // version that runs here in any case, as derived parts are already destroyed.
    try {
        TDataFile::CloseFile();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

void TDataFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = TDataHeader{};
    FFieldDefinitions.clear();
    FHeader.VersionNum = TableFileVersion;
    FHeader.FileSignature = FDataEngine.SignatureDigest();
    // Records are numbered from 1 and this is the number after the last slot, so 1 means that
    // there are none.
    FHeader.NextEndingRecord = 1;
    FHeader.IsDirty = true;
    FFieldLayoutFits = true;
}

void TDataFile::OpenFile() {
    TBufferedFile::OpenFile();
    FHeader = TDataHeader{};
    FFieldDefinitions.clear();
    ReadHeader();
    // Version and signature are checked before the counts behind them are used. The field count
    // decides how much ReadFieldDefinitions allocates and reads, so it is bounded before that call
    // as well.
    CheckStamp(FHeader.VersionNum, FHeader.FileSignature);
    if (FHeader.FieldCount > MaxFieldCount) RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    // No record can be read through slots shorter than a record header.
    if (FHeader.RecordLength < RecordHeaderSize) RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    // Before any enciphered byte is read.
    if (FHeader.Encrypted) FOwner->VerifyDigest(FHeader.Digest);
    ReadFieldDefinitions();
    CheckFieldLayout();
    // This comes last because GetMaxBufferCount and CreateBuffer go by the record length that was
    // read and checked above.
    InitializeBuffers();
}

void TDataFile::CheckFieldLayout() {
    // Every field's stored size must be the one its type gives (values and
    // keys are sized by it), and its presence byte and value must lie
    // inside the record.
    FFieldLayoutFits = true;
    for (const auto& stored : FFieldDefinitions) {
        // The size is computed on a copy, so the stored definition stays as read. A field takes
        // one presence byte at its offset and the value after it: offset 100 with 4 bytes ends at
        // 105, so a record length below 105 is refused.
        TFieldDefinition computed = stored;
        SetFieldDataSize(computed);
        const int32_t size = std::max(stored.DataSize, computed.DataSize);
        if (stored.DataSize != computed.DataSize || stored.Offset < RecordHeaderSize ||
            stored.Offset + 1 + size > FHeader.RecordLength)
            FFieldLayoutFits = false;
    }
    // During a repair the misfit is only noted in the flag and the definitions stay, since the
    // repair has to work on them.
    if (FFieldLayoutFits || FOwner->Repairing()) return;
    // Nothing may go on with definitions the open refused.
    FreeFieldDefinitions();
    RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
}

void TDataFile::CloseFile() {
    // The definitions are dropped without being written, so WriteFieldDefinitions must have run
    // before the close for a change to last.
    FreeFieldDefinitions();
    TBufferedFile::CloseFile();
}

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
    // Tested again here because AssignRemoteHeader takes over a header without the checks that
    // OpenFile makes.
    if (FHeader.RecordLength < RecordHeaderSize) RaiseBuffersCorrupt();
    return std::unique_ptr<TBuffer>(new (ObjectPoolForNewBuffer()) TRecord(this));
}

void TDataFile::RaiseBuffersCorrupt() {
    RaiseTableError(*FOwner, VELQOR_FILECORRUPT);
}

void TDataFile::CheckFileLimits() {
    // The count is tested with >= because one more slot must still fit: with a limit of 200000000,
    // the table is full once that many are used. The size may equal its limit.
    if (IOBlocksUsed() >= FDataEngine.MaximumNumRecords() || GetFileSize() > FDataEngine.MaximumFileSize())
        RaiseTableError(*FOwner, VELQOR_TABLEFULL);
}

void TDataFile::IncIOBlocksUsed() {
    ++FHeader.NextEndingRecord;
    MarkHeaderDirty();
}

namespace {

// The memory a temporary result's records may take in its cache before the
// rest waits in its file: a window's list or a report's rows stay whole.
constexpr int64_t TemporaryResultCacheBytes = int64_t{16} << 20;

} // namespace

// A cached record costs its length plus the TRecord object. With a setting of 2097152 bytes, a
// cost of 1000 gives 2097 buffers; a cost of 100 would give 20971 and is cut to the engine's
// count, 8192 by default. A temporary result gets at least 16 MiB, so 16777 buffers at a cost of
// 1000, and the engine's count does not apply to it. At least one buffer is kept in both cases.
int32_t TDataFile::GetMaxBufferCount() {
    // Without a record length there is nothing to divide by, so the engine's count is used as it
    // is.
    if (FHeader.RecordLength == 0) return FDataEngine.MaxDataBufferCount();
    const int64_t slot = FHeader.RecordLength + static_cast<int64_t>(sizeof(TRecord));
    if (FTemporaryResult) {
        const int64_t bytes = std::max<int64_t>(TemporaryResultCacheBytes, FDataEngine.MaxDataBufferSize());
        return static_cast<int32_t>(std::clamp<int64_t>(bytes / slot, 1, INT32_MAX));
    }
    const auto count = static_cast<int32_t>(FDataEngine.MaxDataBufferSize() / slot);
    return std::max(1, std::min(count, FDataEngine.MaxDataBufferCount()));
}

// A quarter of the cache, so that reading ahead does not push out everything else. A capacity
// below 4 would divide to 0, hence the minimum of 1.
int32_t TDataFile::GetReadAheadBufferCount() {
    return std::max(BufferCapacity() / 4, 1);
}

int64_t TDataFile::HeaderSize() const {
    return DataHeaderSizeFor(FHeader.FieldCount);
}

int32_t TDataFile::GetReadAheadCount(TBufferedFileReader* DataCursor, uint8_t Direction) {
    return FOwner->RecordReadAheadCount(DataCursor, ReadAheadBuffers(), Direction);
}

// Gives the bytes the header would have on disk, but only while memory and file agree. Unsaved
// definitions refuse it too, although the image holds the header alone. On false, Image is left
// untouched.
bool TDataFile::CleanHeaderImage(std::vector<uint8_t>& Image) const {
    if (FHeader.IsDirty || FFieldsAreDirty) return false;
    std::array<uint8_t, DataHeaderSize> bytes{};
    EncodeDataHeader(FHeader, bytes);
    Image.assign(bytes.begin(), bytes.end());
    return true;
}

void TDataFile::ReadHeader() {
    std::array<uint8_t, DataHeaderSize> bytes{};
    // The data header is never enciphered.
    ReadRun(0, bytes.data(), DataHeaderSize, false);
    DecodeDataHeader(bytes, FHeader);
    FHeader.IsDirty = false;
}

// Returns whether anything was written. Each write raises the update stamp and renews the time, so
// a needless one would look like a change to the table; ForceHeader writes even a header that is
// not dirty.
bool TDataFile::WriteHeader(bool ForceHeader) {
    if (!ForceHeader && !FHeader.IsDirty) return false;
    ++FHeader.UpdateStamp;
    // The header keeps the time less a fixed day offset. AssignRemoteCounters subtracts the same
    // offset, so both ways of filling the field agree.
    FHeader.LastUpdated = Now() - LastUpdatedDayOffset;
    std::array<uint8_t, DataHeaderSize> bytes{};
    EncodeDataHeader(FHeader, bytes);
    WriteRun(0, bytes.data(), DataHeaderSize, false);
    FOwner->MarkWrittenTo();
    // Cleared only after the write, so a dirty header stays dirty when the write raises, and the
    // next call tries again.
    FHeader.IsDirty = false;
    return true;
}

// Raises the stamp in memory only. WriteUpdateStamp can then put just those four bytes on disk
// without rewriting the header.
void TDataFile::UpdateHeaderStamp() {
    ++FHeader.UpdateStamp;
    MarkHeaderDirty();
    FOwner->MarkWrittenTo();
}

void TDataFile::WriteUpdateStamp() {
    // The stamp is the first field of the header, which is never enciphered.
    uint8_t bytes[4];
    // The lowest byte goes first: a stamp of 258 is written as 2, 1, 0, 0.
    PutLE<int32_t>(bytes, FHeader.UpdateStamp);
    WriteRun(0, bytes, 4, false);
}

// Puts the counters back to those of an empty table: no chain of free slots and no slots in use.
// The field definitions and LastBlobSignature are not reset here, so blob signatures go on from
// the last one.
void TDataFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.UpdateStamp = 0;
    FHeader.NextFreeRecord = 0;
    FHeader.NextEndingRecord = 1;
    FHeader.LastRecordID = 0;
    FHeader.LastAutoIncID = 0;
    FHeader.RecordCount = 0;
    MarkHeaderDirty();
}

void TDataFile::CheckHeader() {
    std::vector<TFieldDefinition> fields = FFieldDefinitions;
    // The size on disk: the header's own counts are what is being checked.
    const uint16_t code = CheckDataHeader(FHeader, fields, GetSize());
    // A refused header leaves the definitions as the open accepted them.
    if (code != 0) RaiseTableError(*FOwner, code);
    // The sizes the check computed are the ones the table works with.
    FFieldDefinitions = std::move(fields);
}

bool TDataFile::RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) {
    // Verify looks at copies, so that nothing it computes can reach the file.
    TDataHeader header = FHeader;
    std::vector<TFieldDefinition> fields = FFieldDefinitions;
    int64_t fileSize = GetSize();
    // The repair reports through two callbacks, one for log lines and one that shortens the file.
    // The second acts on the file at once, before the repaired header is taken over below.
    const bool valid = RepairDataHeader(
        header, fields, fileSize, VerifyOnly,
        [&](const std::string& line) { FOwner->DoLog(DataCursor, line); },
        [&](int64_t newSize) { TruncateForRepair(newSize); });
    if (!VerifyOnly) {
        // Slots of another length cannot stay cached.
        const bool reslot = header.RecordLength != FHeader.RecordLength;
        // The old buffers go before the header changes, as they were made for the old record
        // length. New ones are set up only when the new length is in place.
        if (reslot) FreeBuffers();
        FHeader = header;
        FFieldDefinitions = std::move(fields);
        // Marked even if the repair changed nothing, so the definitions are written again with the
        // next WriteFieldDefinitions.
        FFieldsAreDirty = true;
        if (reslot) InitializeBuffers();
        // The flag still describes the old definitions, so the layout is judged again with the new
        // ones.
        CheckFieldLayout();
    }
    return valid;
}

void TDataFile::UpdateHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                             bool NewEncrypted, const TMD5Digest& NewDigest,
                             const std::string& NewDescription, int32_t NewIndexPageSize,
                             int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
    FHeader.LocaleID = NewLocaleID;
    FHeader.UserMajorVersion = NewUserMajorVersion;
    FHeader.UserMinorVersion = NewUserMinorVersion;
    FHeader.Encrypted = NewEncrypted;
    FHeader.Digest = NewDigest;
    // Cuts the text to 100 bytes; a shorter one is taken whole.
    FHeader.Description = NewDescription.substr(0, 100);
    FHeader.IndexPageSize = NewIndexPageSize;
    FHeader.BlobBlockSize = NewBlobBlockSize;
    FHeader.LastAutoIncID = NewLastAutoIncID;
    MarkHeaderDirty();
}

// Replaces the field list and works out the record length from it. The caller must have set each
// DataSize, which is added up here as given. Offsets are not assigned either, only copied with the
// definition.
void TDataFile::SetFieldDefinitions(const std::vector<TFieldDefinition>& FieldDefinitions) {
    FFieldDefinitions.clear();
    FHeader.FieldCount = static_cast<uint16_t>(FieldDefinitions.size());
    FHeader.BlobFieldCount = 0;
    MarkHeaderDirty();
    int32_t length = RecordHeaderSize;
    for (const auto& definition : FieldDefinitions) {
        FFieldDefinitions.push_back(definition);
        if (definition.DataType == dtBlob) {
            // Tested before counting, so exactly MaxBlobFieldCount blob fields are accepted and
            // one more is refused.
            if (FHeader.BlobFieldCount == MaxBlobFieldCount) RaiseTableError(*FOwner, VELQOR_BLOBLIMIT);
            ++FHeader.BlobFieldCount;
        }
        // Each stored field takes a presence byte besides its value. An expression field takes no
        // room in the record.
        if (!definition.ExpressionField) length += definition.DataSize + 1;
    }
    // Rounds up to a multiple of 8: 45 becomes 48, and 48 stays 48. The sum is kept in 32 bits so
    // that the limit below sees the true length before it is cut down to 16.
    length = (length + 7) / 8 * 8;
    if (length > MaxRecordLength) RaiseTableError(*FOwner, VELQOR_RECTOOBIG);
    FHeader.RecordLength = static_cast<uint16_t>(length);
    FFieldsAreDirty = true;
    FFieldLayoutFits = true;
}

// Takes over a header and definitions that came from elsewhere. Both are marked as not dirty, so
// they are not written back from here, and the layout is taken as fitting without being checked.
void TDataFile::AssignRemoteHeader(const TDataHeader& Header, const std::vector<TFieldDefinition>& Fields) {
    FHeader = Header;
    FHeader.IsDirty = false;
    FFieldDefinitions = Fields;
    FFieldsAreDirty = false;
    FFieldLayoutFits = true;
}

void TDataFile::AssignRemoteCounters(int32_t RecordsUsed, int32_t LastAutoIncID, double LastUpdated,
                                     int32_t RecordCount) {
    // The header keeps the number after the last slot, not the count: 0 records used gives 1.
    // Nothing is marked dirty, as these counters only mirror values kept elsewhere.
    FHeader.NextEndingRecord = RecordsUsed + 1;
    FHeader.LastAutoIncID = LastAutoIncID;
    FHeader.LastUpdated = LastUpdated - LastUpdatedDayOffset;
    FHeader.RecordCount = RecordCount;
}

void TDataFile::ReadFieldDefinitions() {
    const size_t size = static_cast<size_t>(FHeader.FieldCount) * FieldDefinitionSize;
    std::vector<uint8_t> bytes(size);
    // The definitions lie in one run right behind the header, field i at DataHeaderSize + i *
    // FieldDefinitionSize. They are enciphered in an encrypted table, which is why the header's
    // flag must already be known.
    ReadRun(DataHeaderSize, bytes.data(), static_cast<int32_t>(size), FHeader.Encrypted);
    FFieldDefinitions.assign(FHeader.FieldCount, TFieldDefinition{});
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        DecodeFieldDefinition(std::span<const uint8_t, FieldDefinitionSize>(
                                  bytes.data() + i * FieldDefinitionSize, FieldDefinitionSize),
                              FFieldDefinitions[i], TDefinitionMembers::Stored);
    FFieldsAreDirty = false;
}

// Returns whether there were changes to save. With an empty list nothing reaches the disk, but the
// flag is cleared and the result is still true.
bool TDataFile::WriteFieldDefinitions() {
    if (!FFieldsAreDirty) return false;
    const size_t size = FFieldDefinitions.size() * FieldDefinitionSize;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        EncodeFieldDefinition(FFieldDefinitions[i],
                              std::span<uint8_t, FieldDefinitionSize>(bytes.data() + i * FieldDefinitionSize,
                                                                      FieldDefinitionSize),
                              TDefinitionMembers::Stored);
    // A write of no bytes would end the file there, taking the slots with it.
    if (size > 0) {
        WriteRun(DataHeaderSize, bytes.data(), static_cast<int32_t>(size), FHeader.Encrypted);
        if (FOwner->ForceBufferFlush()) Flush();
    }
    FFieldsAreDirty = false;
    return true;
}

void TDataFile::FreeFieldDefinitions() {
    FFieldDefinitions.clear();
}

// Positions count from 1, so position 1 is element 0 of the list. The two built-in fields have
// numbers of their own and are tested first. The pointer leads into the list and is no longer
// valid once the list is cleared or replaced. An unknown position gives null.
TFieldDefinition* TDataFile::GetFieldDefinitionByPos(uint16_t FieldIndex) {
    if (FieldIndex == RecordIDFieldNum) return &FRecordIDField;
    if (FieldIndex == RecordHashFieldNum) return &FRecordHashField;
    if (FieldIndex < 1 || FieldIndex > FFieldDefinitions.size()) return nullptr;
    return &FFieldDefinitions[FieldIndex - 1];
}

// A field's number need not match its place in the list, so this searches. The place found is
// stored in FieldPos on the way, which lets the caller go on by position.
TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t FieldNum) {
    if (FieldNum == RecordIDFieldNum) return &FRecordIDField;
    if (FieldNum == RecordHashFieldNum) return &FRecordHashField;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        if (FFieldDefinitions[i].FieldNum != FieldNum) continue;
        FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
        return &FFieldDefinitions[i];
    }
    return nullptr;
}

// The built-in names are compared first, so they win over a listed field of the same name.
TFieldDefinition* TDataFile::GetFieldDefinitionByName(const std::string& NameOfField) {
    if (SameName(NameOfField, FRecordIDField.FieldName)) return &FRecordIDField;
    if (SameName(NameOfField, FRecordHashField.FieldName)) return &FRecordHashField;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        if (!SameName(FFieldDefinitions[i].FieldName, NameOfField)) continue;
        FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
        return &FFieldDefinitions[i];
    }
    return nullptr;
}

// Gives the position in the list, counted from 1, and not the FieldNum of the definition, so it
// belongs with GetFieldDefinitionByPos. 0 means not found.
uint16_t TDataFile::GetFieldNumber(const std::string& NameOfField) {
    if (SameName(NameOfField, FRecordIDField.FieldName)) return RecordIDFieldNum;
    if (SameName(NameOfField, FRecordHashField.FieldName)) return RecordHashFieldNum;
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
        if (SameName(FFieldDefinitions[i].FieldName, NameOfField)) return static_cast<uint16_t>(i + 1);
    return 0;
}

// Copies only what leaves the record layout alone. DataType, DataSize and Offset are left out,
// because a change there would make the existing slots unreadable. A position outside the list
// does nothing.
void TDataFile::UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition& Buffer) {
    if (FieldIndex < 1 || FieldIndex > FFieldDefinitions.size()) return;
    TFieldDefinition& d = FFieldDefinitions[FieldIndex - 1];
    d.FieldNum = Buffer.FieldNum;
    d.FieldName = Buffer.FieldName;
    d.SubType = Buffer.SubType;
    d.Description = Buffer.Description;
    d.Required = Buffer.Required;
    d.Minimum = Buffer.Minimum;
    d.Maximum = Buffer.Maximum;
    d.Default = Buffer.Default;
    FFieldsAreDirty = true;
}

void TDataFile::IncRecordCount() {
    ++FHeader.RecordCount;
    MarkHeaderDirty();
}

void TDataFile::DecRecordCount() {
    --FHeader.RecordCount;
    MarkHeaderDirty();
}

void TDataFile::SetRecordCount(int32_t Value) {
    // An unchanged value leaves the header clean and saves a write. The other setters below do the
    // same.
    if (FHeader.RecordCount == Value) return;
    FHeader.RecordCount = Value;
    MarkHeaderDirty();
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
    // 0 means that the chain of free slots is empty, so the record goes behind the last slot. With
    // 5 slots the ending number is 6: a chain head of 3 gives 3, a head of 0 gives 6, and a head
    // of 6 or -1 is refused.
    if (FHeader.NextFreeRecord == 0) return FHeader.NextEndingRecord;
    // A chain head outside the slots would hand out a slot that is not there.
    if (FHeader.NextFreeRecord < 0 || FHeader.NextFreeRecord >= FHeader.NextEndingRecord)
        RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    return FHeader.NextFreeRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t Value) {
    if (FHeader.NextFreeRecord == Value) return;
    FHeader.NextFreeRecord = Value;
    MarkHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t Value) {
    if (FHeader.LastRecordID == Value) return;
    FHeader.LastRecordID = Value;
    MarkHeaderDirty();
}

// Counts up first and returns the new value, so the first ID of an empty table is 1. The counter
// is only in memory until the header is written.
int32_t TDataFile::GetNextRecordID() {
    FHeader.LastRecordID = NextWrapping(FHeader.LastRecordID);
    MarkHeaderDirty();
    return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t Value) {
    if (FHeader.LastAutoIncID == Value) return;
    FHeader.LastAutoIncID = Value;
    MarkHeaderDirty();
}

void TDataFile::SetLastBlobSignature(int32_t Value) {
    if (FHeader.LastBlobSignature == Value) return;
    FHeader.LastBlobSignature = Value;
    MarkHeaderDirty();
}

int32_t TDataFile::GetNextBlobSignature() {
    FHeader.LastBlobSignature = NextWrapping(FHeader.LastBlobSignature);
    MarkHeaderDirty();
    return FHeader.LastBlobSignature;
}

// Record n is locked through the single byte n below the top. In the layout for normal files
// record 5 uses 4294967295 - 5 = 4294967290, beyond any data. The last argument tells LockRegion
// to lock or to release.
bool TDataFile::LockRecord(int32_t RecordToLock) {
    return LockRegion(FDataEngine.LockLayout().RecordLockByte - RecordToLock, 1, true);
}

bool TDataFile::UnlockRecord(int32_t RecordToUnlock) {
    return LockRegion(FDataEngine.LockLayout().RecordLockByte - RecordToUnlock, 1, false);
}

bool TDataFile::UnlockRecords(const std::vector<int32_t>& Records) {
    // Record n's byte lies n below the top: the bytes ascend as the records
    // descend.
    const int64_t top = FDataEngine.LockLayout().RecordLockByte;
    std::vector<int64_t> offsets;
    offsets.reserve(Records.size());
    // Records must come in ascending order for the offsets to ascend: 3 and 7 give top - 7, then
    // top - 3.
    for (auto record = Records.rbegin(); record != Records.rend(); ++record)
        offsets.push_back(top - *record);
    return UnlockBytes(offsets);
}

// Covers the bytes of all record numbers at once, so it conflicts with any single record lock. For
// normal files it runs from 4094967295, the byte of record 200000000, to 4294967294, the byte of
// record 1.
bool TDataFile::LockTable() {
    const TLockLayout& layout = FDataEngine.LockLayout();
    return LockRegion(layout.RecordLockByte - layout.RecordLockRange, layout.RecordLockRange, true);
}

bool TDataFile::UnlockTable() {
    const TLockLayout& layout = FDataEngine.LockLayout();
    return LockRegion(layout.RecordLockByte - layout.RecordLockRange, layout.RecordLockRange, false);
}

bool TDataFile::LockRecordsFrom(int32_t First) {
    // Record n's byte lies n below the top: the higher records' bytes are
    // the lower ones.
    const TLockLayout& layout = FDataEngine.LockLayout();
    // Starts at the highest record's byte and stops at that of First. First = 1 covers the whole
    // range, and with a range of 200000000, First = 199999999 covers two bytes.
    return LockRegion(layout.RecordLockByte - layout.RecordLockRange, layout.RecordLockRange - First + 1,
                      true);
}

// Turns the lock taken by LockTable into locks on the kept records alone. Kept must ascend, as in
// UnlockRecords; with none to keep, the whole range is released.
bool TDataFile::NarrowTableLock(const std::vector<int32_t>& Kept) {
    if (Kept.empty()) return UnlockTable();
    const TLockLayout& layout = FDataEngine.LockLayout();
    std::vector<int64_t> keep;
    keep.reserve(Kept.size());
    for (auto record = Kept.rbegin(); record != Kept.rend(); ++record)
        keep.push_back(layout.RecordLockByte - *record);
    return NarrowLock(layout.RecordLockByte - layout.RecordLockRange, keep);
}

bool TDataFile::LockSemaphore(int32_t SemaphoreToLock) {
    // Semaphore numbers from 1 up lie just below the bytes of the table lock: for normal files
    // semaphore 1 is 4094967294, one under the last record's byte, so the two kinds of lock do not
    // meet.
    return LockRegion(FDataEngine.LockLayout().SemaphoreLockByte - SemaphoreToLock, 1, true);
}

bool TDataFile::UnlockSemaphore(int32_t SemaphoreToUnlock) {
    return LockRegion(FDataEngine.LockLayout().SemaphoreLockByte - SemaphoreToUnlock, 1, false);
}

} // namespace velqor
