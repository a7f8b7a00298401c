// Upgrade of a closed table whose files an older engine wrote (version bytes
// 0 to 5) to the current format. Everything the run needs from the older
// files is read and bounded first; the three new files are then written
// under the table's names in a folder of the run's own inside the table's
// folder, repaired there (the repair builds the indexes, the free chains
// and the counters) and only then put in place together, the old ones kept
// under the upgrade extensions. A failure before the swap removes the new
// files and leaves the table's folder as it was.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/older_data_header.h"
#include "engine/cursor/older_table_format.h"
#include "engine/cursor/older_value_text.h"
#include "engine/cursor/record_layout.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/step_progress.h"
#include "engine/cursor/upgrade_folder.h"
#include "engine/cursor/upgrade_swap.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_header_check.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/locale_settings.h"
#include "engine/storage/record_header.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/char_classes.h"
#include "engine/support/currency.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// What the older files are read and the new ones written in.
constexpr int32_t ChunkBytes = 1 << 20;

// Ends the log lines of the exits Run takes before it has logged that an upgrade started.
const std::string AbortedSuffix = ", upgrade aborted";

// Where a first block's header keeps the value's whole length.
constexpr int64_t TotalLengthOffset = 14;

// Gives the next multiple of 8 and leaves multiples alone: 516 becomes 520, 512 stays 512. It sets
// both the new record length and the new BLOB block size, so the two sides of any comparison must
// use it alike.
int32_t RoundUpTo8(int32_t Value) {
    return (Value + 7) / 8 * 8;
}

// ConvertFieldDefinition refuses a definition with any other type byte before it works out sizes
// and offsets from it.
bool KnownDataType(uint8_t DataType) {
    return (DataType >= dtString && DataType <= dtWord) || DataType == dtVarBytes || DataType == dtLargeInt;
}

// A new file written front to back through a buffer.
class TNewFileWriter {
  public:
    // Creates the file at once and holds it exclusively. From then on bytes go through FBuffer,
    // and the position in the file lags behind what was passed to Write.
    TNewFileWriter(TFileRegistry& Registry, bool InMemory, const std::string& Name) : FFile(Registry) {
        FFile.SetInMemory(InMemory);
        FFile.SetFileName(Name);
        FFile.SetExclusive(true);
        FFile.CreateFile();
        FBuffer.reserve(ChunkBytes);
    }
    void Write(const uint8_t* Bytes, size_t Count) {
        FBuffer.insert(FBuffer.end(), Bytes, Bytes + Count);
        // The buffer goes out whole once it reaches the chunk size. With 1048570 bytes waiting, a
        // write of 20 more sends 1048590 in one call.
        if (FBuffer.size() >= ChunkBytes) WriteBuffer();
    }
    // Only lengthens the buffer; the bytes reach the file with the next Write that fills it, or
    // with Rewrite or Finish. Count should therefore stay small, as it does for a header or the
    // padding of a block.
    void Zeros(size_t Count) { FBuffer.resize(FBuffer.size() + Count, 0); }
    // Bytes written earlier replaced (a header completed at the end).
    void Rewrite(int64_t Position, const uint8_t* Bytes, size_t Count) {
        // The bytes to be replaced may still be in the buffer. Writing it out first puts them in
        // the file and makes GetPos the true end, to which the position returns afterwards so that
        // later bytes are appended.
        WriteBuffer();
        const int64_t end = FFile.GetPos();
        FFile.Seek(Position, 0);
        FFile.Write(Bytes, static_cast<int32_t>(Count));
        FFile.Seek(end, 0);
    }
    // Everything written and the file closed; the swap syncs it before
    // moving it into place.
    void Finish() {
        // Nothing writes the buffer on destruction, so a writer dropped without this call loses
        // what is still waiting. That suits a failed run, whose files are removed anyway.
        WriteBuffer();
        FFile.CloseFile();
    }

  private:
    void WriteBuffer() {
        if (FBuffer.empty()) return;
        FFile.Write(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
        FBuffer.clear();
    }
    TEngineFile FFile;
    std::vector<uint8_t> FBuffer;
};

// The lock spans seek and read, so nothing else that takes it can move the file position in
// between. Count is narrowed to 32 bits, which is why callers read by the chunk, page or block.
void ReadAt(TEngineFile& File, int64_t Position, uint8_t* Bytes, size_t Count) {
    TEngineFileLock lock(File);
    File.Seek(Position, 0);
    File.Read(Bytes, static_cast<int32_t>(Count), false);
}

// How one field moves from its older place to its new one.
struct TFieldMove {
    // Picks the case in ConvertRecord that moves the value.
    TOlderValueForm Form = TOlderValueForm::AsNow;
    // Both offsets name the presence byte in front of the value, except that a BareAutoInc has
    // none in the older record and its offset names the value itself. ConvertFieldDefinition has
    // checked that the older value lies inside the older record.
    uint16_t OlderOffset = 0;
    uint16_t Offset = 0;
    uint16_t DataSize = 0;
    // Used only for the ScaledBcd form. It comes from the field's decimals up to version 104 and
    // from the older definition after that.
    uint8_t BcdScale = 0;
    int32_t BlobOrdinal = 0; // the record's BLOB fields numbered from 1, 0 for others
    // The name after a reserved one was changed; it serves the log lines about damaged BLOB
    // values.
    std::string FieldName;
};

// One run over one table. The read methods fill the members and check their bounds, and the write
// methods then rely on those bounds without checking again. FFields, FMoves and FParamPages only
// grow, so each run needs an object of its own.
class TTableUpgrade {
  public:
    TTableUpgrade(TDataCursor& Cursor, bool SendProgress, bool SendLog);
    void Run();

  private:
    void Log(const std::string& Line) {
        if (FSendLog) FCursor.DoLog(Line);
    }
    std::string LatestVersionText() const {
        return " upgraded to latest table version " + TDataEngine::VersionToStr(TableFileVersion);
    }
    // Never returns, so the code after a failed check can count on the range that was checked.
    [[noreturn]] void Damaged(uint16_t Code) const { FCursor.Context().RaiseError(Code); }
    void OpenOlder(TEngineFile& File, const std::string& Name);

    // Reading and bounding.
    void ReadDataHeader();
    void ReadFieldDefinitions();
    void ConvertFieldDefinition(uint16_t Position, const TOlderFieldDefinition& Older,
                                int32_t& RunningOffset);
    void ReadIndexArea();
    void CheckKeyFields(uint8_t Count, const uint16_t* Fields) const;
    void ReadTextParamChain();
    void ReadBlobHeader();
    int32_t BlobBlockOf(int32_t Offset, const std::string& Where);

    // Writing.
    struct TNewFiles {
        std::string Data, Index, Blob; // Index and Blob empty when the table has none
    };
    void WriteNewFiles(const TNewFiles& Files);
    void CloseOlderFiles();
    void AddMoves(TUpgradeSwap& Swap, const TNewFiles& Files, const std::string& Base);
    void WriteDataFile(const std::string& Name);
    void ConvertRecord(int32_t Slot, const uint8_t* Older, uint8_t* Record);
    void WriteIndexFile(const std::string& Name);
    void WriteBlobFile(const std::string& Name);
    void StartBlobRepack(const std::string& Name);
    int32_t RepackBlobValue(int32_t OlderFirst, int32_t Signature, const TFieldMove& Move, int32_t Slot);
    void FinishBlobRepack();

    TDataCursor& FCursor;
    // Members are initialised in the order they are declared. FEngine and FInMemory are taken from
    // FDirectory, and the three files from FEngine, so this order has to stay.
    TDataDirectory& FDirectory;
    TDataEngine& FEngine;
    bool FSendProgress;
    bool FSendLog;
    std::string FTableName;
    bool FInMemory;

    TEngineFile FOlderData;
    TEngineFile FOlderIndex;
    TEngineFile FOlderBlob;
    uint8_t FVersion = 0;
    std::array<uint8_t, OlderDataHeaderSize> FOlderHeaderBytes{};
    // Starts with the older values, but ReadFieldDefinitions replaces RecordLength with the new
    // length. Code that steps through the older records must use FOlderRecordLength.
    TDataHeader FHeader;
    int32_t FOlderRecordLength = 0;
    int32_t FOlderBlockSize = 0;
    int64_t FRecordsStart = 0;
    // In step with FMoves: entry i of both belongs to field number i + 1.
    std::vector<TFieldDefinition> FFields;
    std::vector<TFieldMove> FMoves;

    bool FHasIndexFile = false;
    // The raw bytes are kept because the definitions are decoded twice, once to check them and
    // once to write them.
    std::vector<uint8_t> FIndexArea;
    TOlderIndexArea FArea;
    // Older page numbers in chain order. Filled only for version 300.
    std::vector<int32_t> FParamPages;

    bool FHasBlobFile = false;
    TOlderBlobHeader FOlderBlobHeader;
    // Blocks are numbered from 1, so this is also the highest valid block number.
    int32_t FBlockCount = 0;
    // Blocks that widen are not copied: each value is written anew into
    // full blocks of the new size (readers and the repair expect every block
    // of a chain but the last to be full).
    std::optional<TNewFileWriter> FBlobRepack;
    // Counts the blocks written so far while repacking. The next block gets this number plus one.
    int32_t FNewBlockCount = 0;
    // For each older block, the number of the last value whose chain visited it. A new value
    // brings a new number, so nothing has to be cleared in between, and a block claimed by two
    // values is still copied for both.
    std::vector<int32_t> FBlockSeenBy;
    int32_t FValueCount = 0;
    // Kept between values so that their memory is used again.
    std::vector<uint8_t> FRepackBlock, FRepackPending;
};

TTableUpgrade::TTableUpgrade(TDataCursor& Cursor, bool SendProgress, bool SendLog)
    : FCursor(Cursor), FDirectory(Cursor.DataDirectory()), FEngine(FDirectory.DataEngine()),
      FSendProgress(SendProgress), FSendLog(SendLog), FTableName(Cursor.TableName()),
      FInMemory(FDirectory.InMemory()), FOlderData(FEngine.FileRegistry()),
      FOlderIndex(FEngine.FileRegistry()), FOlderBlob(FEngine.FileRegistry()) {}

void TTableUpgrade::OpenOlder(TEngineFile& File, const std::string& Name) {
    File.SetInMemory(FInMemory);
    File.SetFileName(Name);
    File.SetExclusive(true);
    File.OpenFile();
}

void TTableUpgrade::Run() {
    const std::string base = FDirectory.Directory() + FTableName;
    const std::string dataName = base + FEngine.DataExtension();
    const std::string indexName = base + FEngine.IndexExtension();
    const std::string blobName = base + FEngine.BlobExtension();
    // A replacement a crashed run left half done is finished (or dropped)
    // before the files are looked at.
    const TJournalRecoveryCounts recovered = FDirectory.RecoverJournals();

    // Held exclusively until the swap: no other run of this table can start
    // meanwhile and take the folder of this one for a leftover.
    OpenOlder(FOlderData, dataName);
    if (!FInMemory) TUpgradeFolder::RemoveLeftover(FDirectory, FTableName, recovered.Skipped == 0);
    // A file shorter than the header could not fill the array that is read next.
    if (FOlderData.GetSize() < OlderDataHeaderSize)
        FCursor.Context().RaiseErrorForTableName(VELQOR_BADSIGNATURE, {});
    ReadAt(FOlderData, 0, FOlderHeaderBytes.data(), OlderDataHeaderSize);
    // Taken from the raw bytes, because the version decides how everything after it is decoded. An
    // equal or higher version ends the run with a log line and no error.
    FVersion = FOlderHeaderBytes[DataHeaderVersionOffset];
    if (FVersion == TableFileVersion) {
        Log(FTableName + " is already at the highest table version of " +
            TDataEngine::VersionToStr(TableFileVersion) + AbortedSuffix);
        return;
    }
    if (FVersion > TableFileVersion) {
        Log(FTableName + " is already at a higher table version then the current engine version" +
            AbortedSuffix);
        return;
    }
    // The older scrambling of definitions, records, pages and blocks is not
    // known to this engine: refused before anything is written.
    if (OlderDataHeaderEncrypted(FOlderHeaderBytes)) {
        Log(FTableName + " is encrypted in a form this engine cannot read" + AbortedSuffix);
        FCursor.Context().RaiseError(VELQOR_OLDVERSION);
    }
    Log("Upgrade of table " + FTableName + " to version " + TDataEngine::VersionToStr(TableFileVersion) +
        " started at " + LogTimeText());

    // The order matters: the field count, version and block size found here bound the definitions,
    // the index key fields and the BLOB header that are read next.
    ReadDataHeader();
    ReadFieldDefinitions();
    {
        // A separate file object only asks whether the index file is there. A table without one is
        // no error: none is then read, written or moved.
        TEngineFile probe(FEngine.FileRegistry());
        probe.SetInMemory(FInMemory);
        probe.SetFileName(indexName);
        FHasIndexFile = probe.Exists();
    }
    if (FHasIndexFile) {
        OpenOlder(FOlderIndex, indexName);
        ReadIndexArea();
    }
    // Decided by the header and not by the presence of a file; ReadFieldDefinitions has confirmed
    // this count against the definitions themselves.
    FHasBlobFile = FHeader.BlobFieldCount > 0;
    if (FHasBlobFile) {
        OpenOlder(FOlderBlob, blobName);
        ReadBlobHeader();
    }

    if (FInMemory) {
        // No crash outlives an in-memory table: converted beside the old
        // files, swapped in and repaired in place.
        TUpgradeSwap swap(FDirectory);
        const TNewFiles files{swap.TempName(), FHasIndexFile ? swap.TempName() : std::string(),
                              FHasBlobFile ? swap.TempName() : std::string()};
        WriteNewFiles(files);
        // Here the older files are closed before the swap, since the repair that follows works on
        // the table's own names. In the other branch they stay open until the swap is done.
        CloseOlderFiles();
        AddMoves(swap, files, base);
        swap.Replace();
        FCursor.RepairTable(false, true, FSendProgress, FSendLog, false, false);
    } else {
        // Made complete, repair included, in a folder of its own before it
        // takes the old table's place: a run that stops anywhere leaves the
        // old table or the whole new one.
        TUpgradeFolder folder(FDirectory, FTableName);
        // The names are the table's own, only in another folder, so the repair can treat the three
        // files as an ordinary table. The name is appended directly, so the path has to end with
        // its separator.
        const std::string newBase = folder.Path() + FTableName;
        const TNewFiles files{newBase + FEngine.DataExtension(),
                              FHasIndexFile ? newBase + FEngine.IndexExtension() : std::string(),
                              FHasBlobFile ? newBase + FEngine.BlobExtension() : std::string()};
        WriteNewFiles(files);
        // Up to here the new files have a record count of 0 and indexes without pages, so they
        // must not take the table's place before this has succeeded.
        RepairInUpgradeFolder(FCursor, folder.Path(), FTableName, FSendProgress, FSendLog);
        TUpgradeSwap swap(FDirectory);
        AddMoves(swap, files, base);
        swap.Replace();
        CloseOlderFiles();
    }
    Log("Upgrade of table " + FTableName + " to version " + TDataEngine::VersionToStr(TableFileVersion) +
        " completed at " + LogTimeText());
}

void TTableUpgrade::WriteNewFiles(const TNewFiles& Files) {
    try {
        // Must come before the data file: ConvertRecord writes each BLOB value while it converts
        // the record that owns it and stores the new block number there. Without widening, block
        // numbers stay the same and the BLOB file can be copied afterwards.
        if (FHasBlobFile && RoundUpTo8(FOlderBlockSize) != FOlderBlockSize) StartBlobRepack(Files.Blob);
        WriteDataFile(Files.Data);
        if (FHasIndexFile) WriteIndexFile(Files.Index);
        if (FHasBlobFile) {
            if (FBlobRepack)
                FinishBlobRepack();
            else
                WriteBlobFile(Files.Blob);
        }
    } catch (...) {
        // Closed before the new files are removed.
        FBlobRepack.reset();
        throw;
    }
}

void TTableUpgrade::CloseOlderFiles() {
    FOlderData.CloseFile();
    if (FHasIndexFile) FOlderIndex.CloseFile();
    if (FHasBlobFile) FOlderBlob.CloseFile();
}

void TTableUpgrade::AddMoves(TUpgradeSwap& Swap, const TNewFiles& Files, const std::string& Base) {
    // Each entry names the new file, the place it takes and the name under which the old file is
    // kept. All of them have to be added before Replace, which exchanges them as one set.
    Swap.Add(Files.Data, Base + FEngine.DataExtension(), Base + FEngine.DataUpgradeExtension());
    if (FHasIndexFile)
        Swap.Add(Files.Index, Base + FEngine.IndexExtension(), Base + FEngine.IndexUpgradeExtension());
    if (FHasBlobFile)
        Swap.Add(Files.Blob, Base + FEngine.BlobExtension(), Base + FEngine.BlobUpgradeExtension());
}

// ---- Reading and bounding ----

void TTableUpgrade::ReadDataHeader() {
    const std::span<const uint8_t, OlderDataHeaderSize> bytes(FOlderHeaderBytes);
    DecodeOlderDataHeader(bytes, FEngine.SignatureDigest(), FHeader);
    // Saved now because FHeader.RecordLength is given the new length later.
    FOlderRecordLength = FHeader.RecordLength;
    FOlderBlockSize = FHeader.BlobBlockSize;
    const int64_t fileSize = FOlderData.GetSize();
    // The records follow the definitions directly. The sum is made in 64 bits so that large counts
    // cannot wrap.
    FRecordsStart = OlderDataHeaderSize + int64_t{FHeader.FieldCount} * OlderFieldDefinitionSize(FVersion);
    // NextEndingRecord is one past the last slot: 11 means ten slots, and 1 means none. All slots
    // must lie within the file, so WriteDataFile can read them without further checks. A free
    // record of 0 passes as no free slot.
    if (FHeader.FieldCount < 1 || FHeader.FieldCount > MaxFieldCount ||
        FHeader.BlobFieldCount > FHeader.FieldCount || FOlderRecordLength < OlderRecordHeaderSize ||
        FHeader.NextEndingRecord < 1 || FHeader.NextFreeRecord < 0 ||
        FHeader.NextFreeRecord >= FHeader.NextEndingRecord ||
        FRecordsStart + int64_t{FHeader.NextEndingRecord - 1} * FOlderRecordLength > fileSize)
        Damaged(VELQOR_HEADERCORRUPT);
    // The block size matters only with BLOB fields. The upper bound is tested on the rounded size,
    // because that is the size the new file uses.
    if (FHeader.BlobFieldCount > 0 &&
        (FOlderBlockSize < MinBlobBlockSize || RoundUpTo8(FOlderBlockSize) > MaxBlobBlockSize))
        Damaged(VELQOR_HEADERCORRUPT);
}

void TTableUpgrade::ReadFieldDefinitions() {
    const int32_t size = OlderFieldDefinitionSize(FVersion);
    std::vector<uint8_t> bytes(static_cast<size_t>(FHeader.FieldCount) * size);
    ReadAt(FOlderData, OlderDataHeaderSize, bytes.data(), bytes.size());
    std::vector<TOlderFieldDefinition> older(FHeader.FieldCount);
    for (uint16_t i = 0; i < FHeader.FieldCount; ++i)
        DecodeOlderFieldDefinition(FVersion, bytes.data() + static_cast<size_t>(i) * size, older[i]);
    // Runs before the definitions are converted, so that ConvertFieldDefinition copies minimum,
    // maximum and default already in their new form.
    if (FVersion < OlderVersion300) {
        // Written in the table locale's formats.
        TLocaleSettings locale;
        GetDefaultLocaleSettings(FHeader.LocaleID, locale);
        const TFormatSettings settings = WithLocaleFormats(FormatSettings(), locale);
        for (TOlderFieldDefinition& definition : older) {
            TFieldDefinition& field = definition.Field;
            for (std::string* text : {&field.Minimum, &field.Maximum, &field.Default}) {
                std::string converted;
                ConvertOldValueText(*text, field.DataType, converted, settings);
                *text = converted;
            }
        }
    }
    TStepProgress progress(FCursor, "Upgrading field definitions for " + FTableName);
    // The first value starts behind the new record header. Each ConvertFieldDefinition call moves
    // this on, so the fields must be taken in order.
    int32_t runningOffset = RecordHeaderSize;
    for (uint16_t i = 0; i < FHeader.FieldCount; ++i) {
        ConvertFieldDefinition(i, older[i], runningOffset);
        if (FSendProgress) progress.Report(i + 1, FHeader.FieldCount);
    }
    if (FSendProgress) progress.Finish();
    const auto blobs = std::count_if(FFields.begin(), FFields.end(),
                                     [](const TFieldDefinition& Field) { return Field.DataType == dtBlob; });
    // The header's count decides whether a BLOB file is read and is a factor in the computed BLOB
    // signatures, so a mismatch would make both wrong.
    if (blobs != FHeader.BlobFieldCount) Damaged(VELQOR_HEADERCORRUPT);
    // The end of the last field is rounded up, so 77 bytes make a record of 80; ConvertRecord
    // leaves the padding zero.
    const int32_t recordLength = RoundUpTo8(runningOffset);
    if (recordLength > MaxRecordSize) Damaged(VELQOR_RECTOOBIG);
    FHeader.RecordLength = static_cast<uint16_t>(recordLength);
}

void TTableUpgrade::ConvertFieldDefinition(uint16_t Position, const TOlderFieldDefinition& Older,
                                           int32_t& RunningOffset) {
    // A reference into the vector, valid only until the next field is added. Nothing in this call
    // adds another one.
    TFieldDefinition& field = FFields.emplace_back(Older.Field);
    // Keys and the record layout find fields by position.
    if (field.FieldNum != Position + 1 || !KnownDataType(field.DataType)) Damaged(VELQOR_HEADERCORRUPT);
    // An unknown subtype does not stop the upgrade; the field goes on as a BLOB without one.
    if (field.DataType == dtBlob && field.SubType != fsNone && field.SubType != fsMemo &&
        field.SubType != fsGraphic)
        field.SubType = fsNone;
    if (SameTextIgnoringAsciiCase(field.FieldName, "RecordID") ||
        SameTextIgnoringAsciiCase(field.FieldName, "RecordHash")) {
        // "RecordID" becomes "_RecordID", in whatever letter case it was written. A name that
        // grows past the limit loses its last character.
        const std::string renamed = ("_" + field.FieldName).substr(0, MaxFieldNameLength);
        Log("Field name '" + field.FieldName + "' is a reserved field name and has been changed to '" +
            renamed + "'");
        field.FieldName = renamed;
    }
    // Size and decimals have to be settled before the move copies them and before the running
    // offset is advanced by the size.
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    field.Compression = 0;
    field.Offset = static_cast<uint16_t>(std::min(RunningOffset, MaxRecordSize));

    TFieldMove& move = FMoves.emplace_back();
    move.Form = OlderValueForm(FVersion, field);
    move.OlderOffset = Older.OlderOffset;
    move.Offset = field.Offset;
    move.DataSize = field.DataSize;
    move.BcdScale = FVersion <= OlderVersion104 ? field.Decimals : Older.BcdScale;
    move.FieldName = field.FieldName;
    // The field itself is already in FFields, so the first BLOB field gets 1 and 0 stays free to
    // mean no BLOB.
    if (field.DataType == dtBlob)
        move.BlobOrdinal = static_cast<int32_t>(std::count_if(
            FFields.begin(), FFields.end(), [](const TFieldDefinition& f) { return f.DataType == dtBlob; }));
    // This is the only bound on the older place of a value: ConvertRecord copies from it without
    // looking again. The value may not overlap the older record header or run past the older
    // record.
    if (move.OlderOffset < OlderRecordHeaderSize ||
        move.OlderOffset + OlderValueSize(move.Form, field) > FOlderRecordLength)
        Damaged(VELQOR_HEADERCORRUPT);
    // One byte more for the presence byte: fields of 20 and 4 bytes take 26 together. Checking
    // after every field keeps the sum from growing far past the limit.
    RunningOffset += field.DataSize + 1;
    if (RunningOffset > MaxRecordSize) Damaged(VELQOR_RECTOOBIG);
}

void TTableUpgrade::CheckKeyFields(uint8_t Count, const uint16_t* Fields) const {
    // Tested before the loop, because Count decides how far Fields is read.
    if (Count > OlderMaxKeyFields) Damaged(VELQOR_INDEXCORRUPT);
    for (uint8_t i = 0; i < Count; ++i) {
        const uint16_t field = Fields[i];
        // The record ID and the record hash can be keys too, although their numbers lie outside
        // the table's own fields.
        const bool pseudo = field == RecordIDFieldNum || field == RecordHashFieldNum;
        if (!pseudo && (field < 1 || field > FHeader.FieldCount)) Damaged(VELQOR_INDEXCORRUPT);
    }
}

void TTableUpgrade::ReadIndexArea() {
    const int32_t areaSize = OlderIndexAreaSize(FVersion);
    if (FOlderIndex.GetSize() < areaSize) Damaged(VELQOR_INDEXCORRUPT);
    FIndexArea.assign(static_cast<size_t>(areaSize), 0);
    ReadAt(FOlderIndex, 0, FIndexArea.data(), FIndexArea.size());
    DecodeOlderIndexArea(FVersion, FIndexArea.data(), FArea);
    // The index file must be of the same version as the data file. IndexCount is bounded here
    // because it later decides how many definitions are decoded, both below and in WriteIndexFile.
    if (FArea.VersionNum != FVersion || FArea.IndexCount > MaxSecondaryIndexes) Damaged(VELQOR_INDEXCORRUPT);
    // Position 0 is the primary index and the secondary ones follow, so a count of 3 means four
    // rounds. An automatic primary is not checked, since WriteIndexFile puts a new definition in
    // its place.
    for (int32_t position = 0; position <= FArea.IndexCount; ++position) {
        if (position == 0 && FArea.AutoPrimary) continue;
        TIndexDefinition definition;
        DecodeOlderIndexDefinition(FVersion, FIndexArea.data(), position, definition);
        if (definition.KeySize > MaxKeySize) Damaged(VELQOR_INDEXCORRUPT);
        CheckKeyFields(definition.KeyFieldCount, definition.KeyFields.data());
    }
    CheckKeyFields(FArea.TextKeyFieldCount, FArea.TextKeyFields.data());
    ReadTextParamChain();
}

void TTableUpgrade::ReadTextParamChain() {
    // For other versions FParamPages stays empty, and WriteIndexFile then writes no pages behind
    // the definitions.
    if (FVersion != OlderVersion300) return;
    const int64_t pages = FOlderIndex.GetSize() / OlderIndexPageSize;
    std::vector<bool> seen(static_cast<size_t>(std::max<int64_t>(pages, 1)), false);
    // Page 0 is the header area: a link to it ends nothing.
    for (int32_t page = FArea.TextParamPage; page != 0;) {
        // The range is tested first because the page number is used as an index into seen. A page
        // met twice means the chain runs in a circle and would never end.
        if (page < 1 || page >= pages || seen[static_cast<size_t>(page)]) Damaged(VELQOR_INDEXCORRUPT);
        seen[static_cast<size_t>(page)] = true;
        FParamPages.push_back(page);
        uint8_t next[4];
        // Reads only the four bytes of the link, at byte 7 of the page. The page as a whole is
        // read later, when WriteIndexFile copies it.
        ReadAt(FOlderIndex, int64_t{page} * OlderIndexPageSize + 7, next, sizeof next);
        page = GetLE<int32_t>(next);
    }
}

void TTableUpgrade::ReadBlobHeader() {
    const int64_t fileSize = FOlderBlob.GetSize();
    if (fileSize < OlderBlobHeaderSize) Damaged(VELQOR_MEMOCORRUPT);
    std::array<uint8_t, OlderBlobHeaderSize> bytes{};
    ReadAt(FOlderBlob, 0, bytes.data(), bytes.size());
    DecodeOlderBlobHeader(bytes, FOlderBlobHeader);
    int32_t ending = FOlderBlobHeader.NextEndingBlock;
    if (FOlderBlobHeader.VersionNum != FVersion) Damaged(VELQOR_MEMOCORRUPT);
    // Before version 300 the end is kept as a byte offset and not as a block number. It is
    // converted first so that the check below works on block numbers for every version.
    if (FVersion < OlderVersion300 && !OlderBlobOffsetToBlock(ending, FOlderBlockSize, ending))
        Damaged(VELQOR_MEMOCORRUPT);
    if (ending < 1 || OlderBlobHeaderSize + int64_t{ending - 1} * FOlderBlockSize > fileSize)
        Damaged(VELQOR_MEMOCORRUPT);
    // The ending block is one past the last: 6 means blocks 1 to 5, and 1 means an empty file.
    FBlockCount = ending - 1;
}

// An older byte offset as a block number; one that cannot name a block of
// the file becomes 0, which the repair then treats as no value or link.
int32_t TTableUpgrade::BlobBlockOf(int32_t Offset, const std::string& Where) {
    int32_t block = 0;
    // The upper bound matters as much as the conversion: an offset can fall exactly on a block
    // boundary and still lie beyond the last block.
    if (OlderBlobOffsetToBlock(Offset, FOlderBlockSize, block) && block <= FBlockCount) return block;
    Log("BLOB offset " + std::to_string(Offset) + " in " + Where + " of " + FTableName +
        " is invalid and has been set to 0");
    return 0;
}

// ---- Writing ----

void TTableUpgrade::WriteDataFile(const std::string& Name) {
    // A copy, because ConvertRecord still reads FHeader for every slot.
    TDataHeader header = FHeader;
    header.VersionNum = TableFileVersion;
    header.FileSignature = FEngine.SignatureDigest();
    // Left at 0 for the repair, which counts the records.
    header.RecordCount = 0;
    header.BlobBlockSize = FHeader.BlobFieldCount > 0 ? RoundUpTo8(FOlderBlockSize) : FOlderBlockSize;
    // The highest signature that ConvertRecord can compute for a value without a stored one. With
    // 3 BLOB fields and 10 slots, the third field of slot 10 gets 9 * 3 + 3 = 30, which equals 3 *
    // 10.
    if (FVersion < OlderVersion200)
        header.LastBlobSignature = FHeader.BlobFieldCount * (FHeader.NextEndingRecord - 1);
    // The page size stays the same, which lets WriteIndexFile copy the text parameter pages whole.
    header.IndexPageSize = OlderIndexPageSize;
    header.Digest = TMD5Digest{};
    header.Encrypted = false;

    TNewFileWriter file(FEngine.FileRegistry(), FInMemory, Name);
    std::array<uint8_t, DataHeaderSize> headerBytes{};
    EncodeDataHeader(header, headerBytes);
    file.Write(headerBytes.data(), headerBytes.size());
    std::array<uint8_t, FieldDefinitionSize> definition{};
    for (const TFieldDefinition& field : FFields) {
        EncodeFieldDefinition(field, definition, TDefinitionMembers::Stored);
        file.Write(definition.data(), definition.size());
    }
    Log("Field definitions of " + FTableName + LatestVersionText());

    // Serves only to compute the record hashes, from the new definitions and the new record
    // length.
    TRecordLayout layout(FCursor.Context());
    layout.CopyFieldDefinitions(FFields, header.RecordLength, false, TFieldOrigins::None);
    // Every slot is written, deleted ones included, so each record keeps its number.
    const int32_t slots = FHeader.NextEndingRecord - 1;
    // At least one record is read at a time, even if it were longer than a chunk. With 300-byte
    // records a chunk holds 3495, so 5000 slots are read as 3495 and 1505.
    const int32_t perChunk = std::max(1, ChunkBytes / FOlderRecordLength);
    std::vector<uint8_t> older(static_cast<size_t>(perChunk) * FOlderRecordLength);
    std::vector<uint8_t> record(header.RecordLength);
    TStepProgress progress(FCursor, "Upgrading records for " + FTableName);
    for (int32_t first = 1; first <= slots; first += perChunk) {
        const int32_t count = std::min(perChunk, slots - first + 1);
        ReadAt(FOlderData, FRecordsStart + int64_t{first - 1} * FOlderRecordLength, older.data(),
               static_cast<size_t>(count) * FOlderRecordLength);
        for (int32_t i = 0; i < count; ++i) {
            ConvertRecord(first + i, older.data() + static_cast<size_t>(i) * FOlderRecordLength,
                          record.data());
            // Computed only after the whole record has been converted, so that it covers the
            // values as they are now stored. It goes directly behind the header bytes taken over
            // from the older record.
            const TMD5Digest hash = layout.CalcRecordHash(record.data());
            std::memcpy(record.data() + OlderRecordHeaderSize, hash.Bytes().data(), 16);
            file.Write(record.data(), record.size());
        }
        if (FSendProgress) progress.Report(first + count - 1, slots);
    }
    if (FSendProgress) progress.Finish();
    file.Finish();
    Log(std::to_string(slots) + " records of " + FTableName + LatestVersionText());
}

void TTableUpgrade::ConvertRecord(int32_t Slot, const uint8_t* Older, uint8_t* Record) {
    // The same buffer serves every slot. Without clearing it, NULL fields and the padding at the
    // end would keep bytes of the record before.
    std::memset(Record, 0, FHeader.RecordLength);
    std::memcpy(Record, Older, OlderRecordHeaderSize);
    for (const TFieldMove& move : FMoves) {
        const uint8_t* from = Older + move.OlderOffset;
        uint8_t* to = Record + move.Offset;
        switch (move.Form) {
        case TOlderValueForm::AsNow:
            // The form did not change, so the presence byte and the value move together to the new
            // offset.
            std::memcpy(to, from, size_t{move.DataSize} + 1);
            break;
        case TOlderValueForm::BareAutoInc:
            // The older record has no presence byte for this field, so the value counts as present
            // in every slot.
            to[0] = 1;
            std::memcpy(to + 1, from, 4);
            break;
        case TOlderValueForm::BlobOffset:
        case TOlderValueForm::BlobOffsetSigned: {
            to[0] = from[0];
            const std::string where = "field " + move.FieldName + " of record " + std::to_string(Slot);
            PutLE<int32_t>(to + 1, BlobBlockOf(GetLE<int32_t>(from + 1), where));
            // Without a stored signature one is made from slot and field, so that no two values
            // share it: with 3 BLOB fields, the second one of slot 4 gets 3 * 3 + 2 = 11.
            const int32_t signature = move.Form == TOlderValueForm::BlobOffsetSigned
                                          ? GetLE<int32_t>(from + 5)
                                          : (Slot - 1) * FHeader.BlobFieldCount + move.BlobOrdinal;
            PutLE<int32_t>(to + 5, signature);
            break;
        }
        case TOlderValueForm::ScaledBcd: {
            // A NULL value needs no conversion; the cleared record already holds a presence byte
            // of 0.
            if (from[0] == 0) break;
            int64_t currency = 0;
            try {
                currency = ScaledIntegerToCurrency(GetLE<int64_t>(from + 1));
            } catch (const std::exception&) {
                // No currency holds it: the record was damaged.
                FCursor.Context().RaiseError(VELQOR_FILECORRUPT);
            }
            TBcd bcd;
            CurrencyToBCDValue(move.BcdScale, bcd, currency);
            to[0] = 1;
            WriteBcd(bcd, to + 1);
            break;
        }
        }
        // Comes after the switch because it needs the block number and signature in their new
        // places, at bytes 1 and 5 of the field. The older block number is then replaced by the
        // first block of the rewritten value.
        if (FBlobRepack && move.BlobOrdinal > 0) {
            // Values of deleted slots were given up with their slots.
            const bool live = Older[0] != rsDeleted && to[0] != 0;
            PutLE<int32_t>(to + 1,
                           live ? RepackBlobValue(GetLE<int32_t>(to + 1), GetLE<int32_t>(to + 5), move, Slot)
                                : 0);
        }
    }
}

void TTableUpgrade::StartBlobRepack(const std::string& Name) {
    FBlobRepack.emplace(FEngine.FileRegistry(), FInMemory, Name);
    // Keeps the place of the header free. FinishBlobRepack fills it in once the number of blocks
    // is known.
    FBlobRepack->Zeros(BlobHeaderSize);
    // One entry more than there are blocks, because they are numbered from 1. The value 0 matches
    // no value, since FValueCount is raised before its first use.
    FBlockSeenBy.assign(static_cast<size_t>(FBlockCount) + 1, 0);
}

// The value whose chain starts at older block OlderFirst, written into new
// blocks as it is read (a value never has to fit in memory); returns the
// first of them. The chain is followed while it stays in the file and visits
// no block twice; a chain that ends before the length its first block
// claims gives a shorter value, which is logged.
int32_t TTableUpgrade::RepackBlobValue(int32_t OlderFirst, int32_t Signature, const TFieldMove& Move,
                                       int32_t Slot) {
    const int32_t olderData = FOlderBlockSize - BlockHeaderSize;
    const size_t newData = static_cast<size_t>(RoundUpTo8(FOlderBlockSize) - BlockHeaderSize);
    const int32_t stamp = ++FValueCount;
    // Values are written one after another, each complete before the next begins. The blocks of a
    // value are therefore consecutive, and the block after number n is n + 1.
    const int32_t first = FNewBlockCount + 1;
    std::vector<uint8_t>& block = FRepackBlock;
    block.resize(static_cast<size_t>(FOlderBlockSize));
    // The bytes read but not written yet: a block goes out once the next
    // one is known to follow.
    std::vector<uint8_t>& pending = FRepackPending;
    pending.clear();
    // Stays -1 until a first block has been read, because 0 is a valid length.
    int32_t total = -1;
    int64_t taken = 0;
    // Takes Length bytes from the front of pending, so that many must be waiting there. Only the
    // first block of a value carries its signature and total length. The rest of a short last
    // block is filled with zeros to keep all blocks the same size.
    const auto writeBlock = [&](size_t Length, bool Last) {
        TBlockHeader header;
        const int32_t number = FNewBlockCount + 1;
        header.PrevNumber = number == first ? 0 : number - 1;
        header.NextNumber = Last ? 0 : number + 1;
        header.Length = static_cast<uint16_t>(Length);
        if (number == first) {
            header.Signature = Signature;
            header.TotalLength = total;
        }
        std::array<uint8_t, BlockHeaderSize> headerBytes{};
        EncodeBlockHeader(header, headerBytes);
        FBlobRepack->Write(headerBytes.data(), headerBytes.size());
        FBlobRepack->Write(pending.data(), Length);
        FBlobRepack->Zeros(newData - Length);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(Length));
        ++FNewBlockCount;
    };
    for (int32_t number = OlderFirst; number >= 1 && number <= FBlockCount && (total < 0 || taken < total);) {
        // A block already visited for this value means the chain turns back on itself.
        if (FBlockSeenBy[static_cast<size_t>(number)] == stamp) break;
        FBlockSeenBy[static_cast<size_t>(number)] = stamp;
        ReadAt(FOlderBlob, OlderBlobHeaderSize + int64_t{number - 1} * FOlderBlockSize, block.data(),
               block.size());
        TBlockHeader header;
        DecodeBlockHeader(std::span<const uint8_t, BlockHeaderSize>(block.data(), BlockHeaderSize), header);
        if (total < 0) total = std::max(header.TotalLength, 0);
        // Takes the smallest of what the block claims, what it can hold and what the value still
        // lacks, so a wrong length cannot read past the block or exceed the total.
        const int64_t length = std::min<int64_t>({header.Length, olderData, total - taken});
        pending.insert(pending.end(), block.begin() + BlockHeaderSize,
                       block.begin() + BlockHeaderSize + length);
        taken += length;
        // With 498 data bytes in an older block and 502 in a new one, a value of 1200 is read as
        // 498, 498 and 204 and written as 502, 502 and 196. A block that is exactly full waits,
        // because its link depends on whether more follows.
        while (pending.size() > newData)
            writeBlock(newData, false);
        // Before version 300 the link is a byte offset; one that names no block ends the chain. A
        // number outside the file ends it through the loop condition.
        number = header.NextNumber;
        if (FVersion < OlderVersion300 && !OlderBlobOffsetToBlock(number, FOlderBlockSize, number)) break;
    }
    // No block was read, because the value started at 0 or beyond the last block. Nothing is
    // written and the record refers to no block.
    if (total < 0) return 0;
    // Also runs for a value of length 0, which thus gets one block of its own.
    writeBlock(pending.size(), true);
    // The first block may have been written long ago with the claimed length. If it said 1200 and
    // the chain ended after 996 bytes, the total in that block is corrected to 996.
    if (taken != total) {
        Log("BLOB value of field " + Move.FieldName + " of record " + std::to_string(Slot) + " of " +
            FTableName + " is damaged and has been cut to " + std::to_string(taken) + " bytes");
        uint8_t length[4];
        PutLE<int32_t>(length, static_cast<int32_t>(taken));
        FBlobRepack->Rewrite(BlobHeaderSize + int64_t{first - 1} * RoundUpTo8(FOlderBlockSize) +
                                 TotalLengthOffset,
                             length, sizeof length);
    }
    return first;
}

void TTableUpgrade::FinishBlobRepack() {
    TBlobHeader header;
    header.UpdateStamp = FOlderBlobHeader.UpdateStamp;
    header.VersionNum = TableFileVersion;
    header.FileSignature = FEngine.SignatureDigest();
    // Only the values of live records were written, so this count has nothing to do with the older
    // file's, and there are no free blocks to link.
    header.NextEndingBlock = FNewBlockCount + 1;
    Log("BLOB header of " + FTableName + LatestVersionText());
    std::array<uint8_t, BlobHeaderSize> headerBytes{};
    EncodeBlobHeader(header, headerBytes);
    FBlobRepack->Rewrite(0, headerBytes.data(), headerBytes.size());
    FBlobRepack->Finish();
    // Destroys the writer here, so that nothing of this run holds the new BLOB file when the
    // repair starts.
    FBlobRepack.reset();
    // The blocks went out while the records were converted, so only the end of this step is left
    // to report.
    if (FSendProgress) TStepProgress(FCursor, "Upgrading BLOB blocks for " + FTableName).Finish();
    Log(std::to_string(FNewBlockCount) + " BLOB blocks of " + FTableName + LatestVersionText());
}

void TTableUpgrade::WriteIndexFile(const std::string& Name) {
    TIndexHeader header;
    header.UpdateStamp = FArea.UpdateStamp;
    header.VersionNum = TableFileVersion;
    header.FileSignature = FEngine.SignatureDigest();
    header.NextFreePage = 0;
    // Page numbers start at 1, so this says that there are no pages yet. The repair builds the
    // index pages from the records.
    header.NextEndingPage = 1;
    header.IndexCount = FArea.IndexCount;
    // The file has room for a fixed number of definitions, and all of them are written; slots that
    // no index uses keep their default values.
    std::vector<TIndexDefinition> definitions(IndexSlotCount);
    TStepProgress progress(FCursor, "Upgrading index definitions for " + FTableName);
    for (int32_t position = 0; position <= FArea.IndexCount; ++position) {
        TIndexDefinition& definition = definitions[static_cast<size_t>(position)];
        // An older primary index without key fields stood for the record ID.
        DecodeOlderIndexDefinition(FVersion, FIndexArea.data(), position, definition);
        if (position == 0 && (FArea.AutoPrimary || definition.KeyFieldCount == 0))
            definition = MakeAutoPrimaryIndex();
        if (FSendProgress) progress.Report(position + 1, FArea.IndexCount + 1);
    }
    if (FSendProgress) progress.Finish();
    TIndexDefinition& text = definitions[TextIndexPos];
    text = MakeDefaultTextIndex();
    // Only version 300 brings its own text key fields; for the others the default text index
    // stands. ReadIndexArea has bounded the count that is copied.
    if (FVersion == OlderVersion300) {
        text.KeyFieldCount = FArea.TextKeyFieldCount;
        std::copy_n(FArea.TextKeyFields.begin(), FArea.TextKeyFieldCount, text.KeyFields.begin());
    }
    if (!FParamPages.empty()) {
        // The parameter pages are numbered anew from 1 in chain order, whatever their older
        // numbers were. Three pages become 1, 2 and 3, and the next free number is 4.
        header.DataRootPages[TextIndexPos] = 1;
        header.NextEndingPage = static_cast<int32_t>(FParamPages.size()) + 1;
    }

    TNewFileWriter file(FEngine.FileRegistry(), FInMemory, Name);
    std::array<uint8_t, IndexHeaderSize> headerBytes{};
    EncodeIndexHeader(header, headerBytes);
    file.Write(headerBytes.data(), headerBytes.size());
    std::array<uint8_t, IndexDefinitionSize> definitionBytes{};
    for (const TIndexDefinition& definition : definitions) {
        EncodeIndexDefinition(definition, definitionBytes);
        file.Write(definitionBytes.data(), definitionBytes.size());
    }
    Log("Index definitions of " + FTableName + LatestVersionText());
    // The parameter pages in chain order, each linked to the next new one.
    std::vector<uint8_t> page(OlderIndexPageSize);
    for (size_t i = 0; i < FParamPages.size(); ++i) {
        ReadAt(FOlderIndex, int64_t{FParamPages[i]} * OlderIndexPageSize, page.data(), page.size());
        TPageHeader pageHeader;
        // Points into the page buffer, so encoding the changed header replaces it in place and
        // leaves the rest of the page as it was read.
        const std::span<uint8_t, PageHeaderSize> headerPart(page.data(), PageHeaderSize);
        DecodePageHeader(headerPart, pageHeader);
        // Page i of the list has the new number i + 1, so its link is i + 2: three pages link to
        // 2, 3 and 0, where 0 ends the chain.
        pageHeader.RightNumber = i + 1 < FParamPages.size() ? static_cast<int32_t>(i) + 2 : 0;
        EncodePageHeader(pageHeader, headerPart);
        file.Write(page.data(), page.size());
    }
    file.Finish();
}

void TTableUpgrade::WriteBlobFile(const std::string& Name) {
    // Used when the older block size is already a multiple of 8. Every block then keeps its number
    // and size, so the block numbers stored in the records stay right and the free chain can be
    // taken over.
    TBlobHeader header;
    header.UpdateStamp = FOlderBlobHeader.UpdateStamp;
    header.VersionNum = TableFileVersion;
    header.FileSignature = FEngine.SignatureDigest();
    header.NextEndingBlock = FBlockCount + 1;
    header.NextFreeBlock = FOlderBlobHeader.NextFreeBlock;
    if (FVersion < OlderVersion300)
        header.NextFreeBlock = BlobBlockOf(FOlderBlobHeader.NextFreeBlock, "the BLOB header");
    Log("BLOB header of " + FTableName + LatestVersionText());

    TNewFileWriter file(FEngine.FileRegistry(), FInMemory, Name);
    std::array<uint8_t, BlobHeaderSize> headerBytes{};
    EncodeBlobHeader(header, headerBytes);
    file.Write(headerBytes.data(), headerBytes.size());
    const int32_t newBlockSize = RoundUpTo8(FOlderBlockSize);
    const int32_t perChunk = std::max(1, ChunkBytes / FOlderBlockSize);
    std::vector<uint8_t> older(static_cast<size_t>(perChunk) * FOlderBlockSize);
    TStepProgress progress(FCursor, "Upgrading BLOB blocks for " + FTableName);
    for (int32_t first = 1; first <= FBlockCount; first += perChunk) {
        const int32_t count = std::min(perChunk, FBlockCount - first + 1);
        ReadAt(FOlderBlob, OlderBlobHeaderSize + int64_t{first - 1} * FOlderBlockSize, older.data(),
               static_cast<size_t>(count) * FOlderBlockSize);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* block = older.data() + static_cast<size_t>(i) * FOlderBlockSize;
            // The first eight bytes of a block are its two links. Before version 300 they are byte
            // offsets and are turned into block numbers in the buffer; one that names no block is
            // logged and becomes 0. The rest of the block is not touched.
            if (FVersion < OlderVersion300) {
                const std::string where = "BLOB block " + std::to_string(first + i);
                PutLE<int32_t>(block, BlobBlockOf(GetLE<int32_t>(block), where));
                PutLE<int32_t>(block + 4, BlobBlockOf(GetLE<int32_t>(block + 4), where));
            }
            file.Write(block, static_cast<size_t>(FOlderBlockSize));
            file.Zeros(static_cast<size_t>(newBlockSize - FOlderBlockSize));
        }
        if (FSendProgress) progress.Report(first + count - 1, FBlockCount);
    }
    if (FSendProgress) progress.Finish();
    file.Finish();
    Log(std::to_string(FBlockCount) + " BLOB blocks of " + FTableName + LatestVersionText());
}

} // namespace

// ---- The cursor's operation ----

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
    // The run opens the table's files itself and exclusively, so the cursor must not have the
    // table open. These checks stand before the try, so a call they refuse leaves the callbacks as
    // they were.
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckNotOpen(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    try {
        if (IsRemote())
            TRemoteBranch::UpgradeTable(*this, SendProgress, SendLog);
        else
            TTableUpgrade(*this, SendProgress, SendLog).Run();
    } catch (...) {
        // The callbacks last for one upgrade only and are removed on failure as well as on
        // success. A caller has to set them again before the next run.
        SetSteppedProgressCallback(nullptr, nullptr);
        SetLogCallback(nullptr, nullptr);
        throw;
    }
    SetSteppedProgressCallback(nullptr, nullptr);
    SetLogCallback(nullptr, nullptr);
}

} // namespace velqor
