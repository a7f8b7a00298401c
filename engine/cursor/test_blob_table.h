#pragma once
// Test support for BLOB values: a notes table keyed by Km (unique primary
// index) with a plain BLOB and a BLOB stored compressed at level 6, records
// built and read back through a cursor, and a snapshot of the BLOB file's
// blocks.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

using TBytes = std::vector<uint8_t>;

constexpr uint16_t NotaField = 2;
constexpr uint16_t FotoField = 3;

inline TCursorCreateParams NotesTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    TFieldDefinition foto = Field(3, "Foto", dtBlob, 0);
    foto.Compression = 6;
    params.Table.FieldDefinitions = {Field(1, "Km", dtInteger, 0), Field(2, "Nota", dtBlob, 0), foto};
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {1}, 0);
    return params;
}

inline TBytes NoteRecord(TDataCursor& Cursor, int32_t Km) {
    TBytes record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    uint8_t value[4];
    PutLE<int32_t>(value, Km);
    Cursor.Layout().PutField(1, record.data(), value);
    return record;
}

// Replaces the field's value through a value opened for writing, left open.
inline void PutValue(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, const TBytes& Value) {
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, TBlobBuffer::omReadWrite, false, false, size);
    Cursor.TruncateBlob(Field, Record, 0, false);
    Cursor.PutBlob(Field, Record, 0, Value.data(), static_cast<int32_t>(Value.size()), false);
}

// The bytes of an open value.
inline TBytes OpenValue(TDataCursor& Cursor, const uint8_t* Record, uint16_t Field) {
    int32_t size = 0;
    Cursor.GetBlobSize(Field, Record, size, false);
    TBytes value(static_cast<size_t>(size));
    int32_t got = 0;
    Cursor.GetBlob(Field, Record, 0, value.data(), size, got, false);
    EXPECT_EQ(got, size);
    return value;
}

// The stored value of a field of a record read from the table.
inline TBytes ReadValue(TDataCursor& Cursor, const uint8_t* Record, uint16_t Field) {
    TBytes copy(Record, Record + Cursor.RecordSize());
    int32_t size = 0;
    Cursor.OpenBlob(Field, copy.data(), TBlobBuffer::omRead, false, false, size);
    TBytes value = OpenValue(Cursor, copy.data(), Field);
    Cursor.FreeBlob(Field, copy.data(), false, false);
    return value;
}

inline bool ValueIsDirty(TDataCursor& Cursor, const uint8_t* Record, uint16_t Field) {
    const int32_t slot = GetLE<int32_t>(Record + Cursor.Layout().GetFieldDefinition(Field).Offset + 1);
    return slot < 0 && TOpenBlobs::FindBlobBuffer(Cursor, -slot)->IsDirty();
}

inline void AppendNote(TDataCursor& Cursor, int32_t Km, const TBytes& Nota, const TBytes& Foto) {
    TBytes record = NoteRecord(Cursor, Km);
    PutValue(Cursor, record.data(), NotaField, Nota);
    PutValue(Cursor, record.data(), FotoField, Foto);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
    Cursor.FreeBlob(NotaField, record.data(), false, false);
    Cursor.FreeBlob(FotoField, record.data(), false, false);
}

// Onto the record with that Km; false when there is none.
inline bool GotoNote(TDataCursor& Cursor, int32_t Km, TBytes& Record) {
    Record.assign(Cursor.RecordSize(), 0);
    TBytes key = NoteRecord(Cursor, Km);
    if (!Cursor.Find(false, key.data(), 0, false, 0, nullptr)) return false;
    return Cursor.GetCurrentRecord(Record.data(), false) == 0;
}

struct TNote {
    TBytes Nota;
    TBytes Foto;
    bool operator==(const TNote&) const = default;
};

// Every record's values by Km, in key order.
inline std::map<int32_t, TNote> AllNotes(TDataCursor& Cursor) {
    std::map<int32_t, TNote> notes;
    TBytes record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        uint8_t value[4];
        bool blank = true;
        Cursor.Layout().GetField(1, record.data(), value, blank);
        notes[GetLE<int32_t>(value)] = {ReadValue(Cursor, record.data(), NotaField),
                                        ReadValue(Cursor, record.data(), FotoField)};
    }
    return notes;
}

// Header and data of every block in the BLOB file's cache view.
struct TBlockImage {
    TBlockHeader Header;
    TBytes Data;
    bool operator==(const TBlockImage& Other) const {
        return Data == Other.Data && Header.PrevNumber == Other.Header.PrevNumber &&
               Header.NextNumber == Other.Header.NextNumber && Header.Length == Other.Header.Length &&
               Header.Signature == Other.Header.Signature && Header.TotalLength == Other.Header.TotalLength;
    }
};

inline std::vector<TBlockImage> BlobBlocks(TDataCursor& Cursor) {
    std::vector<TBlockImage> blocks;
    const int32_t used = Cursor.DataTable()->BlobFile().IOBlocksUsed();
    for (int32_t n = 1; n <= used; ++n) {
        TBlock* block = nullptr;
        EXPECT_TRUE(TStorageAccess::GetBlobBlock(Cursor, n, 0, block, 1));
        if (block == nullptr) continue;
        blocks.push_back({block->Header(), TBytes(block->Buffer(), block->Buffer() + block->Length())});
        TStorageAccess::PutBlobBlock(Cursor, block);
    }
    return blocks;
}

// The blocks on the free chain, in chain order.
inline std::vector<int32_t> FreeBlocks(TDataCursor& Cursor) {
    std::vector<int32_t> chain;
    const int32_t used = Cursor.DataTable()->BlobFile().IOBlocksUsed();
    for (int32_t n = Cursor.DataTable()->BlobFile().GetHeader().NextFreeBlock; n != 0;) {
        if (static_cast<int32_t>(chain.size()) > used) {
            ADD_FAILURE() << "free chain loops";
            break;
        }
        chain.push_back(n);
        TBlock* block = nullptr;
        EXPECT_TRUE(TStorageAccess::GetBlobBlock(Cursor, n, 0, block, 1));
        if (block == nullptr) break;
        n = block->NextNumber();
        TStorageAccess::PutBlobBlock(Cursor, block);
    }
    return chain;
}

// Bytes that differ from one another and compress well or poorly.
inline TBytes Pattern(size_t Size, uint32_t Seed, bool Compressible = false) {
    TBytes bytes(Size);
    uint32_t x = Seed * 2654435761u + 1;
    for (size_t i = 0; i < Size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] =
            Compressible ? static_cast<uint8_t>('a' + (i / 7 + Seed) % 5) : static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

} // namespace velqor::testing
