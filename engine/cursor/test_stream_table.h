/*
 * Gives tests one table shape, random rows for it and a textual form in which two tables' rows can
 * be compared. The parameters are for creating the table; a cursor on that table then supplies the
 * layout by which a record buffer is filled, field by field, from the caller's generator. The
 * filler goes by fixed field positions, so it fits only this table, while the reader takes its
 * fields from the cursor and works on other tables too. Reading moves the cursor to its end.
 */
#pragma once
// Test support for streams and text files: a table with a field of every
// type (and a BLOB), records of random values with NULLs, and the table's
// records read back as comparable texts.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

// Fields 1..14: every type, the BLOB as field 3; a unique primary index on
// the integer (field 6).
inline TCursorCreateParams EveryTypeTable() {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {
        Field(1, "Texto", dtString, 20),      Field(2, "Data", dtDate, 0),
        Field(3, "Nota", dtBlob, 0),          Field(4, "Ativo", dtBoolean, 0),
        Field(5, "Pequeno", dtSmallInt, 0),   Field(6, "Codigo", dtInteger, 0),
        Field(7, "Valor", dtFloat, 0),        Field(8, "Preco", dtBCD, 0),
        Field(9, "Bytes", dtBytes, 6),        Field(10, "Hora", dtTime, 0),
        Field(11, "Momento", dtTimeStamp, 0), Field(12, "Palavra", dtWord, 0),
        Field(13, "Variavel", dtVarBytes, 8), Field(14, "Grande", dtLargeInt, 0)};
    // Element 7 is field 8, Preco. The filler writes the same 10 and 2 into the first bytes of its
    // BCD values, so change them together.
    params.Table.FieldDefinitions[7].Length = 10;
    params.Table.FieldDefinitions[7].Decimals = 2;
    // The primary index in slot 0 is not part of this count.
    params.Table.NumberOfIndexes = 0;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = Index("", true, {6}, 0);
    return params;
}

// A record with random values (about one in five NULL) and the key Codigo.
inline std::vector<uint8_t> RandomEveryTypeRecord(TDataCursor& Cursor, std::mt19937& Random, int32_t Codigo) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    TRecordLayout& layout = Cursor.Layout();
    layout.InitRecord(record.data());
    auto chance = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random) == 0; };
    uint8_t value[64];
    for (uint16_t pos = 1; pos <= 14; ++pos) {
        const TFieldDefinition& field = layout.GetFieldDefinitionByPos(pos);
        // Clears what the previous field left, and ends a shorter string with a zero.
        std::memset(value, 0, sizeof(value));
        // The key is never NULL and takes the caller's Codigo, which must differ between records
        // because the index is unique.
        if (pos != 6 && chance(5)) {
            layout.PutField(pos, record.data(), nullptr);
            continue;
        }
        switch (field.DataType) {
        case dtString: {
            // Quotes and a comma inside the value exercise the quoting of text files. The longest
            // text has 11 characters, within the field's 20.
            const std::string text = "t" + std::to_string(Random() % 100000) + "\"x,'y";
            std::memcpy(value, text.data(), text.size());
            break;
        }
        case dtDate:
            PutLE<int32_t>(value, 693594 + int32_t(Random() % 60000));
            break;
        case dtBlob: {
            int32_t size = 0;
            // The value is not freed here: the caller stores the record first and then frees the
            // BLOB.
            Cursor.OpenBlob(pos, record.data(), TBlobBuffer::omReadWrite, false, false, size);
            // Up to 1499 bytes, so that some values are larger than one 512-byte block.
            std::string bytes(Random() % 1500, '\0');
            for (char& c : bytes)
                c = char(Random());
            Cursor.PutBlob(pos, record.data(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                           int32_t(bytes.size()), false);
            // Skips the PutField below, which would put the zeroed value over the BLOB field.
            continue;
        }
        case dtBoolean:
            PutLE<uint16_t>(value, uint16_t(Random() % 2));
            break;
        case dtSmallInt:
            PutLE<int16_t>(value, int16_t(Random()));
            break;
        case dtInteger:
            PutLE<int32_t>(value, Codigo);
            break;
        case dtFloat:
            PutDoubleLE(value, double(int32_t(Random())) / 1000.0);
            break;
        case dtBCD:
            value[0] = 10;
            value[1] = 2;
            // Two decimal digits share a byte, 7 and 3 giving 0x73, so no half exceeds 9.
            value[28] = uint8_t(Random() % 10 * 16 + Random() % 10);
            value[33] = uint8_t(Random() % 10 * 16 + Random() % 10);
            break;
        case dtBytes:
            for (int i = 0; i < 6; ++i)
                value[i] = uint8_t(Random());
            break;
        case dtTime:
            PutLE<int32_t>(value, int32_t(Random() % 86400000));
            break;
        case dtTimeStamp:
            PutDoubleLE(value, 6.3e10 + double(Random() % 1000000) * 1000.0);
            break;
        case dtWord:
            PutLE<uint16_t>(value, uint16_t(Random()));
            break;
        case dtVarBytes:
            // A two-byte length comes first, then that many bytes; the middle one is random and
            // may be zero.
            PutLE<uint16_t>(value, 3);
            value[2] = 'a';
            value[3] = uint8_t(Random());
            value[4] = 'c';
            break;
        case dtLargeInt:
            // Shifting by 20 takes most values past 32 bits, yet they stay below 2^52 and never
            // negative.
            PutLE<int64_t>(value, int64_t(Random()) << 20);
            break;
        }
        layout.PutField(pos, record.data(), value);
    }
    return record;
}

// Every visible record as text: per field "-" for NULL or the value's
// bytes in hex (a BLOB's whole value), in the cursor's order.
inline std::vector<std::string> RecordTexts(TDataCursor& Cursor, bool WithIdentity = false) {
    std::vector<std::string> texts;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
        std::string text;
        if (WithIdentity) {
            // Twenty header bytes starting at the record ID, in decimal. Leave them out to compare
            // tables whose rows match but whose identities may not.
            for (int i = 5; i < 25; ++i)
                text += std::to_string(record[i]) + ".";
            text += "|";
        }
        for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
            const TFieldDefinition& field = Cursor.Layout().GetFieldDefinitionByPos(pos);
            bool blank = true;
            std::vector<uint8_t> value(field.DataSize + 1u, 0);
            Cursor.Layout().GetField(pos, record.data(), value.data(), blank);
            if (blank) {
                text += "-;";
                continue;
            }
            if (field.DataType == dtBlob) {
                int32_t size = 0;
                Cursor.OpenBlob(pos, record.data(), TBlobBuffer::omRead, false, true, size);
                // The BLOB's own bytes replace what GetField returned, sized by the length
                // OpenBlob reported.
                value.assign(size_t(size), 0);
                int32_t got = 0;
                Cursor.GetBlob(pos, record.data(), 0, value.data(), size, got, false);
                // Freed before the next GetNextRecord reuses the same buffer.
                Cursor.FreeBlob(pos, record.data(), false, true);
            }
            static const char* digits = "0123456789abcdef";
            size_t length = field.DataType == dtBlob ? value.size() : field.DataSize;
            // A text ends at its terminator; what lies after it means nothing.
            if (field.DataType == dtString) length = strnlen(reinterpret_cast<char*>(value.data()), length);
            for (size_t i = 0; i < length; ++i) {
                text += digits[value[i] >> 4];
                text += digits[value[i] & 15];
            }
            // An empty value leaves just ";", which keeps it distinct from the "-;" of a NULL.
            text += ";";
        }
        texts.push_back(text);
    }
    return texts;
}

} // namespace velqor::testing
