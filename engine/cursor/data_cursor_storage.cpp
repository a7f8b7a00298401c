// The cursor's way to the table's index pages, record slots and BLOB
// blocks, with the free chains of each file and the table's counters.

#include <algorithm>

#include "engine/cursor/change_detection.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_sizes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

// --- Index pages ---

bool TDataCursor::GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) {
    // Each page obtained here has to go back through PutIndexPage. A false return is not raised as
    // an error at this level: FetchFreePage tries a second time, while GetRootPage tells its
    // caller to restart.
    return Table().GetPage(this, IndexPos, PageNum, Page);
}

// Reads under the fixed TextIndexPos, so the cursor's current index plays no part in which page
// comes back.
bool TStorageAccess::GetTextParamPage(TDataCursor& Cursor, int32_t PageNum, TPage*& Page) {
    return Cursor.Table().GetPage(&Cursor, TextIndexPos, PageNum, Page);
}

bool TIndexPageAccess::GetIndexPage(TDataCursor& Cursor, int32_t PageNum, TPage*& Page) {
    return Cursor.GetIndexPage(Cursor.FIndexPos, PageNum, Page);
}

void TIndexPageAccess::PutIndexPage(TDataCursor& Cursor, TPage* Page) {
    Cursor.Table().PutPage(Page);
}

std::unique_ptr<TPage> TIndexPageAccess::CreateIndexPage(const TDataCursor& Cursor) {
    return CreateIndexPage(Cursor, Cursor.FIndexPos);
}

std::unique_ptr<TPage> TIndexPageAccess::CreateIndexPage(const TDataCursor& Cursor, uint8_t IndexPos) {
    // The caller owns this page through the unique_ptr. It takes no number from the free chain,
    // unlike a page from AllocateIndexPage.
    auto page = std::make_unique<TPage>(&Cursor.Table().IndexFile());
    page->Initialize(IndexPos);
    return page;
}

int32_t TIndexPageAccess::RootPageNumber(const TDataCursor& Cursor) {
    return RootPageNumber(Cursor, Cursor.FIndexPos);
}

int32_t TIndexPageAccess::RootPageNumber(const TDataCursor& Cursor, uint8_t IndexPos) {
    return Cursor.Table().IndexFile().GetRootPageNumber(IndexPos);
}

void TIndexPageAccess::SetRootPageNumber(TDataCursor& Cursor, uint8_t IndexPos, int32_t Value) {
    Cursor.Table().IndexFile().SetRootPageNumber(IndexPos, Value);
}

// There are three outcomes besides an error. True hands over a root page that the caller must put
// back. False with Restart unset means there is no tree to read, and false with Restart set means
// a root exists but its page could not be fetched, so the caller should begin again.
bool TStorageAccess::GetRootPage(TDataCursor& Cursor, TPage*& Page, bool& Restart) {
    Page = nullptr;
    Restart = false;
    if (Cursor.FIndexPos >= IndexSlotCount) return false; // no current index, no root
    const int32_t root = TIndexPageAccess::RootPageNumber(Cursor);
    // Root number 0 stands for an index without any page yet, which is a normal empty result and
    // not corruption.
    if (root == 0) return false;
    if (!TIndexPageAccess::GetIndexPage(Cursor, root, Page)) {
        Restart = true;
        return false;
    }
    const uint8_t type = Page->PageType();
    // An empty tree has root number 0, so a root page without keys is as wrong as one of another
    // page type. The page is put back and the pointer cleared before the error leaves, so no
    // caller can keep or return it twice.
    if ((type != ptRoot && type != ptRootLeaf) || Page->NumberOfKeys() == 0) {
        TIndexPageAccess::PutIndexPage(Cursor, Page);
        Page = nullptr;
        Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    }
    return true;
}

int32_t TIndexPageAccess::NextFreePageNumber(const TDataCursor& Cursor) {
    return Cursor.Table().IndexFile().GetNextFreePageNumber();
}

void TIndexPageAccess::SetNextFreePageNumber(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().IndexFile().SetNextFreePageNumber(Value);
}

int32_t TTableSizes::PhysicalPagesUsed(const TDataCursor& Cursor) {
    return Cursor.FParts->Maintenance.PagesWithin(Cursor.Table().IndexFile().IOBlocksUsed());
}

// One failed read is tolerated by asking a second time; only two failures in a row count as
// corruption. RaiseError does not return, which is why no return statement follows it.
TPage* TStorageAccess::FetchFreePage(TDataCursor& Cursor, uint8_t IndexPos, int32_t PageNum) {
    TPage* page = nullptr;
    if (Cursor.GetIndexPage(IndexPos, PageNum, page) || Cursor.GetIndexPage(IndexPos, PageNum, page))
        return page;
    Cursor.RaiseError(VELQOR_INDEXCORRUPT);
}

// Takes the head of the free chain, or the page just past the end of the file when the chain is
// empty. With 10 pages used, a head of 11 means append and a head of 4 means reuse page 4. The
// caller gets the page initialized and dirty, and still has to put it back.
void TDataCursor::AllocateIndexPage(uint8_t IndexPos, TPage*& Page) {
    const int32_t head = TIndexPageAccess::NextFreePageNumber(*this);
    const bool appended = head == TTableSizes::PhysicalPagesUsed(*this) + 1;
    Page = TStorageAccess::FetchFreePage(*this, IndexPos, head);
    // A chained page that still holds keys is live: handing it out would
    // give one page to two owners.
    if (!appended && Page->NumberOfKeys() != 0) {
        TIndexPageAccess::PutIndexPage(*this, Page);
        Page = nullptr;
        RaiseError(VELQOR_INDEXCORRUPT);
    }
    // The link to the next free page is read before Initialize resets the page; in the other order
    // the rest of the chain could be lost. An appended page has no successor, so 0 is stored to
    // leave the chain empty.
    TIndexPageAccess::SetNextFreePageNumber(*this, appended ? 0 : Page->RightNumber());
    Page->Initialize(IndexPos);
    Page->SetIsDirty(true);
}

void TIndexPageAccess::AllocateIndexPage(TDataCursor& Cursor, TPage*& Page) {
    Cursor.AllocateIndexPage(Cursor.FIndexPos, Page);
}

// Pushes the page on the front of the free chain. With head 7, releasing page 4 links 4 to 7 and
// makes 4 the head, so the next allocation gets 4 again. The page is not put back here: the caller
// still holds it.
void TIndexPageAccess::ReleaseIndexPage(TDataCursor& Cursor, TPage* Page) {
    const int32_t head = NextFreePageNumber(Cursor);
    // AllocateIndexPage refuses a chained page that still has keys, so the count must be zeroed
    // before the page joins the chain.
    Page->SetNumberOfKeys(0);
    // A head one past the last used page means an empty chain, not a real link. It is stored as 0,
    // because that number would point at a live page once the file grows.
    Page->SetRightNumber(head == TTableSizes::PhysicalPagesUsed(Cursor) + 1 ? 0 : head);
    SetNextFreePageNumber(Cursor, Page->Number());
}

// --- One index's pages, as its tree cursor reaches them ---

TBTreeCursor& TIndexTrees::IndexTree(TDataCursor& Cursor, uint8_t IndexPos) {
    std::unique_ptr<TIndexTree>& tree = Cursor.FParts->IndexTrees.at(IndexPos);
    // Trees are made on first use and kept in the cursor's parts, so the returned reference stays
    // usable after the call and a later call finds the same tree.
    if (!tree) tree = std::make_unique<TIndexTree>(Cursor, IndexPos);
    // Loaded again whenever the definition, the stored fields or the locale
    // it was loaded from changed since, as selecting the index would: an
    // append or a change asks for every index's tree at every record.
    const TIndexFile& file = Cursor.Table().IndexFile();
    const uint64_t definitions = file.DefinitionsStamp();
    const uint64_t storedFields = Cursor.FLayout.StoredFieldsStamp();
    const int32_t locale = Cursor.FContext.LocaleID;
    if (tree->LoadedDefinitions != definitions || tree->LoadedStoredFields != storedFields ||
        tree->LoadedLocale != locale) {
        // Cleared before loading so that a Load that throws leaves no matching stamp behind.
        // Otherwise a failed load after a locale change, followed by a return to the old locale,
        // would find all three values equal and use a half-loaded key.
        tree->LoadedDefinitions = 0;
        tree->Tree.Key().Load(file.GetIndexDefinition(IndexPos), IndexPos);
        tree->LoadedDefinitions = definitions;
        tree->LoadedStoredFields = storedFields;
        tree->LoadedLocale = locale;
    }
    return tree->Tree;
}

bool TTablePages::GetIndexPage(int32_t PageNum, TPage*& Page) {
    return FCursor.GetIndexPage(IndexPos(), PageNum, Page);
}

void TTablePages::PutIndexPage(TPage* Page) {
    TIndexPageAccess::PutIndexPage(FCursor, Page);
}

std::unique_ptr<TPage> TTablePages::CreateIndexPage() const {
    return TIndexPageAccess::CreateIndexPage(FCursor, IndexPos());
}

void TTablePages::AllocateIndexPage(TPage*& Page) {
    FCursor.AllocateIndexPage(IndexPos(), Page);
}

void TTablePages::ReleaseIndexPage(TPage* Page) {
    TIndexPageAccess::ReleaseIndexPage(FCursor, Page);
}

// Without a current index there is no tree: no root.
int32_t TTablePages::RootPageNumber() const {
    // RootPageNumber on the index file is asked only for a real index slot; a position at or past
    // IndexSlotCount answers 0, the same value as an index without pages.
    return IndexPos() >= IndexSlotCount ? 0 : TIndexPageAccess::RootPageNumber(FCursor, IndexPos());
}

void TTablePages::SetRootPageNumber(int32_t Value) {
    TIndexPageAccess::SetRootPageNumber(FCursor, IndexPos(), Value);
}

int32_t TTablePages::NextFreePageNumber() const {
    return TIndexPageAccess::NextFreePageNumber(FCursor);
}

void TTablePages::SetNextFreePageNumber(int32_t Value) {
    TIndexPageAccess::SetNextFreePageNumber(FCursor, Value);
}

int32_t TTablePages::PhysicalPagesUsed() const {
    return TTableSizes::PhysicalPagesUsed(FCursor);
}

int32_t TTablePages::PageBodySize() const {
    return FCursor.Table().IndexFile().BufferSize();
}

void TTablePages::CheckRoomForPages(int32_t Pages) {
    const int32_t used = PhysicalPagesUsed();
    // Pages from the free chain need no room; new pages grow the file.
    if (NextFreePageNumber() != used + 1) return;
    TIndexFile& file = FCursor.Table().IndexFile();
    // Page 1 starts right after the header, so page n starts n - 1 blocks later. With 10 pages
    // used and 3 wanted, the last new page is 13 and starts 12 blocks past the header. The product
    // is taken in 64 bits, since a large file would overflow 32.
    const int64_t last = file.HeaderSize() + int64_t(used + Pages - 1) * file.IOBlockSize();
    if (last > FCursor.FContext.Engine->MaximumFileSize()) FCursor.RaiseError(VELQOR_TABLEFULL);
}

bool TTablePages::PagesShared() const {
    return !TChangeDetection::Unshared(FCursor);
}

void TTablePages::PrepareRestart() {
    FCursor.CheckForTableChanges();
}

// --- Record slots ---

bool TDataCursor::GetDataRecord(int32_t RecordNum, bool ReadAhead, bool SetOriginalNumber, TRecord*& Record,
                                uint8_t Direction) {
    // Cleared first, so a failed read leaves a null record. After a true return the caller owes a
    // PutDataRecord.
    Record = nullptr;
    TBuffer* buffer = nullptr;
    if (!Table().GetRecord(this, RecordNum, ReadAhead, Direction, buffer)) return false;
    Record = static_cast<TRecord*>(buffer);
    // The buffer may carry another size than this cursor's record size, and callers copy
    // RecordSize() bytes out of it, so the size is brought into line before it is handed on.
    if (Record->Size() != RecordSize()) Record->SetSize(RecordSize());
    // The slot's own number is written into the record only for a slot that is not deleted, and
    // only while cached updates are off.
    if (SetOriginalNumber && !FParts->Cached.On() && Record->Status() != rsDeleted)
        Record->SetOriginalNumber(RecordNum);
    return true;
}

void TDataCursor::PutDataRecord(TRecord* Record) {
    Table().PutRecord(Record);
}

std::unique_ptr<TRecord> TStorageAccess::CreateRecordBuffer(const TDataCursor& Cursor) {
    auto record = std::make_unique<TRecord>(&Cursor.Table().DataFile());
    record->Initialize(0);
    record->SetSize(Cursor.RecordSize());
    return record;
}

// The same two attempts as FetchFreePage, but a slot that cannot be read is reported as a corrupt
// header, because the number came from the data file's free chain.
TRecord* TStorageAccess::FetchFreeRecord(TDataCursor& Cursor, int32_t RecordNum) {
    TRecord* record = nullptr;
    if (Cursor.GetDataRecord(RecordNum, false, false, record) ||
        Cursor.GetDataRecord(RecordNum, false, false, record))
        return record;
    Cursor.RaiseError(VELQOR_HEADERCORRUPT);
}

// Works like AllocateIndexPage, with the slot's status in place of the key count as proof that it
// is free. The record comes back locked to its slot number but not filled: the caller supplies
// status and field values.
void TDataCursor::AllocateDataRecord(TRecord*& Record) {
    const int32_t slot = TStorageAccess::NextFreeRecordNumber(*this);
    const bool appended = slot == PhysicalRecordsUsed() + 1;
    Record = TStorageAccess::FetchFreeRecord(*this, slot);
    // Only a deleted slot may come off the free chain: anything else holds a
    // live record, which a new one would overwrite.
    if (!appended && Record->Status() != rsDeleted) {
        PutDataRecord(Record);
        Record = nullptr;
        RaiseError(VELQOR_HEADERCORRUPT);
    }
    // The successor must be taken from the record before the caller overwrites the slot with new
    // contents, since the link is held in the slot itself.
    TStorageAccess::SetNextFreeRecordNumber(*this, appended ? 0 : Record->NextFreeNumber());
    Record->SetOriginalNumber(slot);
}

void TStorageAccess::FreeDataRecord(TDataCursor& Cursor, TRecord* Record) {
    Record->SetStatus(rsDeleted);
    // With cached updates on, the slot is marked deleted but never chained here. It therefore
    // keeps its place, and SaveToStream in changes mode can still write it out as a deletion.
    if (Cursor.FParts->Cached.On()) return;
    const int32_t head = NextFreeRecordNumber(Cursor);
    // As with index pages, an empty chain is stored as 0. With 9 slots used and head 10, freeing
    // slot 3 gives it link 0 and makes 3 the head.
    Record->SetNextFreeNumber(head == Cursor.PhysicalRecordsUsed() + 1 ? 0 : head);
    SetNextFreeRecordNumber(Cursor, Record->Number());
}

int32_t TDataCursor::PhysicalRecordsUsed() const {
    // Allocation and freeing both compare the chain's head with this count plus one, so a change
    // to how it is worked out affects both.
    return FParts->Maintenance.RecordsWithin(Table().DataFile().IOBlocksUsed());
}

void TStorageAccess::SetTotalRecordCount(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().DataFile().SetRecordCount(Value);
}

// --- BLOB blocks ---

bool TStorageAccess::GetBlobBlock(TDataCursor& Cursor, int32_t BlockNum, uint8_t Direction, TBlock*& Block,
                                  int32_t ReadAhead) {
    // Set on the cursor before the call, since GetBlock receives the cursor but no read-ahead
    // argument.
    Cursor.FReadAheadBlocks = ReadAhead;
    return Cursor.Table().GetBlock(&Cursor, BlockNum, true, Direction, Block);
}

void TStorageAccess::PutBlobBlock(TDataCursor& Cursor, TBlock* Block) {
    Cursor.Table().PutBlock(Block);
}

// Same scheme as the index pages, with the BLOB file's block count deciding whether the block is
// appended or reused. The first failed read is retried once.
void TStorageAccess::AllocateBlobBlock(TDataCursor& Cursor, TBlock*& Block) {
    const int32_t head = NextFreeBlockNumber(Cursor);
    const bool appended = head == Cursor.Table().BlobFile().IOBlocksUsed() + 1;
    if (!GetBlobBlock(Cursor, head, 0, Block, 1) && !GetBlobBlock(Cursor, head, 0, Block, 1))
        Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    // NextNumber has to be read before Initialize resets the block, or the remaining free blocks
    // would drop out of the chain.
    SetNextFreeBlockNumber(Cursor, appended ? 0 : Block->NextNumber());
    Block->Initialize(0);
    Block->SetIsDirty(true);
}

int32_t TStorageAccess::NextFreeBlockNumber(const TDataCursor& Cursor) {
    return Cursor.Table().BlobFile().GetNextFreeBlockNumber();
}

void TStorageAccess::SetNextFreeBlockNumber(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().BlobFile().SetNextFreeBlockNumber(Value);
}

// --- Counters ---

int32_t TDataCursor::LastRecordID() const {
    return Table().DataFile().GetLastRecordID();
}

void TDataCursor::SetLastRecordID(int32_t Value) {
    Table().DataFile().SetLastRecordID(Value);
}

int32_t TDataCursor::NextRecordID() {
    return Table().DataFile().GetNextRecordID();
}

int32_t TDataCursor::LastAutoIncID() {
    // A cursor without a data table can still answer: the value is then read from the table's
    // header. The password that GetDataHeader also fills in is dropped.
    if (FDataTable != nullptr) return FDataTable->DataFile().GetLastAutoIncID();
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    return header.LastAutoIncID;
}

void TStorageAccess::SetLastAutoIncID(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().DataFile().SetLastAutoIncID(Value);
}

int32_t TDataCursor::LastBlobSignature() const {
    return Table().DataFile().GetLastBlobSignature();
}

void TDataCursor::SetLastBlobSignature(int32_t Value) {
    Table().DataFile().SetLastBlobSignature(Value);
}

int32_t TStorageAccess::NextBlobSignature(TDataCursor& Cursor) {
    return Cursor.Table().DataFile().GetNextBlobSignature();
}

int32_t TStorageAccess::NextFreeRecordNumber(const TDataCursor& Cursor) {
    return Cursor.Table().DataFile().GetNextFreeRecordNumber();
}

void TStorageAccess::SetNextFreeRecordNumber(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().DataFile().SetNextFreeRecordNumber(Value);
}

void TDataCursor::IncRecordCount() {
    Table().DataFile().IncRecordCount();
}

void TStorageAccess::DecRecordCount(TDataCursor& Cursor) {
    Cursor.Table().DataFile().DecRecordCount();
}

} // namespace velqor
