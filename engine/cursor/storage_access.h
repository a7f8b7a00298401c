#pragma once
// The cursor's own reach into its table's storage: the heads of the free
// chains it allocates from, the header of a table that is not open, the
// origin its fields name and the current index's key description.

#include <cstdint>
#include <string>

#include "engine/cursor/data_cursor.h"

namespace velqor {

struct TDataCursor::TStorageAccess {
    // Where the logical fields come from: the database's name on a server,
    // else its folder.
    static std::string DatabaseOrigin(const TDataCursor& Cursor);
    // Fetches a chain head for allocation: a second try when the first
    // asked for a restart (the read lock is then held).
    static TPage* FetchFreePage(TDataCursor& Cursor, uint8_t IndexPos, int32_t PageNum);
    static TRecord* FetchFreeRecord(TDataCursor& Cursor, int32_t RecordNum);
    static void ReadClosedDataHeader(TDataCursor& Cursor, TDataHeader& Header, std::string& Password);
    // The current index's key description into its tree; cleared for no
    // index or physical order.
    static void LoadKeyDefinition(TDataCursor& Cursor);
};

} // namespace velqor
