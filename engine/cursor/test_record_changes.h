#pragma once
// Test support for record changes: a cursor that fails at a chosen step of
// a change; a fuelling table with a unique primary key (Km), a unique index
// on the plate and a non-unique one on the litres; records built from
// values; and a check of the whole table: live slots, the free chain, every
// index against the slots.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/index_page_access.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

// A cursor whose n-th step after the slot write fails (index keys, page
// fetches, the flush).
class TFaultyCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    int32_t FailAt = 0; // 0: never
    int32_t Steps = 0;
    bool Armed = false;
    void ChangeStepReached(TChangeStep Step) override {
        if (Step == csSlotWritten) {
            Armed = FailAt > 0;
            Steps = 0;
            return;
        }
        Count();
    }
    bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) override {
        Count();
        return TDataCursor::GetIndexPage(IndexPos, PageNum, Page);
    }

  private:
    void Count() {
        if (Armed && ++Steps == FailAt) {
            Armed = false;
            throw std::runtime_error("injected fault");
        }
    }
};

inline TCursorCreateParams FuellingTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {Field(1, "Placa", dtString, 10), Field(2, "Km", dtInteger, 0),
                                     Field(3, "Litros", dtInteger, 0)};
    params.Table.NumberOfIndexes = 2;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {2}, 0);
    params.Table.IndexDefinitions[1] = Index("ByPlaca", true, {1}, 0);
    params.Table.IndexDefinitions[2] = Index("ByLitros", false, {3}, 0);
    return params;
}

inline std::vector<uint8_t> FuellingRecord(TDataCursor& Cursor, const std::string& Placa, int32_t Km,
                                           int32_t Litros) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    std::string text = Placa;
    text.resize(11, 0);
    Cursor.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
    uint8_t value[4];
    PutLE<int32_t>(value, Km);
    Cursor.Layout().PutField(2, record.data(), value);
    PutLE<int32_t>(value, Litros);
    Cursor.Layout().PutField(3, record.data(), value);
    return record;
}

inline void Append(TDataCursor& Cursor, const std::string& Placa, int32_t Km, int32_t Litros) {
    auto record = FuellingRecord(Cursor, Placa, Km, Litros);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
}

// The live records by slot, each as its bytes after the header's status
// and number.
inline std::map<int32_t, std::vector<uint8_t>> LiveRecords(TDataCursor& Cursor) {
    std::map<int32_t, std::vector<uint8_t>> live;
    for (int32_t slot = 1; slot <= Cursor.PhysicalRecordsUsed(); ++slot) {
        TRecord* record = nullptr;
        EXPECT_TRUE(Cursor.GetDataRecord(slot, false, false, record));
        if (record == nullptr) continue;
        if (record->Status() != rsDeleted)
            live[slot].assign(record->Buffer() + 5, record->Buffer() + Cursor.RecordSize());
        Cursor.PutDataRecord(record);
    }
    return live;
}

// Counts, free chain and every index agree with the slots.
inline void VerifyTable(TDataCursor& Cursor) {
    const auto live = LiveRecords(Cursor);
    EXPECT_EQ(Cursor.TotalRecordCount(), static_cast<int32_t>(live.size()));
    int32_t chained = 0;
    for (int32_t next = TStorageAccess::NextFreeRecordNumber(Cursor);
         next != 0 && next <= Cursor.PhysicalRecordsUsed();) {
        ASSERT_LE(++chained, Cursor.PhysicalRecordsUsed())
            << "chain head " << TStorageAccess::NextFreeRecordNumber(Cursor) << " at " << next;
        TRecord* record = nullptr;
        ASSERT_TRUE(Cursor.GetDataRecord(next, false, false, record));
        EXPECT_EQ(record->Status(), rsDeleted) << "slot " << next;
        next = record->NextFreeNumber();
        Cursor.PutDataRecord(record);
    }
    EXPECT_EQ(chained + static_cast<int32_t>(live.size()), Cursor.PhysicalRecordsUsed());
    const uint8_t saved = Cursor.IndexPos();
    for (uint8_t pos = 0; pos <= Cursor.DataTable()->IndexCount(); ++pos) {
        Cursor.SelectIndex(pos);
        Cursor.CalcRangeSequenceNumbers();
        EXPECT_EQ(Cursor.RecordCount(), static_cast<int32_t>(live.size())) << "index " << int(pos);
        if (TIndexPageAccess::RootPageNumber(Cursor) != 0) {
            EXPECT_TRUE(TTableChecks::VerifyIndexPage(Cursor, TIndexPageAccess::RootPageNumber(Cursor),
                                                      nullptr, static_cast<int32_t>(live.size())));
        }
        std::vector<uint8_t> record(Cursor.RecordSize()), key(MaxKeyBufferSize);
        for (const auto& [slot, bytes] : live) {
            std::fill(record.begin(), record.end(), 0);
            std::copy(bytes.begin(), bytes.end(), record.begin() + 5);
            Cursor.GetKeyValues(record.data(), key.data());
            EXPECT_TRUE(TTableChecks::VerifyKey(Cursor, key.data(), slot))
                << "index " << int(pos) << " slot " << slot;
        }
    }
    Cursor.SelectIndex(saved);
    Cursor.CalcRangeSequenceNumbers();
}

} // namespace velqor::testing
