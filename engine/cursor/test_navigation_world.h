#pragma once
// Test support for navigation and search: a table of vehicles (a name, a
// mileage and a day) with a unique primary index on the mileage, a
// non-unique index on the name and a unique index on name and mileage,
// loaded through the record-slot and B-tree calls; and a filter that passes
// chosen record slots.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

constexpr uint8_t ByKm = 0;
constexpr uint8_t ByName = 1;
constexpr uint8_t ByNameKm = 2;

struct NavSettings {
    int32_t LocaleID = 0;
    bool CaseInsensitive = false;
    bool Exclusive = true;
    uint16_t NameLength = 10;
};

inline TCursorCreateParams NavTable(const NavSettings& Settings) {
    TCursorCreateParams params;
    params.Table.LocaleID = Settings.LocaleID;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {Field(1, "Nome", dtString, Settings.NameLength),
                                     Field(2, "Km", dtInteger, 0), Field(3, "Dia", dtInteger, 0)};
    params.Table.NumberOfIndexes = 2;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {2}, 0);
    params.Table.IndexDefinitions[1] = Index("ByName", false, {1}, 0);
    params.Table.IndexDefinitions[1].KeyCaseInsensitive = Settings.CaseInsensitive;
    params.Table.IndexDefinitions[2] = Index("ByNameKm", true, {1, 2}, 0);
    return params;
}

// A record buffer of Cursor's table with these values (no name: NULL).
inline std::vector<uint8_t> NavRow(TDataCursor& Cursor, const std::optional<std::string>& Name, int32_t Km,
                                   int32_t Dia = 0) {
    std::vector<uint8_t> row(Cursor.RecordSize(), 0);
    if (Name) {
        std::string value = *Name;
        value.push_back(0);
        Cursor.Layout().PutPhysicalField(1, row.data(), reinterpret_cast<const uint8_t*>(value.data()));
    }
    uint8_t number[4];
    PutLE<int32_t>(number, Km);
    Cursor.Layout().PutPhysicalField(2, row.data(), number);
    PutLE<int32_t>(number, Dia);
    Cursor.Layout().PutPhysicalField(3, row.data(), number);
    return row;
}

inline int32_t KmOf(TDataCursor& Cursor, const uint8_t* Row) {
    uint8_t number[4] = {};
    bool blank = false;
    Cursor.Layout().GetPhysicalField(2, Row, number, blank);
    return GetLE<int32_t>(number);
}

inline std::string NameOf(TDataCursor& Cursor, const uint8_t* Row) {
    std::vector<uint8_t> text(64, 0);
    bool blank = false;
    Cursor.Layout().GetPhysicalField(1, Row, text.data(), blank);
    return blank ? std::string() : std::string(reinterpret_cast<const char*>(text.data()));
}

// Stores a record in a new slot with its keys in every index; returns the
// slot.
inline int32_t AddNavRecord(TDataCursor& Cursor, const std::vector<uint8_t>& Row) {
    const uint8_t current = Cursor.IndexPos();
    TRecord* record = nullptr;
    Cursor.AllocateDataRecord(record);
    const int32_t slot = record->Number();
    const int32_t id = Cursor.NextRecordID();
    std::vector<uint8_t> buffer = Row;
    PutLE<int32_t>(buffer.data() + 5, id);
    std::copy(buffer.begin() + 9, buffer.end(), record->Buffer() + 9);
    record->SetStatus(0);
    record->SetID(id);
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (uint8_t pos : {ByKm, ByName, ByNameKm}) {
        Cursor.SelectIndex(pos);
        Cursor.GetKeyValues(record->Buffer(), key.data());
        Cursor.Tree().InsertIndexKey(key.data(), slot);
    }
    Cursor.PutDataRecord(record);
    Cursor.IncRecordCount();
    Cursor.SelectIndex(current);
    return slot;
}

// Takes the record in Slot out of every index and frees its slot, as a
// delete does.
inline void RemoveNavRecord(TDataCursor& Cursor, int32_t Slot) {
    const uint8_t current = Cursor.IndexPos();
    TRecord* record = nullptr;
    ASSERT_TRUE(Cursor.GetDataRecord(Slot, false, false, record) ||
                Cursor.GetDataRecord(Slot, false, false, record));
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (uint8_t pos : {ByKm, ByName, ByNameKm}) {
        Cursor.SelectIndex(pos);
        Cursor.GetKeyValues(record->Buffer(), key.data());
        Cursor.Tree().DeleteIndexKey(key.data());
    }
    TStorageAccess::FreeDataRecord(Cursor, record);
    Cursor.PutDataRecord(record);
    TStorageAccess::DecRecordCount(Cursor);
    Cursor.SelectIndex(current);
}

class NavWorld {
  public:
    explicit NavWorld(const std::string& Folder, const NavSettings& Settings = {}) {
        world = std::make_unique<TableWorld>(Folder);
        CreateTable(*world->directory, "T10_NAV", NavTable(Settings));
        cursor = NewCursor(*world->directory, "T10_NAV", Settings.Exclusive);
        cursor->OpenCursor();
    }

    // Adds the records, then brings the view up to date before the first.
    void Load(const std::vector<std::vector<uint8_t>>& Rows) {
        if (!cursor->Exclusive()) cursor->WriteLockTable();
        for (const auto& row : Rows)
            slots.push_back(AddNavRecord(*cursor, row));
        cursor->FlushBuffers(true, false, false, false, false);
        if (!cursor->Exclusive()) cursor->WriteUnlockTable();
        cursor->RefreshRangeAndFilters();
        cursor->SetToBegin();
    }

    // Mileages 1 .. Count with names "N<km>", stored in a shuffled slot order.
    void LoadMileages(int32_t Count) {
        std::vector<std::vector<uint8_t>> rows;
        for (int32_t i = 0; i < Count; ++i) {
            const int32_t km = int32_t((int64_t(i) * 37) % Count) + 1;
            rows.push_back(NavRow(*cursor, "N" + std::to_string(1000 + km), km, km % 7));
        }
        Load(rows);
    }

    std::unique_ptr<TableWorld> world;
    std::unique_ptr<TDataCursor> cursor;
    std::vector<int32_t> slots;
};

// Passes the record slots it is given.
class TestSlotFilter : public ICursorFilter {
  public:
    explicit TestSlotFilter(std::set<int32_t> Passing) : FPassing(std::move(Passing)) {}
    bool IsActive() const override { return true; }
    bool IsCallbackFilter() const override { return false; }
    TDataBitmap& Bitmap() override { return FBitmap; }
    void Evaluate(int32_t SlotCount, bool) override {
        FBitmap.SetBitCount(SlotCount);
        FBitmap.ClearBits();
        for (int32_t slot : FPassing)
            if (slot >= 1 && slot <= SlotCount) FBitmap.SetBit(slot);
    }
    bool VerifyRecord(int32_t RecordNumber, const uint8_t*) override {
        const bool pass = FPassing.count(RecordNumber) != 0;
        if (pass)
            FBitmap.SetBit(RecordNumber);
        else
            FBitmap.ClearBit(RecordNumber);
        return pass;
    }
    void DeleteRecord(int32_t RecordNumber) override { FBitmap.ClearBit(RecordNumber); }

  private:
    std::set<int32_t> FPassing;
    TDataBitmap FBitmap;
};

} // namespace velqor::testing
