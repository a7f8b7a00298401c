#pragma once
// A table's index file: the 512-byte header, the 32 definition slots (0 the
// primary index, 1 to 30 the secondary ones, 31 the text index) and the page
// area, whose pages are cached as TPage buffers. On an encrypted table the
// header, the definitions (as one run) and each page are enciphered.
//
// Page numbers read from the file are not trusted: a root, data-root or
// free-page number outside the pages raises 8965 when it is asked for.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_header_check.h"
#include "engine/storage/table_file.h"
#include "engine/support/change_stamp.h"

namespace velqor {

class TPage;

// The header, then 32 definitions: pages start at 25,088.
constexpr int64_t IndexFileHeaderSize = IndexHeaderSize + int64_t(IndexSlotCount) * IndexDefinitionSize;
// The page sizes a table may have.
constexpr int32_t MinIndexPageSize = 1024;
constexpr int32_t MaxIndexPageSize = 16384;

class TIndexFile : public TTableFile {
  public:
    TIndexFile(ITableFileOwner* Owner, TDataEngine& Engine);
    ~TIndexFile() override;

    void OpenFile() override;
    void CloseFile() override;
    void CreateFile() override;
    // Opens the file, or, when it is missing or cannot be read, makes it anew
    // with the default definitions. An unreadable file is kept first under
    // the index backup extension, and that is logged. True when made anew.
    bool OpenOrRecreateFile();

    // Block cache.
    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBufferCount() override;
    int32_t GetReadAheadBufferCount() override { return 1; }
    int32_t IOBlockSize() const override { return FOwner->IndexPageSize(); }
    int32_t BufferSize() const override { return FOwner->IndexPageSize() - 13; }
    int64_t HeaderSize() const override { return IndexFileHeaderSize; }
    int32_t IOBlocksUsed() const override { return BlocksBeforeEnding(FHeader.NextEndingPage); }
    int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 2; }
    uint8_t BufferExpand() const override { return 4; }
    // A page from the cache; raises 8965 for a page found damaged. False
    // only when another process changed the table (see GetBuffer).
    bool GetPage(TBufferedFileReader* DataCursor, uint8_t DefinitionPos, int32_t PageNum, TPage*& PageToGet);
    void PutPage(TPage* PageToRelease);

    // Header.
    void ReadHeader() override;
    bool CleanHeaderImage(std::vector<uint8_t>& Image) const override;
    bool WriteHeader(bool ForceHeader) override;
    void UpdateHeaderStamp() override;
    void ClearHeader() override;
    void CheckHeader() override;
    bool RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) override;
    const TIndexHeader& GetHeader() const { return FHeader; }
    // A remote table's header and definitions (slots 0 to the header's
    // count, then the text index's slot) as its server describes them.
    void AssignRemoteHeader(const TIndexHeader& Header, const std::vector<TIndexDefinition>& Definitions,
                            const TIndexDefinition& TextIndex);

    // Definitions.
    void ReadIndexDefinitions();
    bool WriteIndexDefinitions(bool Force);
    void ClearIndexDefinitions();
    // The definitions of a new index file: the automatic primary index and
    // the empty text index.
    void SetDefaultIndexDefinitions();
    bool IndexesAreDirty() const { return FIndexesAreDirty; }
    // The definitions are written with the next flush.
    void MarkIndexesDirty() { FIndexesAreDirty = true; }
    const TIndexDefinition& GetIndexDefinition(uint8_t IndexPos) const;
    void SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer);
    void UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Buffer);
    void AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition);
    void AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition);
    void DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions);
    bool IndexExists(const std::string& NewName) const;
    // Changes with every change of the definitions (see change_stamp.h).
    uint64_t DefinitionsStamp() const { return FDefinitionsStamp; }

    // Pages.
    int32_t GetRootPageNumber(uint8_t IndexPos) const;
    void SetRootPageNumber(uint8_t IndexPos, int32_t Value);
    int32_t GetDataRootPageNumber(uint8_t IndexPos) const;
    void SetDataRootPageNumber(uint8_t IndexPos, int32_t Value);
    // The page the next new page takes: the head of the free chain, or the
    // end of the file when the chain is empty.
    int32_t GetNextFreePageNumber() const;
    void SetNextFreePageNumber(int32_t Value);
    bool ValidPageNumber(int32_t PageNum) const;

    uint8_t IndexCount() const { return FHeader.IndexCount; }
    void SetIndexCount(uint8_t Value);
    bool AutoPrimaryIndex() const { return IsAutoPrimaryIndex(FIndexDefinitions[0]); }

  private:
    void MarkHeaderDirty() { FHeader.IsDirty = true; }
    void RestampDefinitions() { FDefinitionsStamp = NextChangeStamp(); }
    void CheckSlot(uint8_t IndexPos) const;
    int32_t CheckedPage(int32_t PageNum) const;
    void CheckKeyFields(const TIndexDefinition& Definition, const std::string& IndexName) const;
    // Copies the settings an index is defined by into a slot.
    static void TakeDefinition(TIndexDefinition& Slot, const TIndexDefinition& Buffer);

    TIndexHeader FHeader;
    bool FIndexesAreDirty = false;
    TIndexDefinitions FIndexDefinitions;
    uint64_t FDefinitionsStamp = NextChangeStamp();
};

} // namespace velqor
