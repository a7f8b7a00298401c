#pragma once
// Loading the rows of a benchmark's table through a cursor: appended as an
// application appends them, in one transaction, or placed straight into
// slots with their keys, the quickest way to fill a large table when the
// append itself is not what is measured.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/table_record.h"
#include "engine/support/bytes.h"

namespace velqor::bench {

// A one-field key: the primary index when Name is empty.
inline TIndexDefinition KeyOn(const std::string& Name, uint16_t Field, bool Unique = false) {
    TIndexDefinition index;
    index.IndexName = Name;
    index.KeyUnique = Unique;
    index.KeyFields[0] = Field;
    index.KeyFieldCount = 1;
    return index;
}

// A benchmark table's create parameters: 4 KB index pages, 512-byte BLOB
// blocks, and Indexes from slot 0 on (a default first one leaves the
// automatic primary index).
inline TCursorCreateParams BenchTable(std::vector<TFieldDefinition> Fields,
                                      std::vector<TIndexDefinition> Indexes = {}) {
    TCursorCreateParams create;
    create.Table.IndexPageSize = 4096;
    create.Table.BlobBlockSize = 512;
    create.Table.FieldDefinitions = std::move(Fields);
    if (!Indexes.empty()) {
        create.Table.NumberOfIndexes = static_cast<uint8_t>(Indexes.size() - 1);
        create.Table.IndexDefinitions.resize(IndexSlotCount);
        std::copy(Indexes.begin(), Indexes.end(), create.Table.IndexDefinitions.begin());
    }
    return create;
}

inline void PutInteger(TDataCursor& Cursor, std::vector<uint8_t>& Row, uint16_t Field, int32_t Value) {
    uint8_t number[4];
    PutLE<int32_t>(number, Value);
    Cursor.Layout().PutField(Field, Row.data(), number);
}

// Text cut or padded with zeros to the field's size.
inline void PutText(TDataCursor& Cursor, std::vector<uint8_t>& Row, uint16_t Field, std::string Text) {
    Text.resize(Cursor.Layout().GetFieldDefinition(Field).DataSize + 1u, 0);
    Cursor.Layout().PutField(Field, Row.data(), reinterpret_cast<const uint8_t*>(Text.data()));
}

// Rows 0 .. Rows - 1 appended in one transaction with a forced commit,
// Fill(row, i) filling each row after it is cleared.
template <class TFill>
void AppendRows(TDataDirectory& Directory, TDataCursor& Cursor, long Rows, bool SetRecordHash, TFill Fill) {
    std::vector<uint8_t> row(Cursor.RecordSize());
    Directory.StartTransaction(true);
    for (long i = 0; i < Rows; ++i) {
        Cursor.Layout().InitRecord(row.data());
        Fill(row, i);
        Cursor.AppendRecord(row.data(), false, SetRecordHash, false, false, false);
    }
    Directory.CommitTransaction(true, true, true);
}

// Rows 0 .. Rows - 1 placed into new slots of an exclusively opened cursor,
// Row(i) giving each whole record buffer, with their keys in the indexes
// listed; then flushed, and the cursor's view refreshed on index 0.
template <class TRow>
void PlaceRows(TDataCursor& Cursor, long Rows, std::initializer_list<uint8_t> Indexes, TRow Row) {
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (long i = 0; i < Rows; ++i) {
        TRecord* record = nullptr;
        Cursor.AllocateDataRecord(record);
        record->SetStatus(0);
        record->SetID(Cursor.NextRecordID());
        const std::vector<uint8_t> row = Row(i);
        // The stored header stays the slot's own; the hash and fields come
        // from the row.
        std::copy(row.begin() + 9, row.end(), record->Buffer() + 9);
        for (uint8_t pos : Indexes) {
            Cursor.SelectIndex(pos);
            Cursor.GetKeyValues(record->Buffer(), key.data());
            Cursor.Tree().InsertIndexKey(key.data(), record->Number());
        }
        Cursor.PutDataRecord(record);
        Cursor.IncRecordCount();
    }
    Cursor.SelectIndex(0);
    Cursor.FlushBuffers(true, false, true, true, false);
    Cursor.RefreshRangeAndFilters();
}

// Row i's values of the side-by-side tables: A a permutation of 1 .. rows,
// S a short text.
inline int32_t PermutedValue(long i, long rows) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(rows)) + 1;
}
inline std::string VehicleName(long i) {
    return "Veiculo " + std::to_string(i + 1);
}

} // namespace velqor::bench
