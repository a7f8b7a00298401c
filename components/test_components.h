#pragma once
// Test support for the components: a fixture that starts them (the global
// engine component and the default session) in a temporary folder, the
// check that a call raises a database error with a given text, and small
// tables made and read through engine cursors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "components/velqor_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/test_temp_folder.h"

namespace velqor::testing {

class ComponentsTest : public ::testing::Test {
  protected:
    TVELQOREngineInstance& Instance() { return GlobalEngine()->Instance(); }

    TComponentsStart start;
    TempFolder folder;
};

// The message of the database error Call raises; "" when it raises none.
inline std::string DatabaseErrorOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    return "";
}

// The engine error Call raises; code 0 when it raises none.
inline EVELQOREngineError EngineErrorOf(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const EVELQOREngineError& e) {
        return e;
    }
    return EVELQOREngineError(0, {});
}

// One byte through a pipe between a test and its forked child: a signal,
// and the wait for one (false when the other end closed).
inline void Signal(int Fd) {
    const char c = 1;
    (void)!::write(Fd, &c, 1);
}
inline bool Await(int Fd) {
    char c = 0;
    return ::read(Fd, &c, 1) == 1;
}

// A table of two fields: K, an integer under the unique primary index, and
// S, a text of 20 characters under the unique index "ByS".
inline void CreateKeyedTable(TDataDirectory& Directory, const std::string& Name) {
    TCursorCreateParams create;
    TCreateTableParams& table = create.Table;
    table.IndexPageSize = 1024;
    table.BlobBlockSize = 512;
    TFieldDefinition k;
    k.FieldNum = 1;
    k.FieldName = "K";
    k.DataType = dtInteger;
    TFieldDefinition s;
    s.FieldNum = 2;
    s.FieldName = "S";
    s.DataType = dtString;
    s.Length = 20;
    table.FieldDefinitions = {k, s};
    table.NumberOfIndexes = 1;
    table.IndexDefinitions.resize(IndexSlotCount);
    for (uint16_t pos = 0; pos <= 1; ++pos) {
        TIndexDefinition& key = table.IndexDefinitions[pos];
        key.IndexName = pos == 0 ? "" : "ByS";
        key.KeyUnique = true;
        key.KeyFields[0] = static_cast<uint16_t>(pos + 1);
        key.KeyFieldCount = 1;
    }
    TDataCursor maker(Directory);
    maker.SetTableName(Name);
    maker.SetExclusive(true);
    maker.CreateTable(create);
}

// A shared cursor open on the table.
inline std::unique_ptr<TDataCursor> OpenTable(TDataDirectory& Directory, const std::string& Name) {
    auto cursor = std::make_unique<TDataCursor>(Directory);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    return cursor;
}

inline void AppendRow(TDataCursor& Cursor, int32_t K, const std::string& S) {
    std::vector<uint8_t> row(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(row.data());
    uint8_t number[4];
    PutLE<int32_t>(number, K);
    Cursor.Layout().PutField(1, row.data(), number);
    std::string text = S;
    text.resize(21, 0);
    Cursor.Layout().PutField(2, row.data(), reinterpret_cast<const uint8_t*>(text.data()));
    Cursor.AppendRecord(row.data(), false, true, false, false, false);
}

// The K values of the table in key order.
inline std::vector<int32_t> KeysOf(TDataCursor& Cursor) {
    std::vector<int32_t> keys;
    std::vector<uint8_t> row(Cursor.RecordSize(), 0);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(row.data()) == 0) {
        uint8_t number[4] = {};
        bool blank = false;
        Cursor.Layout().GetField(1, row.data(), number, blank);
        keys.push_back(GetLE<int32_t>(number));
    }
    return keys;
}

inline std::vector<int32_t> KeysOf(TDataDirectory& Directory, const std::string& Name) {
    auto cursor = OpenTable(Directory, Name);
    std::vector<int32_t> keys = KeysOf(*cursor);
    cursor->CloseCursor();
    return keys;
}

} // namespace velqor::testing
