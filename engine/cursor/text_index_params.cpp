// The cursor's copy of the text index's parameters and the chain of
// parameter pages that stores them in the index file.
//
// The page bodies hold, back to back: the stop-word count, each word as a
// length and its bytes, then the space and the include set, each as the
// length 32 and the set's bytes. No item is split across pages: an item
// that does not fit the rest of a body starts the next page of the chain.

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_table.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/bytes.h"
#include "engine/support/data_bitmap.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

constexpr int32_t CharSetBytes = 32;

} // namespace

// --- The copy ---

const TLocaleStringList& TTextIndexParams::TextStopWords(TDataCursor& Cursor) {
    if (Cursor.FIsOpen) GetTextIndexParams(Cursor);
    return Cursor.FParts->TextParams.FStopWords;
}

TCharSet TTextIndexParams::TextSpaceChars(TDataCursor& Cursor) {
    if (Cursor.FIsOpen) GetTextIndexParams(Cursor);
    return Cursor.FParts->TextParams.FSpaceChars;
}

TCharSet TTextIndexParams::TextIncludeChars(TDataCursor& Cursor) {
    if (Cursor.FIsOpen) GetTextIndexParams(Cursor);
    return Cursor.FParts->TextParams.FIncludeChars;
}

void TTextIndexParams::GetTextIndexParams(TDataCursor& Cursor) {
    if (Cursor.FParts->TextParams.FRead) return;
    if (Cursor.IsRemote())
        TRemoteBranch::GetTextIndexParams(Cursor);
    else
        ReadTextIndexParams(Cursor);
    Cursor.FParts->TextParams.FRead = true;
}

bool TTextIndexParams::TextParamsRead(const TDataCursor& Cursor) {
    return Cursor.FParts->TextParams.FRead;
}

bool TTextIndexParams::TextParamsDirty(const TDataCursor& Cursor) {
    return Cursor.FParts->TextParams.FDirty;
}

void TTextIndexParams::SetTextIndexParams(TDataCursor& Cursor, const TLocaleStringList* StopWords,
                                          const TCharSet& SpaceChars, const TCharSet& IncludeChars) {
    Cursor.FParts->TextParams.Replace(StopWords, SpaceChars, IncludeChars);
}

void TTextIndexParams::Replace(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                               const TCharSet& IncludeChars) {
    FStopWords.Clear();
    if (StopWords != nullptr) {
        FStopWords.SetLocaleID(StopWords->LocaleID());
        for (int i = 0; i < StopWords->Count(); ++i)
            FStopWords.Add(StopWords->Strings(i));
    }
    FSpaceChars = SpaceChars;
    FIncludeChars = IncludeChars;
    // Loaded: a later load must not put the stored parameters over these.
    FRead = true;
    FDirty = true;
}

// --- Pages of the chain ---

int32_t TTextIndexParams::TextParamRootPageNumber(const TDataCursor& Cursor) {
    return Cursor.Table().IndexFile().GetDataRootPageNumber(TextIndexPos);
}

void TTextIndexParams::SetTextParamRootPageNumber(TDataCursor& Cursor, int32_t Value) {
    Cursor.Table().IndexFile().SetDataRootPageNumber(TextIndexPos, Value);
}

bool TTextIndexParams::GetFirstTextParamPage(TDataCursor& Cursor, TPage*& Page) {
    Page = nullptr;
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        const int32_t first = TextParamRootPageNumber(Cursor);
        if (first == 0) return false;
        if (!TStorageAccess::GetTextParamPage(Cursor, first, Page)) continue;
        if (Page->PageType() != ptParameters) {
            TIndexPageAccess::PutIndexPage(Cursor, Page);
            Page = nullptr;
            Cursor.RaiseError(VELQOR_INDEXCORRUPT);
        }
        return true;
    }
    Cursor.RaiseError(VELQOR_INDEXCORRUPT);
}

void TTextIndexParams::AllocateTextParamPage(TDataCursor& Cursor, TPage*& Page) {
    // The free chain hands out pages for the current index: parameter pages
    // belong to the text index's slot.
    const uint8_t saved = Cursor.FIndexPos;
    Cursor.FIndexPos = TextIndexPos;
    try {
        TIndexPageAccess::AllocateIndexPage(Cursor, Page);
    } catch (...) {
        Cursor.FIndexPos = saved;
        throw;
    }
    Cursor.FIndexPos = saved;
    Page->SetPageType(ptParameters);
    Page->AllocateBuffer();
    Page->SetIsDirty(true);
}

// --- Reading ---

namespace {

// Walks the items of a chain being read; every page it holds is released
// by Finish or the destructor.
class TParamReader {
  public:
    TParamReader(TDataCursor& Cursor, TPage* First)
        : FCursor(Cursor), FPage(First), FBodySize(TTableSizes::IndexPageBufferSize(Cursor)) {
        FSeen.SetBitCount(TTableSizes::PhysicalPagesUsed(Cursor) + 1);
        FSeen.SetBit(First->Number());
    }
    ~TParamReader() {
        if (FPage != nullptr) TIndexPageAccess::PutIndexPage(FCursor, FPage);
    }
    TParamReader(const TParamReader&) = delete;
    TParamReader& operator=(const TParamReader&) = delete;

    const uint8_t* Item(int32_t Size) {
        if (Size < 0 || Size > FBodySize) Corrupt();
        if (FPosition + Size > FBodySize) NextPage();
        const uint8_t* at = FPage->Buffer() + FPosition;
        FPosition += Size;
        return at;
    }
    int32_t Length() { return GetLE<int32_t>(Item(4)); }

    [[noreturn]] void Corrupt() const { FCursor.Context().RaiseError(VELQOR_INDEXCORRUPT); }

  private:
    void NextPage() {
        const int32_t next = FPage->RightNumber();
        // A chain that leaves the file or comes back to a page is damaged:
        // followed, it would never end.
        if (next < 1 || next > TTableSizes::PhysicalPagesUsed(FCursor) || FSeen.BitSet(next)) Corrupt();
        FSeen.SetBit(next);
        TIndexPageAccess::PutIndexPage(FCursor, FPage);
        FPage = nullptr;
        TPage* page = nullptr;
        if (!TStorageAccess::GetTextParamPage(FCursor, next, page) &&
            !TStorageAccess::GetTextParamPage(FCursor, next, page))
            Corrupt();
        FPage = page;
        if (FPage->PageType() != ptParameters || FPage->Size() < FBodySize) Corrupt();
        FPosition = 0;
    }

    TDataCursor& FCursor;
    TPage* FPage;
    int32_t FBodySize;
    int32_t FPosition = 0;
    TDataBitmap FSeen;
};

void ReadCharSet(TParamReader& Reader, TCharSet& Set) {
    const int32_t size = Reader.Length();
    // The writer always stores 32 bytes: anything else is damage.
    if (size != CharSetBytes) Reader.Corrupt();
    std::memcpy(Set.Bits.data(), Reader.Item(size), CharSetBytes);
}

} // namespace

void TTextIndexParams::ReadTextIndexParams(TDataCursor& Cursor) {
    TTextIndexParams& copy = Cursor.FParts->TextParams;
    copy.FStopWords.SetLocaleID(Cursor.LocaleID());
    copy.FStopWords.Clear();
    copy.FSpaceChars = TCharSet{};
    copy.FIncludeChars = TCharSet{};
    const TCursorReadSection read(Cursor);
    TPage* first = nullptr;
    if (!GetFirstTextParamPage(Cursor, first)) {
        GetDefaultTextIndexParams(copy.FStopWords, copy.FSpaceChars, copy.FIncludeChars);
        copy.FDirty = false;
        return;
    }
    try {
        if (first->Size() < TTableSizes::IndexPageBufferSize(Cursor)) {
            TIndexPageAccess::PutIndexPage(Cursor, first);
            first = nullptr;
            Cursor.RaiseError(VELQOR_INDEXCORRUPT);
        }
        TParamReader reader(Cursor, first);
        first = nullptr;
        const int32_t count = reader.Length();
        if (count < 0) reader.Corrupt();
        for (int32_t i = 0; i < count; ++i) {
            const int32_t length = reader.Length();
            const uint8_t* word = reader.Item(length);
            copy.FStopWords.Add(
                std::string(reinterpret_cast<const char*>(word), static_cast<size_t>(length)));
        }
        ReadCharSet(reader, copy.FSpaceChars);
        ReadCharSet(reader, copy.FIncludeChars);
    } catch (...) {
        // A copy half read is no copy: the next use tries again.
        copy.FStopWords.Clear();
        copy.FSpaceChars = TCharSet{};
        copy.FIncludeChars = TCharSet{};
        copy.FRead = false;
        throw;
    }
    copy.FDirty = false;
}

// --- Writing ---

namespace {

// Writes items into the chain, reusing the pages of an older chain while
// they are parameter pages of their own.
class TParamWriter {
  public:
    TParamWriter(TDataCursor& Cursor, TPage* First, std::function<TPage*()> Allocate)
        : FCursor(Cursor), FPage(First), FAllocate(std::move(Allocate)),
          FBodySize(TTableSizes::IndexPageBufferSize(Cursor)) {
        FSeen.SetBitCount(TTableSizes::PhysicalPagesUsed(Cursor) + 1);
        FSeen.SetBit(First->Number());
        FPage->SetIsDirty(true);
    }
    ~TParamWriter() {
        if (FPage != nullptr) TIndexPageAccess::PutIndexPage(FCursor, FPage);
    }
    TParamWriter(const TParamWriter&) = delete;
    TParamWriter& operator=(const TParamWriter&) = delete;

    void Item(const uint8_t* Bytes, int32_t Size) {
        if (FPosition + Size > FBodySize) NextPage();
        std::memcpy(FPage->Buffer() + FPosition, Bytes, static_cast<size_t>(Size));
        FPosition += Size;
    }
    void Length(int32_t Value) {
        uint8_t bytes[4];
        PutLE<int32_t>(bytes, Value);
        Item(bytes, 4);
    }

  private:
    // The next page of the older chain, when it is a parameter page not yet
    // written: anything else may belong to a tree by now.
    TPage* ReusablePage(int32_t Number) {
        if (Number < 1 || Number > TTableSizes::PhysicalPagesUsed(FCursor) || FSeen.BitSet(Number))
            return nullptr;
        TPage* page = nullptr;
        try {
            if (!TStorageAccess::GetTextParamPage(FCursor, Number, page) &&
                !TStorageAccess::GetTextParamPage(FCursor, Number, page))
                return nullptr;
        } catch (const EVELQOREngineError&) {
            return nullptr;
        }
        if (page->PageType() == ptParameters && page->Size() >= FBodySize) return page;
        TIndexPageAccess::PutIndexPage(FCursor, page);
        return nullptr;
    }

    void NextPage() {
        TPage* next = ReusablePage(FPage->RightNumber());
        if (next == nullptr) next = FAllocate();
        FSeen.SetBitCount(std::max(FSeen.BitCount(), next->Number() + 1));
        FSeen.SetBit(next->Number());
        next->SetIsDirty(true);
        FPage->SetRightNumber(next->Number());
        TIndexPageAccess::PutIndexPage(FCursor, FPage);
        FPage = next;
        FPosition = 0;
    }

    TDataCursor& FCursor;
    TPage* FPage;
    std::function<TPage*()> FAllocate;
    int32_t FBodySize;
    int32_t FPosition = 0;
    TDataBitmap FSeen;
};

void WriteCharSet(TParamWriter& Writer, const TCharSet& Set) {
    Writer.Length(CharSetBytes);
    Writer.Item(Set.Bits.data(), CharSetBytes);
}

} // namespace

void TTextIndexParams::WriteTextIndexParams(TDataCursor& Cursor) {
    TTextIndexParams& copy = Cursor.FParts->TextParams;
    if (!copy.FDirty) return;
    TPage* first = nullptr;
    if (GetFirstTextParamPage(Cursor, first)) {
        if (first->Size() < TTableSizes::IndexPageBufferSize(Cursor)) first->AllocateBuffer();
    } else {
        AllocateTextParamPage(Cursor, first);
        SetTextParamRootPageNumber(Cursor, first->Number());
    }
    const int32_t body = TTableSizes::IndexPageBufferSize(Cursor);
    {
        TParamWriter writer(Cursor, first, [&Cursor] {
            TPage* page = nullptr;
            AllocateTextParamPage(Cursor, page);
            return page;
        });
        writer.Length(copy.FStopWords.Count());
        for (int i = 0; i < copy.FStopWords.Count(); ++i) {
            const std::string& word = copy.FStopWords.Strings(i);
            const int32_t length = std::min<int32_t>(static_cast<int32_t>(word.size()), body);
            writer.Length(length);
            writer.Item(reinterpret_cast<const uint8_t*>(word.data()), length);
        }
        WriteCharSet(writer, copy.FSpaceChars);
        WriteCharSet(writer, copy.FIncludeChars);
    }
    copy.FDirty = false;
}

} // namespace velqor
