// The diagnostics over an index tree: its text dump and its space figures.

#include <string>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_dump.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/index_tree_walk.h"
#include "engine/cursor/table_sizes.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

const std::string LineBreak = "\r\n";
const std::string Rule(30, '=');

// A type outside the three named ones gets the combined caption, so the dump still prints a
// heading for such a page.
const char* PageTypeCaption(uint8_t PageType) {
    switch (PageType) {
    case ptRoot:
        return "Root Page # ";
    case ptInner:
        return "Internal Page # ";
    case ptLeaf:
        return "External Page # ";
    default:
        return "Root/External Page # ";
    }
}

// The bytes the page's entries take in its body.
int32_t PackedPageSize(const TPage& Page) {
    // The entries of a compressed leaf have no fixed width, so the size comes from the page itself
    // instead of from its key count.
    if (IsCompressedLeaf(Page.Settings(), Page.PageType())) return Page.CompressedSize();
    // Each entry is the key and a 4-byte pointer, and an inner entry adds a 4-byte key count
    // unless the index keeps no statistics. Ten 16-byte keys take 10 * (16 + 8) = 240 bytes with
    // counts and 200 without.
    const bool counts = IsInnerPage(Page.PageType()) && !Page.NoKeyStatistics();
    return Page.NumberOfKeys() * (Page.KeySize() + (counts ? 8 : 4));
}

} // namespace

// Gives the page back or raises. The second read runs only when the first reports failure, and a
// second failure is taken as a damaged index.
TPage* TIndexTreeWalk::FetchTreePage(TDataCursor& Cursor, int32_t PageNumber) {
    TPage* page = nullptr;
    // Under the read or write lock, or the table alone: no second change.
    if (!TIndexPageAccess::GetIndexPage(Cursor, PageNumber, page) &&
        !TIndexPageAccess::GetIndexPage(Cursor, PageNumber, page))
        Cursor.RaiseError(VELQOR_INDEXCORRUPT);
    return page;
}

// Selects slot Position for the length of the walk and puts the previous selection back on both
// ways out. The read section is declared outside the try block, so the selection is restored
// before the section ends.
template <class TVisit>
void TIndexDump::WalkIndexForDiagnostics(TDataCursor& Cursor, uint8_t Position, TVisit Visit) {
    // The text index has its own slot outside the counted range, so it is let through first. With
    // three indexes, positions 0 to 3 pass and 4 raises.
    if (Position != TextIndexPos && Position > Cursor.IndexCount())
        Cursor.RaiseError(VELQOR_INVALIDINDEXNAME);
    const uint8_t previous = Cursor.FIndexPos;
    const TCursorReadSection read(Cursor);
    try {
        // Inside the try block, so that a failure while selecting also brings the previous index
        // back.
        Cursor.SelectIndex(Position);
        const int32_t root = TIndexPageAccess::RootPageNumber(Cursor);
        // With no root page Visit is not called, which leaves a dump empty and the callers' counts
        // as they were.
        if (root > 0) {
            TDataBitmap seen;
            // One bit for each physical page in use, and at least one bit even when the table
            // reports no pages.
            seen.SetBitCount(std::max(TTableSizes::PhysicalPagesUsed(Cursor), 1));
            TIndexTreeWalk::WalkIndexTree(Cursor, root, 1, seen, Visit, [](int32_t) {});
        }
    } catch (...) {
        Cursor.SelectIndex(previous);
        throw;
    }
    Cursor.SelectIndex(previous);
}

std::string TIndexDump::DumpIndex(TDataCursor& Cursor, int32_t IndexPosToDump) {
    // Checked as a 32-bit value before the cast below, which would turn 256 into slot 0.
    if (IndexPosToDump < 0 || IndexPosToDump >= IndexSlotCount) Cursor.RaiseError(VELQOR_INVALIDINDEXNAME);
    std::string text;
    WalkIndexForDiagnostics(Cursor, static_cast<uint8_t>(IndexPosToDump), [&](TPage& Page, int32_t) {
        text += LineBreak + LineBreak + PageTypeCaption(Page.PageType()) + std::to_string(Page.Number());
        text += LineBreak + Rule;
        text += LineBreak + "Key Count: " + std::to_string(Page.NumberOfKeys());
        // The bytes taken by the entries, not the size of the page's whole body.
        text += LineBreak + "Total Page Size: " + std::to_string(PackedPageSize(Page));
        text += LineBreak + Rule + LineBreak;
        for (int32_t k = 1; k <= Page.NumberOfKeys(); ++k) {
            const uint8_t* key = Page.GetKey(k);
            // The key prints up to its first zero byte, and the key size bounds the scan for a key
            // that has none. A key starting with a zero byte prints as nothing.
            int32_t length = 0;
            while (length < Cursor.FTree.KeySize() && key[length] != 0)
                ++length;
            text.append(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
            text += LineBreak + LineBreak + "Row/Page Pointer: " + std::to_string(Page.GetRecordNumber(k));
            text += LineBreak + LineBreak;
        }
    });
    return text;
}

void TIndexDump::GetIndexFreeSpaceStats(TDataCursor& Cursor, uint8_t IndexPosToCheck, int32_t& InternalCount,
                                        int32_t& InternalSpace, int32_t& ExternalCount,
                                        int32_t& ExternalSpace) {
    const int32_t body = TTableSizes::IndexPageBufferSize(Cursor);
    WalkIndexForDiagnostics(Cursor, IndexPosToCheck, [&](TPage& Page, int32_t) {
        const int32_t n = Page.NumberOfKeys();
        if (IsInnerPage(Page.PageType())) {
            ++InternalCount;
            InternalSpace += body - n * (Cursor.FTree.KeySize() + 8);
        } else {
            ++ExternalCount;
            // A compressed leaf is charged its packed size only once it holds more keys than
            // MaximumKeys; up to that number it is charged at full entry width. With 16-byte keys,
            // 50 entries then count as 50 * 20 = 1000 bytes.
            const bool packed = IsCompressedLeaf(Page.Settings(), Page.PageType()) && n > Page.MaximumKeys();
            ExternalSpace += body - (packed ? PackedPageSize(Page) : n * (Cursor.FTree.KeySize() + 4));
        }
    });
}

void TIndexDump::GetIndexSpaceStats(TDataCursor& Cursor, uint8_t IndexPosToCheck, int32_t& InternalCount,
                                    int32_t& InternalSpace, int32_t& ExternalCount, int32_t& ExternalSpace,
                                    int32_t& KeyCount) {
    WalkIndexForDiagnostics(Cursor, IndexPosToCheck, [&](TPage& Page, int32_t) {
        const int32_t n = Page.NumberOfKeys();
        if (IsInnerPage(Page.PageType())) {
            ++InternalCount;
            InternalSpace += n * (Cursor.FTree.KeySize() + 8);
        } else {
            ++ExternalCount;
            ExternalSpace += IsCompressedLeaf(Page.Settings(), Page.PageType())
                                 ? PackedPageSize(Page)
                                 : n * (Cursor.FTree.KeySize() + 4);
            // Only leaves add to the key count, since inner entries lead to other pages and would
            // count keys twice.
            KeyCount += n;
        }
    });
}

} // namespace velqor
