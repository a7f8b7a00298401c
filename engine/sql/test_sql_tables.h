/*
 * Carries test values into tables and back out of results in one form, rows of cells, so that
 * expected and actual rows can be compared directly. On the way in, each cell is encoded by its
 * column's type into a record buffer and appended; on the way out, ReadRows decodes each field of
 * each record into a cell again. The two conversions must stay in step: a type added to one needs
 * its counterpart in the other. A table has to be created before rows go in. Sorting and counting
 * of rows elsewhere rest on the cell comparisons defined here.
 */
#pragma once
// Test helper: a world whose statements are prepared and run, with tables
// made in its in-memory database, filled from rows of values, and the rows
// a result cursor gives, each value as a number or a text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_sql_world.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

// A value in a row: NULL, a number (integers, floats, BCD, dates as day
// numbers, booleans as 0 or 1) or a text.
struct TCell {
    // A cell made without values is NULL; the other fields mean nothing while this is set.
    bool Null = true;
    bool IsText = false;
    double Number = 0;
    std::string Text;

    // The braces fill the fields by position, so their order above must not change without
    // changing both forms of Of.
    static TCell Of(double Value) { return {false, false, Value, {}}; }
    static TCell Of(const std::string& Value) {
        // An empty text is NULL in the engine.
        return Value.empty() ? TCell{} : TCell{false, true, 0, Value};
    }
    bool operator==(const TCell& Other) const {
        // Two NULLs are equal here, unlike in standard SQL, so that an expected NULL matches one
        // in a result.
        if (Null || Other.Null) return Null == Other.Null;
        if (IsText != Other.IsText) return false;
        if (IsText) return Text == Other.Text;
        // The tolerance grows with the number but is at least 1e-9: 0.5 allows 1e-9, 1000000
        // allows 0.001.
        return std::fabs(Number - Other.Number) <= 1e-9 * std::max(1.0, std::fabs(Number));
    }
    bool operator<(const TCell& Other) const {
        // NULL comes first, then numbers, then texts, since false is less than true.
        if (Null != Other.Null) return Null;
        if (Null) return false;
        if (IsText != Other.IsText) return IsText < Other.IsText;
        if (IsText) return Text < Other.Text;
        // Numbers within the tolerance are not less than each other, so sorting and maps with rows
        // as keys treat them as the same value, as == does.
        return Number < Other.Number && !(*this == Other);
    }
    std::string Show() const {
        if (Null) return "NULL";
        // to_string writes six decimals, so 2.5 shows as 2.500000 and smaller differences are not
        // seen in a message.
        return IsText ? "'" + Text + "'" : std::to_string(Number);
    }
};
using TRow = std::vector<TCell>;

// Failure messages show the cells as values.
inline void PrintTo(const TCell& Cell, std::ostream* Out) {
    *Out << Cell.Show();
}

// Short cells for expected rows.
inline TCell N(double Value) {
    return TCell::Of(Value);
}
// S("") gives NULL, through Of.
inline TCell S(const std::string& Value) {
    return TCell::Of(Value);
}
inline const TCell Null{};

inline std::string ShowRows(const std::vector<TRow>& Rows) {
    std::string text;
    for (const TRow& row : Rows) {
        for (const TCell& cell : row)
            text += cell.Show() + " ";
        text += "\n";
    }
    return text;
}

// A column of a test table.
struct TColumnSpec {
    std::string Name;
    uint8_t Type;
    uint16_t Length = 0;  // strings
    uint8_t Decimals = 0; // BCD
};

class TSqlTableWorld : public TSqlWorld {
  public:
    // Set in the body because the fields belong to the base class, which an initializer list here
    // cannot name.
    TSqlTableWorld() {
        ParseOnly = false;
        WantLiveResult = true;
    }

    // The table, with secondary indexes on the columns named (1-based
    // column numbers; a negative number makes that index descending).
    void CreateTable(const std::string& Name, const std::vector<TColumnSpec>& Columns,
                     const std::vector<std::vector<int>>& Indexes = {}) {
        TCursorCreateParams params;
        params.Table.IndexPageSize = 4096;
        params.Table.BlobBlockSize = 512;
        for (size_t i = 0; i < Columns.size(); ++i) {
            TFieldDefinition field =
                Field(static_cast<uint16_t>(i + 1), Columns[i].Name, Columns[i].Type, Columns[i].Length);
            field.Decimals = Columns[i].Decimals;
            params.Table.FieldDefinitions.push_back(field);
        }
        // Counts the secondary indexes only; the primary index in slot 0 is not included.
        params.Table.NumberOfIndexes = static_cast<uint8_t>(Indexes.size());
        // Nothing below checks the slot number, so Indexes may hold at most IndexSlotCount - 1
        // entries.
        params.Table.IndexDefinitions.resize(IndexSlotCount);
        params.Table.IndexDefinitions[0] = MakeAutoPrimaryIndex();
        for (size_t i = 0; i < Indexes.size(); ++i) {
            TIndexDefinition& index = params.Table.IndexDefinitions[i + 1];
            index.IndexName = "Index" + std::to_string(i + 1);
            bool allDescending = true;
            for (size_t k = 0; k < Indexes[i].size(); ++k) {
                // The sign only gives the direction. {-2, 1} becomes key fields 2 and 1 with the
                // flags true and false.
                index.KeyFields[k] = static_cast<uint16_t>(std::abs(Indexes[i][k]));
                index.KeyDescendingFields[k] = Indexes[i][k] < 0;
                allDescending = allDescending && Indexes[i][k] < 0;
            }
            index.KeyFieldCount = static_cast<uint8_t>(Indexes[i].size());
            // Set only when every column descends: for {-2, 1} it is false, for {-2, -1} true.
            index.KeyDescending = allDescending;
        }
        auto cursor = std::make_unique<TDataCursor>(*Database);
        // The parameters carry no table name, so the cursor must have it before CreateTable.
        cursor->SetTableName(Name);
        cursor->SetExclusive(true);
        cursor->CreateTable(params);
    }

    // Rows of cells in column order; a number goes into any numeric, date or
    // boolean column, a text into a string column.
    void Insert(const std::string& Name, const std::vector<TRow>& Rows) { InsertInto(*Database, Name, Rows); }
    // The same into another database, a client session's one too.
    static void InsertInto(TDataDirectory& Directory, const std::string& Name,
                           const std::vector<TRow>& Rows) {
        TDataCursor cursor(Directory);
        cursor.SetTableName(Name);
        cursor.OpenCursor();
        std::vector<uint8_t> record(cursor.RecordSize());
        for (const TRow& row : Rows) {
            // One buffer serves all rows, so it is set up anew each time; otherwise a row with
            // fewer cells than columns would keep values of the row before.
            cursor.Layout().InitRecord(record.data());
            for (size_t i = 0; i < row.size(); ++i) {
                const auto field = static_cast<uint16_t>(i + 1);
                const TFieldDefinition& definition = cursor.Layout().GetPhysicalFieldDefinition(field);
                // Zeroed for each cell. EncodeCell copies at most 512 bytes of text, so a zero
                // byte always follows the text.
                uint8_t value[520] = {};
                if (!row[i].Null) EncodeCell(definition, row[i], value);
                // A NULL cell is handed over as a null pointer, not as an encoded value.
                cursor.Layout().PutField(field, record.data(), row[i].Null ? nullptr : value);
            }
            cursor.AppendRecord(record.data(), false, true, false, false, false);
        }
        cursor.CloseCursor();
    }

    // Every row the cursor gives from its start, in its order.
    static std::vector<TRow> ReadRows(TDataCursor& Cursor) {
        std::vector<TRow> rows;
        std::vector<uint8_t> record(Cursor.RecordSize());
        // Starts over, so it does not matter where the cursor stood before. Any nonzero code from
        // GetNextRecord ends the loop below.
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            TRow row;
            // Hidden working columns of a result come along as well; VisibleRows cuts them off.
            for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
                row.push_back(DecodeCell(Cursor, i, record.data()));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Prepares (once per text) and runs the statement; the rows it gives.
    std::vector<TRow> Select(const std::string& Text, bool GenPlan = false, std::string* Plan = nullptr) {
        TQueryStatement& statement = Prepare(Text);
        // Runs with no parameter values; a text with "?" needs Run with its values.
        return Run(statement, {}, GenPlan, Plan);
    }

    // Takes a prepared statement, so the same one can be run again with other parameter values.
    static std::vector<TRow> Run(TQueryStatement& Statement, const TStatementParameters& Params,
                                 bool GenPlan = false, std::string* Plan = nullptr) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, Params, GenPlan, plan, false, false, false);
        if (Plan != nullptr) *Plan = plan;
        // The result is dereferenced without a check, so this is for statements that give a result
        // cursor.
        return ReadRows(*result);
    }

  private:
    // The caller has dealt with NULL already. Casts to integer types drop the fraction, so 2.9 is
    // stored as 2, and the number must fit the column's type.
    static void EncodeCell(const TFieldDefinition& Field, const TCell& Cell, uint8_t* Value) {
        switch (Field.DataType) {
        case dtString:
            std::memcpy(Value, Cell.Text.data(), std::min<size_t>(Cell.Text.size(), 512));
            break;
        case dtInteger:
        case dtDate:
        case dtTime:
            PutLE<int32_t>(Value, static_cast<int32_t>(Cell.Number));
            break;
        case dtWord:
            PutLE<uint16_t>(Value, static_cast<uint16_t>(Cell.Number));
            break;
        case dtSmallInt:
            PutLE<int16_t>(Value, static_cast<int16_t>(Cell.Number));
            break;
        case dtLargeInt:
            PutLE<int64_t>(Value, static_cast<int64_t>(Cell.Number));
            break;
        case dtFloat:
            std::memcpy(Value, &Cell.Number, 8);
            break;
        case dtBoolean:
            PutLE<uint16_t>(Value, Cell.Number != 0 ? 1 : 0);
            break;
        case dtBCD: {
            TBcd bcd{};
            // The currency form is an integer of ten-thousandths: 12.34 becomes 123400. Rounding
            // is needed because the product of a double can fall just short of the whole number;
            // decimals past the fourth are lost.
            CurrencyToBCDValue(Field.Decimals, bcd, static_cast<int64_t>(std::llround(Cell.Number * 10000)));
            WriteBcd(bcd, Value);
            break;
        }
        default:
            // Marks the test as failed but goes on, so the value stays all zeros.
            ADD_FAILURE() << "no test encoding for type " << int(Field.DataType);
        }
    }

    static TCell DecodeCell(TDataCursor& Cursor, uint16_t FieldPos, const uint8_t* Record) {
        const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(FieldPos);
        // One zero byte more than the field, so a text that fills it still ends where the string
        // is built below. At least 8 bytes, because the widest numbers read here take that many.
        std::vector<uint8_t> value(std::max<size_t>(field.DataSize, 8) + 1, 0);
        bool blank = false;
        Cursor.Layout().GetField(FieldPos, Record, value.data(), blank);
        if (blank) return {};
        switch (field.DataType) {
        case dtString:
            return TCell::Of(std::string(reinterpret_cast<const char*>(value.data())));
        case dtInteger:
        case dtDate:
        case dtTime:
            return TCell::Of(GetLE<int32_t>(value.data()));
        case dtSmallInt:
            return TCell::Of(GetLE<int16_t>(value.data()));
        case dtWord:
            return TCell::Of(GetLE<uint16_t>(value.data()));
        case dtLargeInt:
            // A double holds integers exactly only up to 2 to the power of 53; larger values may
            // come back rounded.
            return TCell::Of(static_cast<double>(GetLE<int64_t>(value.data())));
        case dtBoolean:
            // The first byte is enough, since EncodeCell writes 1 or 0 with the low byte first.
            return TCell::Of(value[0] != 0 ? 1 : 0);
        case dtFloat: {
            double number = 0;
            std::memcpy(&number, value.data(), 8);
            return TCell::Of(number);
        }
        case dtBCD: {
            TBcd bcd{};
            ReadBcd(value.data(), bcd);
            const int64_t currency = BCDValueToCurrency(bcd);
            // The reverse of EncodeCell: 123400 ten-thousandths give 12.34.
            return TCell::Of(static_cast<double>(currency) / 10000);
        }
        default:
            ADD_FAILURE() << "no test decoding for type " << int(field.DataType);
            return {};
        }
    }
};

} // namespace velqor::testing
