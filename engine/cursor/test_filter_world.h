/*
 * RandomMeasure draws a row of values, MeasureRecord turns it into a record buffer for a cursor on
 * a table made from MeasureTable, and a test can then filter the stored records. RecordEvaluated
 * gives the expected answer by evaluating the expression on each live record without using an
 * index, and BitsOf turns a filter's bitmap into the same kind of set for comparison. The field
 * enumeration ties these together, so its order has to match the field list in MeasureTable.
 */
#pragma once
// Test support for filters: a table of measurements with a column of every
// kind the indexes serve (text, integers, floats, dates, BCD), indexes on
// most of them (one descending, one case-insensitive), a column without an
// index, and random records with NULLs, empty texts and duplicates.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

// Field numbers of the measurement table.
enum TMeasureField : uint16_t { mfId = 1, mfNome, mfKm, mfPreco, mfDia, mfValor, mfSigla, mfObs };

inline TCursorCreateParams MeasureTable(int32_t LocaleID) {
    TCursorCreateParams params;
    params.Table.LocaleID = LocaleID;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    TFieldDefinition valor = Field(mfValor, "Valor", dtBCD, 10);
    valor.DataDecimals = 2;
    params.Table.FieldDefinitions = {
        Field(mfId, "Id", dtInteger, 0),      Field(mfNome, "Nome", dtString, 6),
        Field(mfKm, "Km", dtInteger, 0),      Field(mfPreco, "Preco", dtFloat, 0),
        Field(mfDia, "Dia", dtDate, 0),       valor,
        Field(mfSigla, "Sigla", dtString, 6), Field(mfObs, "Obs", dtInteger, 0)};
    // Six secondary indexes fill slots 1 to 6; slot 0 is the unique primary index and is not
    // counted.
    params.Table.NumberOfIndexes = 6;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {mfId}, 0);
    params.Table.IndexDefinitions[1] = Index("ByNome", false, {mfNome}, 0);
    params.Table.IndexDefinitions[2] = Index("ByKm", false, {mfKm}, 0);
    // Both the index-wide flag and the entry of its single key field are set, so that they agree.
    params.Table.IndexDefinitions[2].KeyDescending = true;
    params.Table.IndexDefinitions[2].KeyDescendingFields[0] = true;
    params.Table.IndexDefinitions[3] = Index("ByPreco", false, {mfPreco}, 0);
    params.Table.IndexDefinitions[4] = Index("ByDia", false, {mfDia}, 0);
    params.Table.IndexDefinitions[5] = Index("ByValor", false, {mfValor}, 0);
    params.Table.IndexDefinitions[6] = Index("BySigla", false, {mfSigla}, 0);
    params.Table.IndexDefinitions[6].KeyCaseInsensitive = true;
    return params;
}

// One measurement; an absent value is NULL (an empty text is NULL too).
struct TMeasure {
    int32_t Id = 0;
    std::optional<std::string> Nome, Sigla;
    std::optional<int32_t> Km, Dia, Obs;
    std::optional<double> Preco;
    // 125 stands for 1.25.
    std::optional<int64_t> Valor; // hundredths
};

// Values go in through PutField, where a null pointer stores NULL; InitRecord has to come first,
// since it prepares the whole buffer.
inline std::vector<uint8_t> MeasureRecord(TDataCursor& Cursor, const TMeasure& M) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    auto putInt = [&](uint16_t Field, const std::optional<int32_t>& Value) {
        uint8_t bytes[4];
        // For an absent value the bytes stay unset, which does no harm because a null pointer is
        // passed in their place.
        if (Value) PutLE<int32_t>(bytes, *Value);
        Cursor.Layout().PutField(Field, record.data(), Value ? bytes : nullptr);
    };
    auto putText = [&](uint16_t Field, const std::optional<std::string>& Value) {
        std::string text = Value.value_or("");
        // Padding with zeros to 16 bytes, more than the 6 characters of Nome and Sigla, keeps a
        // copy of the field's full width inside the string.
        text.resize(16, 0);
        Cursor.Layout().PutField(Field, record.data(),
                                 Value ? reinterpret_cast<const uint8_t*>(text.data()) : nullptr);
    };
    putInt(mfId, M.Id);
    putText(mfNome, M.Nome);
    putInt(mfKm, M.Km);
    putInt(mfDia, M.Dia);
    putInt(mfObs, M.Obs);
    putText(mfSigla, M.Sigla);
    uint8_t number[8];
    if (M.Preco) std::memcpy(number, &*M.Preco, 8);
    Cursor.Layout().PutField(mfPreco, record.data(), M.Preco ? number : nullptr);
    uint8_t bcd[TBcdSize] = {};
    if (M.Valor) {
        TBcd value{};
        // A currency counts ten-thousandths, so hundredths are multiplied by 100: 125 becomes
        // 12500, which is 1.25 and is kept with 2 decimals.
        CurrencyToBCDValue(2, value, *M.Valor * 100);
        WriteBcd(value, bcd);
    }
    Cursor.Layout().PutField(mfValor, record.data(), M.Valor ? bcd : nullptr);
    return record;
}

// Small domains, so that values repeat and ranges meet them.
inline TMeasure RandomMeasure(std::mt19937& Random, int32_t Id) {
    // Taking the remainder of the generator's output, rather than using a standard distribution,
    // gives the same rows for a seed with every standard library.
    auto pick = [&](int32_t N) { return int32_t(Random() % uint32_t(N)); };
    // True nine times in ten, so each optional column is NULL in about a tenth of the records.
    auto maybe = [&] { return pick(10) != 0; };
    static const char* const texts[] = {"",   "a",  "ab", "abc", "b",   "B", "Ab",
                                        "AB", "aB", "ba", "c",   "abd", "á", "Á"};
    TMeasure m;
    m.Id = Id;
    // The bound 14 is the number of entries in texts and has to change with it.
    if (maybe()) m.Nome = texts[pick(14)];
    if (maybe()) m.Sigla = texts[pick(14)];
    // The ranges reach below zero where the type allows it: Km runs from -2 to 9, Preco from -2.25
    // to 3.75 in steps of 0.75, and Valor from -0.50 to 1.50 in steps of 0.25.
    if (maybe()) m.Km = pick(12) - 2;
    if (maybe()) m.Dia = 738000 + pick(10);
    if (maybe()) m.Obs = pick(5);
    if (maybe()) m.Preco = double(pick(9) - 3) * 0.75;
    if (maybe()) m.Valor = pick(9) * 25 - 50;
    // An empty text becomes NULL in the row too, so that the row says what the table is expected
    // to hold.
    if (m.Nome && m.Nome->empty()) m.Nome.reset();
    if (m.Sigla && m.Sigla->empty()) m.Sigla.reset();
    return m;
}

// The live slots whose record passes Tree, by reading them.
inline std::set<int32_t> RecordEvaluated(TDataCursor& Cursor, TExpToken* Tree) {
    std::set<int32_t> passing;
    TExpressionEvaluator evaluator(Tree, Cursor.Context().ExpressionEngine());
    for (int32_t slot = 1; slot <= Cursor.PhysicalRecordsUsed(); ++slot) {
        TRecord* record = nullptr;
        EXPECT_TRUE(Cursor.GetDataRecord(slot, false, false, record));
        // Status 0 marks a live record. It is tested first so that the leftover bytes of a freed
        // slot are not evaluated.
        if (record->Status() == 0 &&
            evaluator.IsTrue(record->Buffer(), &Cursor.Layout(), &TFilterPlanning::FilterFieldValue,
                             Cursor.Context().LocaleID))
            passing.insert(slot);
        // The record is given back only after the evaluation, which reads straight from its
        // buffer.
        Cursor.PutDataRecord(record);
    }
    return passing;
}

inline std::set<int32_t> BitsOf(const TDataBitmap& Bitmap) {
    std::set<int32_t> bits;
    // NextBitSet moves n on to the next set bit, so the search starts at 0, just before slot 1.
    int32_t n = 0;
    while (Bitmap.NextBitSet(n))
        bits.insert(n);
    return bits;
}

} // namespace velqor::testing
