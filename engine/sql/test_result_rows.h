#pragma once
// Test helper: rows in a fixed order, the visible columns of a result, and the check that a canned result
// table's indexes agree with its records and that no record ID repeats.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

inline std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// The rows a statement's result gives, without the hidden working columns
// at the end of a canned result (the INTERSECT mark).
inline std::vector<TRow> VisibleRows(TQueryStatement& Statement, std::vector<TRow> Rows) {
    size_t visible = 0;
    for (const auto& field : Statement.DataQuery()->ResultFields())
        if (!field->IsHidden()) ++visible;
    for (TRow& row : Rows)
        row.resize(std::min(row.size(), visible));
    return Rows;
}

// Every index agrees with the records, no record ID repeats and no
// temporary "Merge" index is left.
inline void CheckResultTable(TDataCursor& Result) {
    EXPECT_FALSE(Result.IndexExists("Merge"));
    VerifyTable(Result);
    std::set<int32_t> ids;
    std::vector<uint8_t> record(Result.RecordSize());
    Result.SetToBegin();
    while (Result.GetNextRecord(record.data()) == 0)
        EXPECT_TRUE(ids.insert(GetRecordID(record.data())).second)
            << "record ID " << GetRecordID(record.data());
}

} // namespace velqor::testing
