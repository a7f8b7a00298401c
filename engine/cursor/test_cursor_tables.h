#pragma once
// Test support for cursors: a folder with an engine, session and database of
// its own (usable in a forked child), cursors on it, small table
// definitions and records appended through a cursor.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/field_types.h"
#include "engine/support/test_temp_folder.h"

namespace velqor::testing {

// A vehicle table: a plate, a mileage and, when asked, a BLOB note.
inline TCursorCreateParams VehicleTable(bool WithBlob = false) {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {Field(1, "Placa", dtString, 10), Field(2, "Km", dtInteger, 0)};
    if (WithBlob) params.Table.FieldDefinitions.push_back(Field(3, "Nota", dtBlob, 0));
    return params;
}

inline std::unique_ptr<TDataCursor> NewCursor(TDataDirectory& Directory, const std::string& Name,
                                              bool Exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(Directory);
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    return cursor;
}

// Creates the table and closes it again.
inline void CreateTable(TDataDirectory& Directory, const std::string& Name, TCursorCreateParams Params) {
    NewCursor(Directory, Name, true)->CreateTable(Params);
}

// Appends a record with ID Id under the write lock and flushes it.
inline void AppendRecord(TDataCursor& Cursor, int32_t Id) {
    Cursor.WriteLockTable();
    TRecord* record = nullptr;
    Cursor.AllocateDataRecord(record);
    record->SetID(Id);
    Cursor.PutDataRecord(record);
    Cursor.IncRecordCount();
    Cursor.FlushBuffers(true, false, false, false, false);
    Cursor.WriteUnlockTable();
}

// The ID of the record in slot RecordNum, -1 when the fetch asked for a
// restart.
inline int32_t RecordIDAt(TDataCursor& Cursor, int32_t RecordNum) {
    TRecord* record = nullptr;
    if (!Cursor.GetDataRecord(RecordNum, false, false, record)) return -1;
    const int32_t id = record->ID();
    Cursor.PutDataRecord(record);
    return id;
}

} // namespace velqor::testing
