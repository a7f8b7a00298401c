#pragma once
// The cursor's open BLOB values: the table of values by handle, which owns
// them, and the helpers the cursor's code uses: the BLOB fields of a record,
// the open value a field holds, and freeing a value.

#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"
#include "engine/support/handle_objects.h"

namespace velqor {

class TBlobBuffer;

class TDataCursorParts::TOpenBlobs {
  public:
    // The most values open at once.
    static constexpr int32_t MaxOpenValues = 256;

    TOpenBlobs() = default;
    // Frees every value still open.
    ~TOpenBlobs() { FValues.FreeObjects(); }
    TOpenBlobs(const TOpenBlobs&) = delete;
    TOpenBlobs& operator=(const TOpenBlobs&) = delete;

    // --- The values by handle (1 to MaxOpenValues) ---
    // Nil when no value has the handle.
    TBlobBuffer* Find(int32_t Handle) const;
    // The value a BLOB field's slot names by its negated handle; nil for a
    // block number or a handle no value has.
    TBlobBuffer* FromSlot(int32_t SlotValue) const;
    // Gives Value the lowest free handle; from then the part frees it with
    // the others unless it is removed. False when every handle is taken.
    bool Add(TBlobBuffer& Value);
    // Takes Value out without freeing it (its handle becomes 0).
    void Remove(TBlobBuffer& Value);
    // Takes Value out and frees it.
    void Discard(TBlobBuffer* Value);
    int32_t Count() const;
    // Whether a value was ever opened, even when all are freed again.
    bool EverOpened() const { return FValues.NumObjects() > 0; }
    // The open values in handle order.
    std::vector<TBlobBuffer*> Values() const;

    // --- The cursor's code ---
    // 10030 for a handle no open value has.
    static TBlobBuffer* FindBlobBuffer(const TDataCursor& Cursor, int32_t Handle);
    // The handle a field holds; 10030 for a field holding a block number.
    static int32_t BlobHandleFromField(const TDataCursor& Cursor, int32_t FieldValue);
    // Every stored BLOB field opened by the engine as an empty value to write.
    static void DeleteAllBlobs(TDataCursor& Cursor, uint8_t* RecordBuffer);
    static void CopyBlobBlocks(const TDataCursor& Cursor, const uint8_t* SourceRecordBuffer,
                               uint8_t* DestRecordBuffer, bool UsePhysicalFields);
    // FreeBlob for each BLOB field of the record that holds an open value.
    static void ReleaseBlobHandles(TDataCursor& Cursor, uint8_t* RecordBuffer, bool UsePhysicalFields);
    // The BLOB field FieldNum names; 10753 for a field of another type.
    static const TFieldDefinition& BlobField(const TDataCursor& Cursor, uint16_t FieldNum,
                                             bool UsePhysicalFields);
    // The open value a field holds; 10030 when it holds none.
    static TBlobBuffer& FieldBlobBuffer(const TDataCursor& Cursor, uint16_t FieldNum,
                                        const uint8_t* RecordBuffer, bool UsePhysicalFields);
    static void DiscardBlob(TDataCursor& Cursor, TBlobBuffer* Value);
    // The current record's value of a BLOB field into a clone's field.
    static void CloneBlob(TDataCursor& Cursor, uint16_t FieldPos, uint8_t* RecordBuffer);
    // Each (position, definition) of the BLOB fields.
    template <class TEach>
    static void ForEachBlobField(const TDataCursor& Cursor, bool UsePhysicalFields, TEach Each) {
        const TRecordLayout& layout = Cursor.Layout();
        const uint16_t count = UsePhysicalFields ? layout.PhysicalFieldCount() : layout.FieldCount();
        for (uint16_t pos = 1; pos <= count; ++pos) {
            const TFieldDefinition& field = UsePhysicalFields ? layout.GetPhysicalFieldDefinition(pos)
                                                              : layout.GetFieldDefinitionByPos(pos);
            if (field.DataType == dtBlob) Each(pos, field);
        }
    }

  private:
    THandleObjects FValues{MaxOpenValues, false};
};

} // namespace velqor
