#pragma once
// Test support for tables made anew (optimize, copy, alter): a database
// folder with a private folder of its own for temporary tables, a fuelling
// table with an auto-increment code, a MEMO note and two indexes, and what
// a table holds, read back in index order, to compare before and after.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

constexpr uint16_t FuelNotaField = 5;

// Placa, Km (unique primary key), Litros, Codigo (auto-increment), Nota
// (MEMO); secondary index ByPlaca, not unique.
inline TCursorCreateParams FuelTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {
        Field(1, "Placa", dtString, 10), Field(2, "Km", dtInteger, 0), Field(3, "Litros", dtInteger, 0),
        Field(4, "Codigo", dtInteger, 0, 0, fsAutoInc), Field(5, "Nota", dtBlob, 0, 0, fsMemo)};
    params.Table.NumberOfIndexes = 1;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {2}, 0);
    params.Table.IndexDefinitions[1] = Index("ByPlaca", false, {1}, 0);
    return params;
}

inline void PutIntField(TDataCursor& Cursor, uint16_t Field, uint8_t* Record, int32_t Value) {
    uint8_t bytes[4];
    PutLE<int32_t>(bytes, Value);
    Cursor.Layout().PutField(Field, Record, bytes);
}

inline void PutTextField(TDataCursor& Cursor, uint16_t Field, uint8_t* Record, const std::string& Value) {
    std::string text = Value;
    text.resize(Cursor.Layout().GetFieldDefinition(Field).DataSize, 0);
    Cursor.Layout().PutField(Field, Record, reinterpret_cast<const uint8_t*>(text.data()));
}

// Appends through the open cursor; an empty note stays NULL.
inline void AddFuel(TDataCursor& Cursor, const std::string& Placa, int32_t Km, int32_t Litros,
                    const std::string& Nota = {}) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    PutTextField(Cursor, 1, record.data(), Placa);
    PutIntField(Cursor, 2, record.data(), Km);
    PutIntField(Cursor, 3, record.data(), Litros);
    if (!Nota.empty()) {
        int32_t size = 0;
        Cursor.OpenBlob(FuelNotaField, record.data(), TBlobBuffer::omReadWrite, false, false, size);
        Cursor.PutBlob(FuelNotaField, record.data(), 0, reinterpret_cast<const uint8_t*>(Nota.data()),
                       static_cast<int32_t>(Nota.size()), false);
    }
    Cursor.AppendRecord(record.data(), false, true, false, false, false);
    Cursor.FreeAllBlobs();
}

// One record as read: its slot, ID, hash, stored values (BLOB slots left
// out) and BLOB values.
struct TReadRecord {
    int32_t Slot = 0;
    int32_t ID = 0;
    std::string Hash;
    std::string Values;
    std::vector<std::string> Blobs;
    bool operator==(const TReadRecord&) const = default;
};

// The table's records in the order of index Position.
inline std::vector<TReadRecord> ReadAll(TDataDirectory& Directory, const std::string& Name,
                                        uint8_t Position = 0) {
    auto cursor = NewCursor(Directory, Name);
    cursor->OpenCursor();
    cursor->SetIndexPos(Position);
    std::vector<TReadRecord> records;
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        TReadRecord read;
        read.Slot = cursor->PhysicalRecordNumber();
        read.ID = GetRecordID(record.data());
        const auto hash = GetRecordHash(record.data()).Bytes();
        read.Hash.assign(hash.begin(), hash.end());
        for (uint16_t pos = 1; pos <= cursor->FieldCount(); ++pos) {
            const TFieldDefinition& field = cursor->Layout().GetFieldDefinitionByPos(pos);
            if (field.DataType == dtBlob) {
                const std::vector<uint8_t> value = cursor->ReadWholeBlob(pos, record.data(), false);
                read.Blobs.emplace_back(value.begin(), value.end());
                continue;
            }
            read.Values.append(reinterpret_cast<const char*>(record.data()) + field.Offset,
                               field.DataSize + 1);
        }
        records.push_back(read);
    }
    cursor->CloseCursor();
    return records;
}

// The records without their slots: the content alone.
inline std::vector<TReadRecord> WithoutSlots(std::vector<TReadRecord> Records) {
    for (TReadRecord& record : Records)
        record.Slot = 0;
    return Records;
}

// The fuelling table in Directory with five records, each with a note.
inline void MakeSmallFuel(TDataDirectory& Directory) {
    CreateTable(Directory, "Fuel", FuelTable());
    auto cursor = NewCursor(Directory, "Fuel", true);
    cursor->OpenCursor();
    for (int32_t i = 0; i < 5; ++i)
        AddFuel(*cursor, "M" + std::to_string(i), 50 - i, i, "nota");
    cursor->CloseCursor();
}

// Alters the table of Cursor (exclusive, closed) to its own definition as
// Change leaves it.
inline void AlterTableTo(TDataCursor& Cursor, const std::function<void(TCursorCreateParams&)>& Change) {
    Cursor.OpenCursor();
    TAlterTableParams params;
    params.Table = Cursor.TableDefinitionCopy();
    Cursor.CloseCursor();
    Change(params.Table);
    Cursor.AlterTable(params);
}

// A change for AlterTableTo: the fuelling table gains an integer field Extra
// with the default 42, so that every record is written anew.
inline void AddExtraField(TCursorCreateParams& Table) {
    TFieldDefinition added = Field(6, "Extra", dtInteger, 0);
    added.Default = "42";
    Table.Table.FieldDefinitions.push_back(added);
}

// A database folder and a private folder for the session's temporary
// tables.
class RebuildWorld {
  public:
    RebuildWorld() : world(std::make_unique<TableWorld>(data.Path())) {
        world->session.SetPrivateDirectory(temp.Path());
    }
    TDataDirectory& Directory() { return *world->directory; }
    std::unique_ptr<TDataCursor> Cursor(const std::string& Name, bool Exclusive = true) {
        return NewCursor(*world->directory, Name, Exclusive);
    }
    // The fuelling table (as Params define it) with Count records, Km
    // descending so that slot and key order differ; every third record has
    // a note.
    void MakeFuel(const std::string& Name, int32_t Count, const TCursorCreateParams& Params = FuelTable()) {
        CreateTable(*world->directory, Name, Params);
        auto cursor = Cursor(Name);
        cursor->OpenCursor();
        for (int32_t i = 0; i < Count; ++i)
            AddFuel(*cursor, "P" + std::to_string((i * 7) % 10), (Count - i) * 10, i,
                    i % 3 == 0 ? std::string(100 + i, char('a' + i % 26)) : std::string());
        cursor->CloseCursor();
    }

    TempFolder data;
    TempFolder temp;
    std::unique_ptr<TableWorld> world;
};

} // namespace velqor::testing
