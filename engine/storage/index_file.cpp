/*
 * Keeps the header and the index definitions of a table's index file in memory, over the page
 * buffering of TBufferedFile. Opening reads the header, checks it, and only then reads the
 * definitions and sets up the buffers. Later changes touch only memory and set one of two marks,
 * FHeader.IsDirty or FIndexesAreDirty, which WriteHeader and WriteIndexDefinitions use to decide
 * whether to write. Slot 0 is the primary index, slots 1 to IndexCount the secondary ones, and
 * TextIndexPos the text index. Code that changes a definition must call RestampDefinitions
 * afterwards.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_page.h"
#include "engine/support/char_classes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {
namespace {

// Stands in for the name in error messages, since slot 0 itself has an empty one.
const std::string PrimaryIndexName = "Primary";

// A view into the image and not a copy, so the image must outlive it. Slot 2 starts at byte 1536;
// the caller keeps the slot within the image.
std::span<const uint8_t, IndexDefinitionSize> DefinitionBytes(const std::vector<uint8_t>& image,
                                                              int32_t slot) {
    return std::span<const uint8_t, IndexDefinitionSize>(image.data() + size_t(slot) * IndexDefinitionSize,
                                                         IndexDefinitionSize);
}

} // namespace

TIndexFile::TIndexFile(ITableFileOwner* Owner, TDataEngine& Engine) : TTableFile(Owner, Engine) {}

TIndexFile::~TIndexFile() {
    try {
        // Named with its class because no override of a derived class can run from a destructor.
        TIndexFile::CloseFile();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

// Sets up the header in memory only. The definitions stay blank until SetDefaultIndexDefinitions
// or the Add methods fill them, and both parts still have to be written.
void TIndexFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = TIndexHeader{};
    ClearIndexDefinitions();
    FHeader.VersionNum = TableFileVersion;
    FHeader.FileSignature = FDataEngine.SignatureDigest();
    // Pages count from 1, which leaves 0 free to mean that there is no page.
    FHeader.NextEndingPage = 1;
    MarkHeaderDirty();
}

void TIndexFile::OpenFile() {
    TBufferedFile::OpenFile();
    FHeader = TIndexHeader{};
    ClearIndexDefinitions();
    // Has to come before the definitions, because IndexCount decides how many of them are decoded.
    ReadHeader();
    CheckStamp(FHeader.VersionNum, FHeader.FileSignature);
    // Refuses the count here, although ReadIndexDefinitions would cut it to the limit and carry on
    // with a header known to be wrong.
    if (FHeader.IndexCount > MaxSecondaryIndexes) RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    // The page size comes from the data header: pages of another size than a
    // table can be made with would not be read as pages.
    const int32_t pageSize = FOwner->IndexPageSize();
    if (pageSize < MinIndexPageSize || pageSize > MaxIndexPageSize)
        RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    ReadIndexDefinitions();
    InitializeBuffers();
}

void TIndexFile::CloseFile() {
    // Done first, so the definitions are gone even if closing the file throws.
    ClearIndexDefinitions();
    TBufferedFile::CloseFile();
}

// Returns false when the file opened as it was and true when a new one had to be made, whose
// indexes are then the default, empty ones. Only a missing or unreadable file is replaced; another
// error, such as a corrupt header, goes on to the caller.
bool TIndexFile::OpenOrRecreateFile() {
    uint16_t code = 0;
    try {
        OpenFile();
        return false;
    } catch (const EVELQOREngineError& e) {
        if (e.ErrorCode != VELQOR_OSENOENT && e.ErrorCode != VELQOR_READERR) throw;
        code = e.ErrorCode;
    }
    // The open may have failed after the file itself was opened, for example while reading the
    // header, so it is closed before it is renamed or created.
    CloseFile();
    if (code == VELQOR_READERR) {
        // The unreadable file is never simply replaced: it is kept for
        // whoever wants to look at it.
        const std::string name = FileName();
        const std::string backupName =
            ForceExtension(name, FDataEngine.IndexExtension(), FDataEngine.IndexBackupExtension());
        TEngineFile backup(Registry());
        backup.SetFileName(backupName);
        backup.SetInMemory(InMemory());
        backup.SetHidden(Hidden());
        // Makes room for the rename. Only the latest unreadable file is kept, not a series of
        // them.
        if (backup.Exists()) backup.DeleteFile();
        RenameFile(backupName);
        // The new file must be created under the table's own name and not under the backup's.
        SetFileName(name);
        FOwner->DoLog(nullptr, "The index file of the table " + FOwner->ProperTableName() +
                                   " could not be read and was made anew; the old file was kept as " +
                                   backupName);
    }
    CreateFile();
    SetDefaultIndexDefinitions();
    // Both writes are forced, so they do not depend on the marks. With IndexCount at 0, the
    // definitions written are those of slot 0 and the text index.
    WriteHeader(true);
    WriteIndexDefinitions(true);
    // Opening again sends the new file through the same checks as any other and sets up the
    // buffers, which CreateFile here does not do.
    CloseFile();
    OpenFile();
    return true;
}

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
    return std::unique_ptr<TBuffer>(new (ObjectPoolForNewBuffer()) TPage(this));
}

void TIndexFile::RaiseBuffersCorrupt() {
    RaiseTableError(*FOwner, VELQOR_INDEXCORRUPT);
}

void TIndexFile::IncIOBlocksUsed() {
    // The count of blocks in use is kept as the number just after the last page, so one more block
    // moves that number by one.
    ++FHeader.NextEndingPage;
    MarkHeaderDirty();
}

// Fits the buffers into the memory limit, counting a page object along with each page, and never
// goes over the count limit. With 1000000 bytes, pages of 4096 and an object of 200, 232 fit; a
// count limit of 100 would make it 100. At least one is allowed, however small the limit.
int32_t TIndexFile::GetMaxBufferCount() {
    // Without a buffer size there is nothing to divide by, so the count limit alone applies.
    if (BufferSize() <= 0) return FDataEngine.MaxIndexBufferCount();
    const int32_t count =
        FDataEngine.MaxIndexBufferSize() / (BufferSize() + static_cast<int32_t>(sizeof(TPage)));
    return std::max(1, std::min(count, FDataEngine.MaxIndexBufferCount()));
}

bool TIndexFile::GetPage(TBufferedFileReader* DataCursor, uint8_t DefinitionPos, int32_t PageNum,
                         TPage*& PageToGet) {
    return GetSoundBuffer(DataCursor, DefinitionPos, PageNum, false, DirectionNone, PageToGet);
}

void TIndexFile::PutPage(TPage* PageToRelease) {
    PutBuffer(PageToRelease);
}

// Gives the header as it stands on disk, and so refuses while the header or the definitions have
// unwritten changes. Image is left untouched then.
bool TIndexFile::CleanHeaderImage(std::vector<uint8_t>& Image) const {
    if (FHeader.IsDirty || FIndexesAreDirty) return false;
    std::array<uint8_t, IndexHeaderSize> bytes{};
    EncodeIndexHeader(FHeader, bytes);
    Image.assign(bytes.begin(), bytes.end());
    return true;
}

void TIndexFile::ReadHeader() {
    std::array<uint8_t, IndexHeaderSize> bytes{};
    ReadRun(0, bytes.data(), IndexHeaderSize, FOwner->IsEncrypted());
    DecodeIndexHeader(bytes, FHeader);
    FHeader.IsDirty = false;
}

bool TIndexFile::WriteHeader(bool ForceHeader) {
    if (!ForceHeader && !FHeader.IsDirty) return false;
    // Raised before encoding, so that the written header carries the new stamp and no two writes
    // in a row leave the same one.
    ++FHeader.UpdateStamp;
    std::array<uint8_t, IndexHeaderSize> bytes{};
    EncodeIndexHeader(FHeader, bytes);
    WriteRun(0, bytes.data(), IndexHeaderSize, FOwner->IsEncrypted());
    FOwner->MarkWrittenTo();
    // Cleared only after the write, so a changed header stays marked if the write throws.
    FHeader.IsDirty = false;
    return true;
}

// Moves the stamp without writing. The later WriteHeader raises it once more: a stamp of 7 becomes
// 8 here and goes to disk as 9.
void TIndexFile::UpdateHeaderStamp() {
    ++FHeader.UpdateStamp;
    MarkHeaderDirty();
    FOwner->MarkWrittenTo();
}

// Forgets the pages but not the indexes: with no roots, no free pages and the next page at 1, the
// indexes still defined by IndexCount are empty.
void TIndexFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.VersionNum = TableFileVersion;
    FHeader.UpdateStamp = 0;
    FHeader.NextEndingPage = 1;
    FHeader.NextFreePage = 0;
    FHeader.RootPages.fill(0);
    FHeader.DataRootPages.fill(0);
    MarkHeaderDirty();
}

void TIndexFile::CheckHeader() {
    const uint16_t code =
        CheckIndexHeader(FHeader, FIndexDefinitions, FOwner->FieldDefinitions(), FOwner->IndexPageSize());
    if (code != 0) RaiseTableError(*FOwner, code);
}

// Works on copies, so that a run that only verifies reports to the log and changes nothing.
// Otherwise the copies replace the header and the definitions together, which must go on matching
// each other.
bool TIndexFile::RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) {
    TIndexHeader header = FHeader;
    TIndexDefinitions definitions = FIndexDefinitions;
    const bool valid =
        RepairIndexHeader(header, definitions, FOwner->FieldDefinitions(), FOwner->IndexPageSize(),
                          VerifyOnly, [&](const std::string& line) { FOwner->DoLog(DataCursor, line); });
    if (!VerifyOnly) {
        FHeader = header;
        FIndexDefinitions = definitions;
        RestampDefinitions();
        // Set even if the repair changed nothing, so the definitions are written again at the next
        // chance.
        FIndexesAreDirty = true;
    }
    return valid;
}

// Reads all slots in one run but decodes only those in use. With an IndexCount of 2 these are
// slots 0, 1, 2 and the text index; whatever bytes lie in the others are ignored and their
// definitions stay blank.
void TIndexFile::ReadIndexDefinitions() {
    const size_t size = size_t(IndexSlotCount) * IndexDefinitionSize;
    std::vector<uint8_t> image(size);
    ReadRun(IndexHeaderSize, image.data(), static_cast<int32_t>(size), FOwner->IsEncrypted());
    ClearIndexDefinitions();
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t slot = 0; slot <= last; ++slot)
        DecodeIndexDefinition(DefinitionBytes(image, slot), FIndexDefinitions[slot]);
    DecodeIndexDefinition(DefinitionBytes(image, TextIndexPos), FIndexDefinitions[TextIndexPos]);
    RestampDefinitions();
    FIndexesAreDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool Force) {
    if (!Force && !FIndexesAreDirty) return false;
    const size_t size = size_t(IndexSlotCount) * IndexDefinitionSize;
    // Starts as zeros and takes only the slots in use, so the record of a deleted index does not
    // stay behind on disk.
    std::vector<uint8_t> image(size, 0);
    auto put = [&](int32_t slot) {
        EncodeIndexDefinition(FIndexDefinitions[slot],
                              std::span<uint8_t, IndexDefinitionSize>(
                                  image.data() + size_t(slot) * IndexDefinitionSize, IndexDefinitionSize));
    };
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t slot = 0; slot <= last; ++slot)
        put(slot);
    put(TextIndexPos);
    WriteRun(IndexHeaderSize, image.data(), static_cast<int32_t>(size), FOwner->IsEncrypted());
    // Follows the owner's setting, so that a table that wants its writes forced out does not leave
    // the definitions waiting.
    if (FOwner->ForceBufferFlush()) Flush();
    FIndexesAreDirty = false;
    return true;
}

// Leaves FIndexesAreDirty alone, since blank definitions before a read or a close are not a change
// to be written.
void TIndexFile::ClearIndexDefinitions() {
    FIndexDefinitions.fill(TIndexDefinition{});
    RestampDefinitions();
}

void TIndexFile::SetDefaultIndexDefinitions() {
    FIndexDefinitions[0] = MakeAutoPrimaryIndex();
    FIndexDefinitions[TextIndexPos] = MakeDefaultTextIndex();
    RestampDefinitions();
    FIndexesAreDirty = true;
}

void TIndexFile::CheckSlot(uint8_t IndexPos) const {
    // IndexPos can be as high as 255, and it is used right after this check as an index into fixed
    // arrays.
    if (IndexPos >= IndexSlotCount) RaiseTableError(*FOwner, VELQOR_INDEXCORRUPT);
}

const TIndexDefinition& TIndexFile::GetIndexDefinition(uint8_t IndexPos) const {
    CheckSlot(IndexPos);
    return FIndexDefinitions[IndexPos];
}

// Copies what describes the key itself. The foreign-key settings, IndexChanged and RemoveIndex are
// not taken, so the slot keeps its own: defaults in a fresh slot, the old values in one that is
// reused.
void TIndexFile::TakeDefinition(TIndexDefinition& Slot, const TIndexDefinition& Buffer) {
    Slot.IndexName = Buffer.IndexName.substr(0, MaxIndexNameLength);
    Slot.KeySize = Buffer.KeySize;
    Slot.KeyDescending = Buffer.KeyDescending;
    Slot.KeyCaseInsensitive = Buffer.KeyCaseInsensitive;
    Slot.KeyUnique = Buffer.KeyUnique;
    Slot.KeyCompressionType = Buffer.KeyCompressionType;
    Slot.NoKeyStatistics = Buffer.NoKeyStatistics;
    Slot.KeyFieldCount = Buffer.KeyFieldCount;
    Slot.KeyFields = Buffer.KeyFields;
    Slot.KeyDescendingFields = Buffer.KeyDescendingFields;
}

// Takes over a header and definitions that were not read from this file. The place in the list is
// the slot, so entry 0 is the primary index; entries that would reach the text slot are dropped,
// as the text index comes on its own.
void TIndexFile::AssignRemoteHeader(const TIndexHeader& Header,
                                    const std::vector<TIndexDefinition>& Definitions,
                                    const TIndexDefinition& TextIndex) {
    FHeader = Header;
    // What was taken over counts as unchanged, so a later unforced write does nothing.
    FHeader.IsDirty = false;
    ClearIndexDefinitions();
    for (size_t pos = 0; pos < Definitions.size() && pos < TextIndexPos; ++pos)
        TakeDefinition(FIndexDefinitions[pos], Definitions[pos]);
    TakeDefinition(FIndexDefinitions[TextIndexPos], TextIndex);
    RestampDefinitions();
    FIndexesAreDirty = false;
}

void TIndexFile::SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer) {
    CheckSlot(IndexPos);
    TIndexDefinition& slot = FIndexDefinitions[IndexPos];
    TakeDefinition(slot, Buffer);
    slot.IndexChanged = false;
    RestampDefinitions();
    // The pages of the old tree hold keys made by the old definition, so the index starts again
    // without a root.
    FHeader.RootPages[IndexPos] = 0;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

// Changes only the name and the field lists and keeps the root page. The caller must therefore be
// sure that the keys already stored still fit, as nothing is rebuilt and a changed KeySize in
// Buffer is ignored.
void TIndexFile::UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer) {
    CheckSlot(IndexPos);
    TIndexDefinition& slot = FIndexDefinitions[IndexPos];
    slot.IndexName = Buffer.IndexName.substr(0, MaxIndexNameLength);
    slot.KeyFields = Buffer.KeyFields;
    slot.KeyDescendingFields = Buffer.KeyDescendingFields;
    RestampDefinitions();
    FIndexesAreDirty = true;
}

// Refuses an index on a blob field. The list ends at the first 0 or after 128 entries. A number
// that matches no field passes, as 0xFFFF must for the record ID.
void TIndexFile::CheckKeyFields(const TIndexDefinition& Definition, const std::string& IndexName) const {
    const auto& fields = FOwner->FieldDefinitions();
    for (int32_t pos = 0; pos < MaxKeyFields && Definition.KeyFields[pos] != 0; ++pos) {
        const TFieldDefinition* f = FindFieldByNumber(fields, Definition.KeyFields[pos]);
        if (f != nullptr && f->DataType == dtBlob)
            RaiseTableError(*FOwner, VELQOR_SEARCHCOLREQD, IndexName, f->FieldName);
    }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
    const TIndexDefinition& current = FIndexDefinitions[0];
    // A blank slot or the automatic record-ID index may be replaced; a primary key the user
    // defined must be deleted first.
    if (current.KeySize != 0 && !IsAutoPrimaryIndex(current))
        RaiseTableError(*FOwner, VELQOR_PRIMARYKEYREDEFINE, PrimaryIndexName);
    if (NewIndexDefinition.KeyFieldCount > MaxKeyFields)
        RaiseTableError(*FOwner, VELQOR_INDEXLIMIT, PrimaryIndexName);
    CheckKeyFields(NewIndexDefinition, PrimaryIndexName);
    // Built in a fresh definition, so nothing of the index being replaced, such as a foreign-key
    // setting, is left in the slot.
    TIndexDefinition slot;
    TakeDefinition(slot, NewIndexDefinition);
    slot.IndexName.clear();
    // Forced whatever the caller passed, just as the name is emptied: slot 0 is unique and has no
    // name.
    slot.KeyUnique = true;
    FIndexDefinitions[0] = slot;
    RestampDefinitions();
    FHeader.RootPages[0] = 0;
    FHeader.DataRootPages[0] = 0;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

// Makes all its checks before it raises IndexCount, so a refused index leaves the header and the
// slots as they were.
void TIndexFile::AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
    const std::string& name = NewIndexDefinition.IndexName;
    if (FHeader.IndexCount >= MaxSecondaryIndexes) RaiseTableError(*FOwner, VELQOR_INDEXLIMIT, name);
    if (NewIndexDefinition.KeyFieldCount > MaxKeyFields) RaiseTableError(*FOwner, VELQOR_INDEXLIMIT, name);
    if (name.empty()) RaiseTableError(*FOwner, VELQOR_INDEXNAMEREQUIRED, name);
    if (!IsIdentStartChar(name[0])) RaiseTableError(*FOwner, VELQOR_INVALIDINDEXNAME, name);
    // Names are compared without case and outer blanks, so "ByName " clashes with "byname". The
    // name is stored as given, not trimmed, which is why the stored names are trimmed here too.
    const std::string trimmed = TrimText(name);
    for (int32_t slot = 1; slot <= FHeader.IndexCount; ++slot)
        if (CompareTextCI(TrimText(FIndexDefinitions[slot].IndexName), trimmed) == 0)
            RaiseTableError(*FOwner, VELQOR_INDEXEXISTS, name);
    CheckKeyFields(NewIndexDefinition, name);
    // The new index goes right after the last one: with 3 in use it gets slot 4. The slots in use
    // must stay without gaps, because reading and writing run from 0 to IndexCount.
    const int32_t pos = ++FHeader.IndexCount;
    TIndexDefinition slot;
    TakeDefinition(slot, NewIndexDefinition);
    FIndexDefinitions[pos] = slot;
    RestampDefinitions();
    FHeader.RootPages[pos] = 0;
    FHeader.DataRootPages[pos] = 0;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

void TIndexFile::DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions) {
    CheckSlot(IndexPos);
    // The header and the definitions go in together, since the root pages are found by the same
    // slot numbers as the definitions.
    DeleteIndexSlot(FHeader, FIndexDefinitions, IndexPos, AdjustIndexDefinitions);
    RestampDefinitions();
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

// Looks at slot 0 as well, whose name is empty, so an empty name is found there. The text index is
// not among the slots searched.
bool TIndexFile::IndexExists(const std::string& NewName) const {
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t slot = 0; slot <= last; ++slot)
        if (CompareTextCI(FIndexDefinitions[slot].IndexName, NewName) == 0) return true;
    return false;
}

bool TIndexFile::ValidPageNumber(int32_t PageNum) const {
    return ValidChainNumber(PageNum, FHeader.NextEndingPage);
}

// Stops a damaged page number with an error before it is used to reach a page.
int32_t TIndexFile::CheckedPage(int32_t PageNum) const {
    if (!ValidPageNumber(PageNum)) RaiseTableError(*FOwner, VELQOR_INDEXCORRUPT);
    return PageNum;
}

int32_t TIndexFile::GetRootPageNumber(uint8_t IndexPos) const {
    CheckSlot(IndexPos);
    return CheckedPage(FHeader.RootPages[IndexPos]);
}

void TIndexFile::SetRootPageNumber(uint8_t IndexPos, int32_t Value) {
    CheckSlot(IndexPos);
    // An equal value leaves the header unmarked, which spares a write and a new stamp.
    if (FHeader.RootPages[IndexPos] == Value) return;
    FHeader.RootPages[IndexPos] = Value;
    MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(uint8_t IndexPos) const {
    CheckSlot(IndexPos);
    return CheckedPage(FHeader.DataRootPages[IndexPos]);
}

void TIndexFile::SetDataRootPageNumber(uint8_t IndexPos, int32_t Value) {
    CheckSlot(IndexPos);
    if (FHeader.DataRootPages[IndexPos] == Value) return;
    FHeader.DataRootPages[IndexPos] = Value;
    MarkHeaderDirty();
}

// Takes the first free page if there is one, and otherwise the page just past the end. With
// NextEndingPage at 12, a NextFreePage of 5 gives 5 and one of 0 gives 12. Nothing is taken yet:
// the caller moves the numbers on.
int32_t TIndexFile::GetNextFreePageNumber() const {
    if (FHeader.NextFreePage == 0) return FHeader.NextEndingPage;
    return CheckedPage(FHeader.NextFreePage);
}

void TIndexFile::SetNextFreePageNumber(int32_t Value) {
    if (FHeader.NextFreePage == Value) return;
    FHeader.NextFreePage = Value;
    MarkHeaderDirty();
}

void TIndexFile::SetIndexCount(uint8_t Value) {
    if (FHeader.IndexCount == Value) return;
    // A value above the limit is stored as the limit. The slots themselves are not touched; the
    // count only decides which of them are read and written.
    FHeader.IndexCount = std::min<uint8_t>(Value, MaxSecondaryIndexes);
    MarkHeaderDirty();
}

} // namespace velqor
