#pragma once
// TMemoryIndexPages: the pages of one index tree held in memory, for tests
// and benchmarks of the tree alone. Nothing else changes them, so no fetch
// asks for a restart. It counts the pages fetched and not yet put back, so
// that a caller can check that a tree operation let go of every page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/index_pages.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_file_owner.h"

namespace velqor {

class TDataEngine;

class TMemoryIndexPages : public IIndexPages {
  public:
    // The index Definition (its key size settled) in slot IndexPos over the
    // stored Fields, on pages of PageSize bytes.
    TMemoryIndexPages(TDataEngine& Engine, const std::vector<TFieldDefinition>& Fields,
                      const TIndexDefinition& Definition, uint8_t IndexPos, int32_t PageSize);
    ~TMemoryIndexPages() override;

    bool GetIndexPage(int32_t PageNum, TPage*& Page) override;
    void PutIndexPage(TPage* Page) override;
    std::unique_ptr<TPage> CreateIndexPage() const override;
    void AllocateIndexPage(TPage*& Page) override;
    void ReleaseIndexPage(TPage* Page) override;
    int32_t RootPageNumber() const override { return FRootPage; }
    void SetRootPageNumber(int32_t Value) override { FRootPage = Value; }
    int32_t NextFreePageNumber() const override;
    void SetNextFreePageNumber(int32_t Value) override { FNextFreePage = Value; }
    int32_t PhysicalPagesUsed() const override { return static_cast<int32_t>(FPages.size()); }
    int32_t PageBodySize() const override;
    // Pages grow without bound, up to MaxPages (9479 past it).
    void CheckRoomForPages(int32_t Pages) override;
    bool PagesShared() const override { return false; }
    void PrepareRestart() override {}

    void SetMaxPages(int32_t Value) { FMaxPages = Value; }
    // Pages fetched and not put back.
    int32_t PagesHeld() const { return FPagesHeld; }
    // Pages on the free chain.
    int32_t FreePageCount() const;

  private:
    // What the pages ask of the table that owns them.
    class TOwner : public ITableFileOwner {
      public:
        TOwner(std::vector<TFieldDefinition> Fields, int32_t PageSize)
            : FFields(std::move(Fields)), FPageSize(PageSize) {}
        bool WrittenTo() const override { return false; }
        void MarkWrittenTo() override {}
        bool ForceBufferFlush() const override { return false; }
        // Pages in memory belong to no engine: a failure only throws.
        IErrorRecorder* ErrorRecorder() const override { return nullptr; }
        bool CheckForTableChanges(TBufferedFileReader*) override { return false; }
        std::string TableName() const override { return "MEMORY"; }
        std::string ProperDataDirectoryName() const override { return {}; }
        std::string ProperTableName() const override { return "MEMORY"; }
        bool IsEncrypted() const override { return false; }
        void Encrypt(uint8_t*, int32_t) override {}
        void Decrypt(uint8_t*, int32_t) override {}
        void VerifyDigest(const TMD5Digest&) override {}
        int32_t IndexPageSize() const override { return FPageSize; }
        int32_t BlobBlockSize() const override { return 512; }
        const std::vector<TFieldDefinition>& FieldDefinitions() const override { return FFields; }
        int32_t IndexKeyLimit() const override { return INT32_MAX; }
        bool Repairing() const override { return false; }
        void DoLog(TBufferedFileReader*, const std::string&) override {}
        int32_t RecordReadAheadCount(TBufferedFileReader*, int32_t, uint8_t) override { return 1; }
        int32_t BlobReadAheadBlocks(TBufferedFileReader*) override { return 1; }

      private:
        std::vector<TFieldDefinition> FFields;
        int32_t FPageSize;
    };

    TOwner FOwner;
    TIndexFile FFile;
    uint8_t FIndexPos;
    std::vector<std::unique_ptr<TPage>> FPages;
    int32_t FRootPage = 0;
    // 0: the chain is empty.
    int32_t FNextFreePage = 0;
    int32_t FPagesHeld = 0;
    int32_t FMaxPages = INT32_MAX;
};

} // namespace velqor
