#pragma once
// The cursor's own reach into its table's storage: the text index's
// parameter pages, the current index's root, record slots freed and record
// buffers made, BLOB blocks, the heads of the free chains it allocates from
// and the table's counters, the header of a table that is not open, the
// origin its fields name and the current index's key description.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TStorageAccess {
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

    // --- Index pages ---
    static bool GetTextParamPage(TDataCursor& Cursor, int32_t PageNum, TPage*& Page);
    // False with Restart false when the index has no root; false with
    // Restart true to start again; 8965 for a root that is not a root page
    // or holds no key.
    static bool GetRootPage(TDataCursor& Cursor, TPage*& Page, bool& Restart);

    // --- Record slots ---
    static void FreeDataRecord(TDataCursor& Cursor, TRecord* Record);
    static std::unique_ptr<TRecord> CreateRecordBuffer(const TDataCursor& Cursor);
    static int32_t NextFreeRecordNumber(const TDataCursor& Cursor);
    static void SetNextFreeRecordNumber(TDataCursor& Cursor, int32_t Value);
    static void DecRecordCount(TDataCursor& Cursor);
    // A record's auto-increment fields and record ID from the table's
    // counters, which move in the table; the session learns the last value.
    static void SetAutoIncFields(TDataCursor& Cursor, uint8_t* Buffer, bool Increment);
    static void SetRecordID(TDataCursor& Cursor, uint8_t* Buffer, bool Increment);
    // The table's count of live records, as a repair found it.
    static void SetTotalRecordCount(TDataCursor& Cursor, int32_t Value);

    // --- BLOB blocks ---
    static bool GetBlobBlock(TDataCursor& Cursor, int32_t BlockNum, uint8_t Direction, TBlock*& Block,
                             int32_t ReadAhead);
    static void PutBlobBlock(TDataCursor& Cursor, TBlock* Block);
    static void AllocateBlobBlock(TDataCursor& Cursor, TBlock*& Block);
    static int32_t NextFreeBlockNumber(const TDataCursor& Cursor);
    static void SetNextFreeBlockNumber(TDataCursor& Cursor, int32_t Value);
    static int32_t NextBlobSignature(TDataCursor& Cursor);
    static void SetLastAutoIncID(TDataCursor& Cursor, int32_t Value);
};

} // namespace velqor
