#pragma once
// The sizes of the table's files and the slots, pages and blocks they
// hold in use.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TTableSizes {
    static int64_t DataFileSize(const TDataCursor& Cursor);
    static int64_t IndexFileSize(const TDataCursor& Cursor);
    static int64_t BlobFileSize(const TDataCursor& Cursor);
    static int32_t PhysicalPagesUsed(const TDataCursor& Cursor);
    static int32_t PhysicalBlocksUsed(const TDataCursor& Cursor);
    static int32_t BlobBlockBufferSize(TDataCursor& Cursor) { return Cursor.BlobBlockSize() - 18; }
    static int32_t IndexPageBufferSize(TDataCursor& Cursor) { return Cursor.IndexPageSize() - 13; }
};

} // namespace velqor
