/*
 * Checks the record layout by putting values into one record buffer, reading them back and
 * comparing the results, flags, raw bytes or raised error codes. A fixture table with one field
 * per behaviour under test supplies the definitions, and its constructor opens the layout on them.
 * A test that needs other definitions changes the shared vector first and opens again, because the
 * layout works on copies and sees no later edit. Opening also resizes and clears the shared
 * record, so values are put only afterwards. Tests that install a field mapping bypass that step
 * and must size the buffer themselves before writing.
 */
#include "engine/cursor/record_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/definition_checks.h"
#include "engine/cursor/record_buffer.h"
#include "engine/expr/test_expression.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/ansi_conversions.h"
#include "engine/support/bcd.h"
#include "engine/support/native_access.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::Field;

// Runs the action and turns the engine error it raises into its code, or 0 when it returns
// normally, so that tables of cases can write 0 for success. The name strings are assigned only
// when an engine error is caught and otherwise keep their old text. An exception of another type
// passes through and fails the test.
uint16_t RaisedCode(const std::function<void()>& action, std::string* field = nullptr,
                    std::string* table = nullptr) {
    try {
        action();
    } catch (const EVELQOREngineError& e) {
        if (field) *field = e.ErrorFieldName;
        if (table) *table = e.ErrorTableName;
        return e.ErrorCode;
    }
    return 0;
}

// 2024-03-05 14:30:15.250 on the injected clock.
TDateTime FixedNow() {
    // The moment is constant so that defaults and limits such as CURRENT_DATE give values the
    // tests can compute exactly.
    TDateTime date = 0, time = 0;
    TryEncodeDate(2024, 3, 5, date);
    TryEncodeTime(14, 30, 15, 250, time);
    return CombineDateTime(date, time);
}

// Field numbers equal positions in the stored vector plus one, which is why the tests index it
// with the number minus 1. A new field must go into both lists at the same place.
enum : uint16_t {
    fName = 1,
    fCode,
    fUpper,
    fLower,
    fFlag,
    fSmall,
    fQty,
    fWord,
    fBig,
    fPrice,
    fAmount,
    fDay,
    fAt,
    fStamp,
    fRaw,
    fNotes,
    fAuto,
    fSecret,
    // Takes the value of the last field, 18, so a field added after fSecret must also be named
    // here. The look-up test relies on the next position, 19, being unknown.
    fFieldCount = fSecret
};

// Owns the context, the definitions, the layout and one record buffer, and offers typed access to
// that buffer. The helpers go through the logical operations, so after a field mapping their
// argument selects a field of the mapping rather than of the stored table.
class RecordLayoutTest : public ::testing::Test {
  public:
    RecordLayoutTest() {
        // The two names differ on purpose: failed look-ups report TableName, while failed validity
        // checks report ErrorTableName, and the tests assert each one separately.
        context.TableName = "T07_ABAS";
        context.ErrorTableName = "Abastecimentos";
        context.DatabaseName = "Frota";
        context.Clock = FixedNow;
        stored = {
            Field(fName, "Name", dtString, 10),
            Field(fCode, "Code", dtString, 5, 0, fsFixedChar),
            Field(fUpper, "Upper", dtString, 10),
            Field(fLower, "Lower", dtString, 10),
            Field(fFlag, "Flag", dtBoolean, 0),
            Field(fSmall, "Small", dtSmallInt, 0),
            Field(fQty, "Qty", dtInteger, 0),
            Field(fWord, "W", dtWord, 0),
            Field(fBig, "Big", dtLargeInt, 0),
            Field(fPrice, "Price", dtFloat, 0),
            Field(fAmount, "Amount", dtBCD, 0),
            Field(fDay, "Day", dtDate, 0),
            Field(fAt, "At", dtTime, 0),
            Field(fStamp, "Stamp", dtTimeStamp, 0),
            Field(fRaw, "Raw", dtBytes, 6),
            Field(fNotes, "Notes", dtBlob, 0, 0, fsMemo),
            Field(fAuto, "Auto", dtInteger, 0, 0, fsAutoInc),
            Field(fSecret, "Secret", dtInteger, 0),
        };
        // A CharCase of 2 stores text in upper case and 1 in lower case, so "abc" put into Upper
        // reads back as "ABC".
        stored[fUpper - 1].CharCase = 2;
        stored[fLower - 1].CharCase = 1;
        // Two decimals decide the rounding of text defaults: "12.345" is stored as 12.35.
        stored[fAmount - 1].Decimals = 2;
        stored[fSecret - 1].Hidden = true;
        Open();
    }

    // Completes the definitions as a create would and opens the layout on them.
    void Open() {
        // The check completes the definitions in place, offsets included, and returns the record
        // length. It must come before the copy below, and tests may read offsets from the stored
        // vector afterwards.
        recordSize = TDefinitionChecks(context).CheckFieldDefinitions(true, stored, false);
        layout.CopyFieldDefinitions(stored, static_cast<uint16_t>(recordSize), false,
                                    TFieldOrigins::TableAndDatabase, "/data/frota");
        // The buffer takes the current record size and a non-zero filler, so that a byte
        // ClearRecord missed would show up as 0xEE instead of passing for a cleared one.
        record.assign(layout.RecordSize(), 0xEE);
        layout.ClearRecord(record.data());
    }

    // The text may be longer than the field, since the layout cuts it. Nothing is padded here: the
    // argument ends at its own terminator.
    void PutText(uint16_t field, const char* text) {
        layout.PutField(field, record.data(), reinterpret_cast<const uint8_t*>(text));
    }
    // T has to be the native form of the field, for instance uint16_t for a boolean, int32_t for a
    // date or time and double for a timestamp. PutField receives a bare pointer and cannot notice
    // a wrong width.
    template <typename T> void Put(uint16_t field, T value) {
        uint8_t bytes[sizeof(T)];
        native::Put<T>(bytes, value);
        layout.PutField(field, record.data(), bytes);
    }
    // The extra zero byte keeps the result terminated even if the field filled all of DataSize.
    // For a ten-character string DataSize is 11, so 12 bytes are reserved.
    std::string Text(uint16_t field, bool* blank = nullptr) {
        std::vector<uint8_t> value(layout.GetFieldDefinition(field).DataSize + 1, 0);
        bool isBlank = false;
        layout.GetField(field, record.data(), value.data(), isBlank);
        if (blank) *blank = isBlank;
        return reinterpret_cast<const char*>(value.data());
    }
    // GetField is not told how large the target is, so T must be at least as wide as the bytes the
    // field delivers. For a BLOB that is the 4-byte block number or handle.
    template <typename T> T Get(uint16_t field, bool* blank = nullptr) {
        uint8_t bytes[sizeof(T)]{};
        bool isBlank = false;
        layout.GetField(field, record.data(), bytes, isBlank);
        if (blank) *blank = isBlank;
        return native::Get<T>(bytes);
    }
    // A nil target asks for the presence flag alone, so this works for a field of any width.
    bool Blank(uint16_t field) {
        bool blank = false;
        layout.GetField(field, record.data(), nullptr, blank);
        return blank;
    }

    // Must stay declared before the layout, which keeps a reference to it: members are built in
    // this order and destroyed in reverse. The constructor body can still fill in the names and
    // clock because the layout refers to this object itself.
    TCursorContext context;
    std::vector<TFieldDefinition> stored;
    int32_t recordSize = 0;
    TRecordLayout layout{context};
    std::vector<uint8_t> record;
};

TEST_F(RecordLayoutTest, StringsAreCutTrimmedCasedAndEmptyIsNull) {
    struct TCase {
        uint16_t field;
        const char* put;
        const char* got;
        bool blank;
    };
    // Trailing blanks are trimmed from an ordinary string, and what becomes empty is NULL. The
    // fixed-length Code keeps its blanks, so three blanks are a value there. Twenty characters are
    // cut to ten. Case conversion covers accented letters as well: bytes E7 and E3 become C7 and
    // C3.
    const TCase cases[] = {
        {fName, "abc", "abc", false},
        {fName, "abc   ", "abc", false},
        {fName, "   ", "", true},
        {fName, "", "", true},
        {fName, "twenty characters!!!", "twenty cha", false},
        {fCode, "   ", "   ", false},
        {fCode, "ab ", "ab ", false},
        {fUpper, "abc", "ABC", false},
        {fUpper, "a\xE7\xE3o", "A\xC7\xC3O", false}, // Windows-1252
        {fLower, "ABC", "abc", false},
    };
    for (const TCase& c : cases) {
        // A longer value goes in first, so the second put has to replace old text and an old
        // presence byte instead of starting from a cleared field.
        PutText(c.field, "previous value");
        PutText(c.field, c.put);
        bool blank = false;
        EXPECT_EQ(Text(c.field, &blank), c.got) << c.put;
        EXPECT_EQ(blank, c.blank) << c.put;
    }
    // The bytes after the text are zero, so that stored records compare.
    const TFieldDefinition& name = layout.GetFieldDefinition(fName);
    PutText(fName, "twenty characters!!!");
    PutText(fName, "ab");
    // The presence byte lies at Offset, so character i lies at Offset + 1 + i. "ab" fills 0 and 1,
    // and positions 2 to 10 held text a moment ago.
    for (int i = 2; i < name.DataSize; ++i)
        EXPECT_EQ(record[name.Offset + 1 + i], 0);
}

TEST_F(RecordLayoutTest, ValuesRoundTripPerType) {
    // Whatever non-zero word is given for a boolean is stored as 1, so equal truth values have
    // equal bytes.
    Put<uint16_t>(fFlag, 0xFFFF);
    EXPECT_EQ(Get<uint16_t>(fFlag), 1);
    Put<uint16_t>(fFlag, 0);
    bool blank = true;
    // FALSE is a value, not NULL, although its bytes are zero; only the presence byte tells them
    // apart.
    EXPECT_EQ(Get<uint16_t>(fFlag, &blank), 0);
    EXPECT_FALSE(blank);
    Put<int16_t>(fSmall, -32768);
    EXPECT_EQ(Get<int16_t>(fSmall), -32768);
    Put<int32_t>(fQty, INT32_MIN);
    EXPECT_EQ(Get<int32_t>(fQty), INT32_MIN);
    Put<uint16_t>(fWord, 65535);
    EXPECT_EQ(Get<uint16_t>(fWord), 65535);
    Put<int64_t>(fBig, INT64_MIN + 1);
    EXPECT_EQ(Get<int64_t>(fBig), INT64_MIN + 1);
    Put<double>(fPrice, -0.125);
    EXPECT_EQ(Get<double>(fPrice), -0.125);
    Put<int32_t>(fDay, 739000);
    EXPECT_EQ(Get<int32_t>(fDay), 739000);
    // The last millisecond of a day: 24 * 3600000 - 1.
    Put<int32_t>(fAt, 86399999);
    EXPECT_EQ(Get<int32_t>(fAt), 86399999);
    // A timestamp is a count of milliseconds held in a double, here 739000 whole days plus 5 ms.
    // The number is far below 2^53, so exact comparison is sound.
    Put<double>(fStamp, 739000.0 * 86400000 + 5);
    EXPECT_EQ(Get<double>(fStamp), 739000.0 * 86400000 + 5);

    uint8_t bcd[TBcdSize];
    // Currency is an integer scaled by 10000, so -123400 is -12.34. The bytes are compared too,
    // because the stored BCD form itself must survive, not just its numeric value.
    native::PutCurrency(bcd, -123400, 2);
    layout.PutField(fAmount, record.data(), bcd);
    uint8_t back[TBcdSize];
    layout.GetField(fAmount, record.data(), back, blank);
    EXPECT_EQ(native::GetCurrency(back), -123400);
    EXPECT_EQ(std::memcmp(bcd, back, TBcdSize), 0);

    // NULL zeroes the value.
    layout.PutField(fQty, record.data(), nullptr);
    EXPECT_EQ(Get<int32_t>(fQty, &blank), 0);
    EXPECT_TRUE(blank);
}

TEST_F(RecordLayoutTest, BlobSlotsKeepTheirPresenceUnlessOpen) {
    const TFieldDefinition& notes = layout.GetFieldDefinition(fNotes);
    // The record was just cleared, so presence is 0 and a positive number leaves it so. The slot
    // counts as a value only after ResetBlobNull.
    Put<int32_t>(fNotes, 17); // a block number: presence unchanged
    EXPECT_TRUE(Blank(fNotes));
    layout.ResetBlobNull(fNotes, record.data(), false);
    // The signature is written through the physical definition and read through the logical one,
    // which must address the same slot.
    layout.PutBlobSignature(fNotes, record.data(), true, 4242);
    EXPECT_FALSE(Blank(fNotes));
    EXPECT_EQ(layout.GetBlobSignature(fNotes, record.data(), false), 4242);

    // An open BLOB (negated handle) says whether it is empty.
    uint8_t handle[8];
    // The filler stands where the signature would be in a slot. Only the first 4 bytes may be
    // taken over; otherwise the final check would find 0x77777777 instead of 4242.
    std::memset(handle, 0x77, sizeof handle);
    native::Put<int32_t>(handle, -3);
    // The last argument says that the BLOB is empty, and it decides presence only because the
    // handle is negative. The argument before it concerns expression fields and has no part here.
    layout.PutField(fNotes, record.data(), handle, false, true);
    EXPECT_TRUE(Blank(fNotes));
    layout.PutField(fNotes, record.data(), handle, false, false);
    EXPECT_FALSE(Blank(fNotes));
    // Get returns the first 4 bytes only; NULL keeps the slot.
    uint8_t got[8];
    // A different filler shows how far GetField writes: byte 4 must still be 0x55 afterwards.
    std::memset(got, 0x55, sizeof got);
    bool blank = true;
    layout.GetField(fNotes, record.data(), got, blank);
    EXPECT_EQ(native::Get<int32_t>(got), -3);
    EXPECT_EQ(got[4], 0x55);
    // NULL clears just the presence byte. The handle -3 and the signature stay, unlike other
    // types, whose value is zeroed.
    layout.PutField(fNotes, record.data(), nullptr);
    EXPECT_TRUE(Blank(fNotes));
    EXPECT_EQ(native::Get<int32_t>(record.data() + notes.Offset + 1), -3);
    EXPECT_EQ(layout.GetBlobSignature(fNotes, record.data(), true), 4242);
}

TEST_F(RecordLayoutTest, PseudoFieldsLieInTheHeaderAndAreNeverBlank) {
    PutRecordID(98765, record.data());
    bool blank = true;
    EXPECT_EQ(Get<int32_t>(RecordIDFieldNum, &blank), 98765);
    EXPECT_FALSE(blank);
    // The put is ignored without an error, so the ID set above remains. A record ID changes
    // through PutRecordID or SetRecordID instead.
    Put<int32_t>(RecordIDFieldNum, 1); // never written
    EXPECT_EQ(GetRecordID(record.data()), 98765);
    uint8_t hash[16];
    layout.GetPhysicalField(RecordHashFieldNum, record.data(), hash, blank);
    EXPECT_FALSE(blank);

    // Status and record number share the header with the ID, and a negative record number must
    // come back with its sign.
    PutRecordStatus(rsCached, record.data());
    PutRecordNo(-5, record.data());
    EXPECT_EQ(GetRecordStatus(record.data()), rsCached);
    EXPECT_EQ(GetRecordNo(record.data()), -5);
}

TEST_F(RecordLayoutTest, LookupsRaise9985WithTheTableName) {
    std::string field, table;
    // The error carries the thing that was looked up as its field name, so a position or number
    // appears as decimal text. Position 0 is refused because positions run from 1.
    EXPECT_EQ(RaisedCode([&] { layout.GetFieldDefinitionByPos(0); }, &field, &table), 9985);
    EXPECT_EQ(field, "0");
    EXPECT_EQ(table, "T07_ABAS");
    EXPECT_EQ(RaisedCode([&] { layout.GetFieldDefinitionByPos(fFieldCount + 1); }, &field), 9985);
    EXPECT_EQ(field, "19");
    EXPECT_EQ(RaisedCode([&] { layout.GetFieldDefinitionByNumber(400); }, &field), 9985);
    EXPECT_EQ(field, "400");
    EXPECT_EQ(RaisedCode([&] { layout.GetFieldDefinitionByName("Nope"); }, &field), 9985);
    EXPECT_EQ(field, "Nope");
    EXPECT_EQ(RaisedCode([&] { layout.UpdateFieldDefinitionByPos(0, stored[0]); }), 9985);
    EXPECT_EQ(RaisedCode([&] { layout.PutField(0, record.data(), nullptr); }), 9985);

    // Names are compared without regard to case or surrounding blanks.
    EXPECT_EQ(layout.GetFieldDefinitionByName(" qty ").FieldNum, fQty);
    EXPECT_TRUE(layout.FieldExists("PRICE"));
    EXPECT_FALSE(layout.FieldExists("Cost"));
    EXPECT_EQ(layout.GetFieldDefinitionByPos(fQty).FieldOrigin, "T07_ABAS.Qty");
    EXPECT_EQ(layout.GetFieldDefinitionByPos(fQty).FieldDatabaseOrigin, "/data/frota");
    EXPECT_EQ(layout.GetPhysicalFieldDefinitionForFieldName("qty")->Offset, stored[fQty - 1].Offset);
    // The record ID begins at byte 5 of the header. Unlike an ordinary field's Offset, this one
    // points at the value itself, as there is no presence byte.
    EXPECT_EQ(layout.GetPhysicalFieldDefinition(RecordIDFieldNum).Offset, 5);
    EXPECT_TRUE(layout.HasAutoIncFields());
    EXPECT_EQ(layout.BlobFieldCount(), 1);
    EXPECT_EQ(layout.PhysicalFieldCount(), fFieldCount);
}

// The stored field behind a name is looked up again after every change of
// the fields, whatever was asked before it.
TEST_F(RecordLayoutTest, TheStoredFieldBehindANameFollowsEveryChangeOfTheFields) {
    // Offsets are never negative, so -1 can stand for a nil answer.
    const auto offsetOf = [&](const char* Name) {
        const TFieldDefinition* field = layout.GetPhysicalFieldDefinitionForFieldName(Name);
        return field == nullptr ? -1 : int32_t(field->Offset);
    };
    const auto storedOffset = [&](uint16_t Field) { return int32_t(stored[Field - 1].Offset); };
    EXPECT_EQ(offsetOf("Qty"), storedOffset(fQty));
    EXPECT_EQ(offsetOf(" qty "), storedOffset(fQty));
    // Asking for an unknown name matters here: the nil answer may be kept, and the renaming below
    // must discard it.
    EXPECT_EQ(offsetOf("Extra"), -1);

    // Only the logical name changes. The copied OriginFieldNum still leads to the stored Price
    // field, so "Extra" resolves to its offset.
    TFieldDefinition price = layout.GetFieldDefinitionByPos(fPrice);
    price.FieldName = "Extra";
    layout.UpdateFieldDefinitionByPos(fPrice, price);
    EXPECT_EQ(offsetOf("Extra"), storedOffset(fPrice));

    TFieldDefinition qty = layout.GetFieldDefinitionByPos(fQty);
    // With an origin of 0 the answer is nil, even though a stored field called Qty still exists:
    // the search goes through logical names, never straight to stored ones.
    qty.OriginFieldNum = 0;
    layout.UpdateFieldDefinitionByPos(fQty, qty);
    EXPECT_EQ(offsetOf("Qty"), -1);

    std::vector<TFieldDefinition> mapping = {stored[fName - 1], stored[fBig - 1]};
    // The name Qty now belongs to a logical field whose origin is Name, so the answer must follow
    // the origin number and not the matching stored name.
    mapping[0].FieldName = "Qty";
    mapping[0].OriginFieldNum = fName;
    mapping[1].OriginFieldNum = 0;
    layout.SetFieldMapping(mapping);
    EXPECT_EQ(offsetOf("Qty"), storedOffset(fName));
    EXPECT_EQ(offsetOf("Extra"), -1);
    EXPECT_EQ(offsetOf("Big"), -1);
    // The default mapping gives every field its origin.
    layout.SetDefaultFieldMapping("/data/frota");
    // Asks only that an answer exists, not which stored field it is.
    EXPECT_NE(offsetOf("Big"), -1);

    // Stored fields placed anew: the answer is a field of the new ones.
    std::swap(stored[fQty - 1].FieldName, stored[fPrice - 1].FieldName);
    Open();
    EXPECT_EQ(offsetOf("Qty"), storedOffset(fPrice));
    // Compares addresses, not contents: a kept pointer to the replaced definitions would fail here
    // even if its offset happened to agree.
    EXPECT_EQ(layout.GetPhysicalFieldDefinitionForFieldName("Qty"),
              &layout.GetPhysicalFieldDefinition(fPrice));
}

TEST_F(RecordLayoutTest, DefaultsComeFromTheirTextsAndTheInjectedClock) {
    struct TCase {
        uint16_t field;
        const char* text;
    };
    const TCase defaults[] = {
        {fName, "  padded  "}, {fUpper, "abc"},        {fFlag, "TRUE"},         {fSmall, "-5"},
        {fQty, "123456"},      {fWord, "65535"},       {fBig, "1099511627776"}, {fPrice, "1.5"},
        {fAmount, "12.345"},   {fDay, "current_date"}, {fAt, "CURRENT_TIME"},   {fStamp, "current_timestamp"},
        {fRaw, "ab"},
    };
    for (const TCase& c : defaults)
        stored[c.field - 1].Default = c.text;
    Open();
    EXPECT_TRUE(layout.HasDefaultValues());
    // Overwrites the record Open has cleared, so the zero and NULL results below can only come
    // from InitRecord.
    std::memset(record.data(), 0xEE, record.size());
    layout.InitRecord(record.data());

    const TTimeStamp now = DateTimeToTimeStamp(FixedNow());
    // Defaults follow the same rules as put text: leading blanks stay, trailing ones go, and Upper
    // converts the case.
    EXPECT_EQ(Text(fName), "  padded");
    EXPECT_EQ(Text(fUpper), "ABC");
    EXPECT_EQ(Get<uint16_t>(fFlag), 1);
    EXPECT_EQ(Get<int16_t>(fSmall), -5);
    EXPECT_EQ(Get<int32_t>(fQty), 123456);
    EXPECT_EQ(Get<uint16_t>(fWord), 65535);
    EXPECT_EQ(Get<int64_t>(fBig), int64_t{1} << 40);
    EXPECT_EQ(Get<double>(fPrice), 1.5);
    uint8_t bcd[TBcdSize];
    bool blank = true;
    layout.GetField(fAmount, record.data(), bcd, blank);
    EXPECT_EQ(native::GetCurrency(bcd), 123500); // 12.35 at two decimals
    EXPECT_EQ(Get<int32_t>(fDay), now.Date);
    // 14:30:15.250 is 52215250 ms after midnight.
    EXPECT_EQ(Get<int32_t>(fAt), (14 * 3600 + 30 * 60 + 15) * 1000 + 250);
    EXPECT_EQ(Get<double>(fStamp), TimeStampToMSecs(now));
    // A BYTES default has no text form: the field stays NULL.
    EXPECT_TRUE(Blank(fRaw));
    // Fields without a default are NULL and zero; so is the header.
    EXPECT_TRUE(Blank(fNotes));
    EXPECT_EQ(Get<int32_t>(fSecret, &blank), 0);
    EXPECT_TRUE(blank);
    EXPECT_EQ(GetRecordID(record.data()), 0);
}

TEST_F(RecordLayoutTest, TimestampDefaultsTakeTheirParts) {
    struct TCase {
        const char* text;
        TTimeStamp expected;
    };
    const TTimeStamp now = DateTimeToTimeStamp(FixedNow());
    // A timestamp default may name one half only. CURRENT_DATE leaves the time at 0, and
    // CURRENT_TIME combines the time with the base date DateDelta.
    const TCase cases[] = {
        {"CURRENT_DATE", {now.Date, 0}},
        {"Current_Time", {DateDelta, now.Time}},
        {"2024-03-05 10:20", DateTimeToTimeStamp(ParseAnsiDateTime("2024-03-05 10:20"))},
    };
    for (const TCase& c : cases) {
        stored[fStamp - 1].Default = c.text;
        stored[fName - 1].Default = "CURRENT_GUID";
        Open();
        layout.InitRecord(record.data());
        EXPECT_EQ(Get<double>(fStamp), TimeStampToMSecs(c.expected)) << c.text;
    }
    // A GUID in braces does not fit ten characters: it is cut, not refused.
    EXPECT_EQ(Text(fName).substr(0, 1), "{");
}

TEST_F(RecordLayoutTest, ValidityChecksRequiredMinimumAndMaximum) {
    struct TCase {
        const char* what;
        uint16_t field;
        bool required;
        const char* minimum;
        const char* maximum;
        // Runs after Open, since Open would clear whatever it had put.
        std::function<void(RecordLayoutTest&)> put;
        uint16_t code;
    };
    // A blank string is compared as empty text and so fails the minimum "b", while a blank integer
    // is not compared at all. Booleans rank TRUE below FALSE: a minimum of FALSE rejects 1 with
    // 9730, and a maximum of TRUE rejects 0 with 9731. Limits are inclusive, so 10 passes a
    // maximum of 10 and 11 does not.
    const TCase cases[] = {
        {"required empty string", fName, true, "", "", [](RecordLayoutTest& t) { t.PutText(fName, ""); },
         9732},
        {"required present", fName, true, "", "", [](RecordLayoutTest& t) { t.PutText(fName, "x"); }, 0},
        {"blank string below minimum", fName, false, "b", "",
         [](RecordLayoutTest& t) { t.PutText(fName, " "); }, 9730},
        {"string at minimum", fName, false, "b", "", [](RecordLayoutTest& t) { t.PutText(fName, "b"); }, 0},
        {"string above maximum", fName, false, "", "m", [](RecordLayoutTest& t) { t.PutText(fName, "n"); },
         9731},
        {"blank integer not compared", fQty, false, "5", "", [](RecordLayoutTest&) {}, 0},
        {"integer below", fQty, false, "5", "10", [](RecordLayoutTest& t) { t.Put<int32_t>(fQty, 4); }, 9730},
        {"integer at maximum", fQty, false, "5", "10", [](RecordLayoutTest& t) { t.Put<int32_t>(fQty, 10); },
         0},
        {"integer above", fQty, false, "5", "10", [](RecordLayoutTest& t) { t.Put<int32_t>(fQty, 11); },
         9731},
        {"word above", fWord, false, "", "65534", [](RecordLayoutTest& t) { t.Put<uint16_t>(fWord, 65535); },
         9731},
        {"small below", fSmall, false, "-3", "", [](RecordLayoutTest& t) { t.Put<int16_t>(fSmall, -4); },
         9730},
        {"large one below maximum", fBig, false, "", "3000000000",
         [](RecordLayoutTest& t) { t.Put<int64_t>(fBig, 2999999999); }, 0},
        {"large one above maximum", fBig, false, "", "3000000000",
         [](RecordLayoutTest& t) { t.Put<int64_t>(fBig, 3000000001); }, 9731},
        {"float below", fPrice, false, "0.5", "", [](RecordLayoutTest& t) { t.Put<double>(fPrice, 0.25); },
         9730},
        {"boolean minimum FALSE rejects TRUE", fFlag, false, "FALSE", "",
         [](RecordLayoutTest& t) { t.Put<uint16_t>(fFlag, 1); }, 9730},
        {"boolean maximum TRUE rejects FALSE", fFlag, false, "", "TRUE",
         [](RecordLayoutTest& t) { t.Put<uint16_t>(fFlag, 0); }, 9731},
        {"boolean maximum TRUE takes TRUE", fFlag, false, "", "TRUE",
         [](RecordLayoutTest& t) { t.Put<uint16_t>(fFlag, 1); }, 0},
        {"date before minimum", fDay, false, "2024-03-06", "",
         [](RecordLayoutTest& t) { t.Put<int32_t>(fDay, DateTimeToTimeStamp(FixedNow()).Date); }, 9730},
        {"date after today", fDay, false, "", "CURRENT_DATE",
         [](RecordLayoutTest& t) { t.Put<int32_t>(fDay, DateTimeToTimeStamp(FixedNow()).Date + 1); }, 9731},
        {"time above", fAt, false, "", "12:00",
         [](RecordLayoutTest& t) { t.Put<int32_t>(fAt, 12 * 3600000 + 1); }, 9731},
        {"timestamp below", fStamp, false, "2024-01-01 00:00", "",
         [](RecordLayoutTest& t) {
             // One minute before the minimum, across a year boundary.
             t.Put<double>(fStamp,
                           TimeStampToMSecs(DateTimeToTimeStamp(ParseAnsiDateTime("2023-12-31 23:59"))));
         },
         9730},
        {"currency below", fAmount, false, "1.005", "",
         [](RecordLayoutTest& t) {
             uint8_t bcd[TBcdSize];
             // 10000 is 1.00, which is below the minimum whether 1.005 is kept exactly or rounded
             // to 1.01.
             native::PutCurrency(bcd, 10000, 2);
             t.layout.PutField(fAmount, t.record.data(), bcd);
         },
         9730},
        {"bytes never fail", fRaw, false, "zz", "aa",
         [](RecordLayoutTest& t) {
             // No value could lie between a minimum of "zz" and a maximum of "aa", so passing
             // shows that BYTES limits are not compared.
             const uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
             t.layout.PutField(fRaw, t.record.data(), raw);
         },
         0},
    };
    for (const TCase& c : cases) {
        stored[c.field - 1].Required = c.required;
        stored[c.field - 1].Minimum = c.minimum;
        stored[c.field - 1].Maximum = c.maximum;
        Open();
        c.put(*this);
        // The copy is taken after the put, so the later comparison proves that the check itself
        // wrote nothing, on failure as well as on success.
        const std::vector<uint8_t> before = record;
        std::string field, table;
        EXPECT_EQ(RaisedCode([&] { layout.CheckRecordValidity(record.data()); }, &field, &table), c.code)
            << c.what;
        if (c.code != 0) {
            EXPECT_EQ(field, stored[c.field - 1].FieldName) << c.what;
            EXPECT_EQ(table, "Abastecimentos") << c.what;
        }
        EXPECT_EQ(record, before) << c.what;
        // The definitions outlive the iteration. Left in place, a limit would apply to later
        // cases, where a cleared Name, for example, could fail before the field under test.
        stored[c.field - 1].Required = false;
        stored[c.field - 1].Minimum.clear();
        stored[c.field - 1].Maximum.clear();
    }
}

TEST_F(RecordLayoutTest, AutoIncrementValuesAndTheirWrap) {
    struct TCase {
        int32_t counter;
        bool given;
        int32_t value;        // given, or expected when blank
        int32_t counterAfter; // after the insert
    };
    // From 10 a blank field takes 11. A given 5 leaves the counter at 10, and a given 50 raises it
    // to 50. At the largest int32 a blank field wraps to 1, and the counter then takes the field's
    // value even though it is smaller, so 7 yields 7.
    const TCase cases[] = {
        {10, false, 11, 11},      {10, true, 5, 10},       {10, true, 50, 50},
        {INT32_MAX, false, 1, 1}, {INT32_MAX, true, 7, 7},
    };
    for (const TCase& c : cases) {
        layout.ClearRecord(record.data());
        if (c.given) Put<int32_t>(fAuto, c.value);
        int32_t counter = c.counter;
        // The first call fills in the number and the second, standing for a completed insert,
        // moves the counter. An insert that fails between them would therefore use up no number.
        layout.SetAutoIncFields(record.data(), false, counter);
        EXPECT_EQ(counter, c.counter) << "the counter moves only after the insert";
        EXPECT_EQ(Get<int32_t>(fAuto), c.value);
        layout.SetAutoIncFields(record.data(), true, counter);
        EXPECT_EQ(counter, c.counterAfter);
    }
}

TEST_F(RecordLayoutTest, RecordIDsAndTheirWrap) {
    // There is no ID after the largest int32, so numbering restarts at 1 and the counter follows
    // it down.
    int32_t last = INT32_MAX;
    TRecordLayout::SetRecordID(record.data(), false, false, last);
    EXPECT_EQ(GetRecordID(record.data()), 1);
    TRecordLayout::SetRecordID(record.data(), true, false, last);
    EXPECT_EQ(last, 1);

    last = 41;
    PutRecordID(7, record.data());
    // Suppression keeps ID 7 instead of assigning 42. The counter stays at 41 afterwards because 7
    // is smaller, whereas 99 below moves it.
    TRecordLayout::SetRecordID(record.data(), false, true, last);
    EXPECT_EQ(GetRecordID(record.data()), 7);
    TRecordLayout::SetRecordID(record.data(), true, true, last);
    EXPECT_EQ(last, 41);
    PutRecordID(99, record.data());
    TRecordLayout::SetRecordID(record.data(), true, false, last);
    EXPECT_EQ(last, 99);
}

TEST_F(RecordLayoutTest, TheHashLeavesOutBlobsAndHiddenFields) {
    PutText(fName, "abc");
    Put<int32_t>(fQty, 5);
    const TMD5Digest base = layout.CalcRecordHash(record.data());
    std::vector<uint8_t> other = record;
    // Another BLOB slot, another hidden value, another header: same hash.
    native::Put<int32_t>(other.data() + layout.GetFieldDefinition(fNotes).Offset + 1, 1234);
    // Changes the presence byte as well as the slot, so neither part of a BLOB field may enter the
    // digest.
    other[layout.GetFieldDefinition(fNotes).Offset] = 1;
    native::Put<int32_t>(other.data() + layout.GetFieldDefinition(fSecret).Offset + 1, 9);
    PutRecordID(77, other.data());
    EXPECT_EQ(layout.CalcRecordHash(other.data()), base);
    // NULL changes both the presence byte and the value of a visible field, so the digest must
    // differ.
    layout.PutField(fQty, other.data(), nullptr);
    EXPECT_NE(layout.CalcRecordHash(other.data()), base);

    // Without BLOB fields the hash is the digest of the data bytes.
    stored = {Field(1, "A", dtInteger, 0), Field(2, "B", dtString, 8)};
    stored[1].Hidden = true;
    Open();
    Put<int32_t>(1, 3);
    PutText(2, "x");
    TMD5Digest expected;
    // The expected digest runs over all bytes after the header, presence bytes and the hidden B
    // included.
    MD5DigestOfBuffer(record.data() + RecordHeaderSize, record.size() - RecordHeaderSize, expected);
    EXPECT_EQ(layout.CalcRecordHash(record.data()), expected);
}

// Resolves column names against the layout's stored fields, as the SQL
// engine does for the trees of a field mapping.
class TLayoutColumns : public IExpressionObject {
  public:
    // Keeps a reference, so the vector must live as long as this object.
    explicit TLayoutColumns(const std::vector<TFieldDefinition>& Fields) : FFields(Fields) {}
    // Takes the first field whose name matches regardless of case and copies its type to the node.
    // False reports that the column is unknown.
    static bool Callback(IExpressionObject* data, TExpToken* token) {
        for (const TFieldDefinition& f : static_cast<TLayoutColumns*>(data)->FFields) {
            if (CompareTextCI(f.FieldName, token->FieldName) != 0) continue;
            token->DataType = f.DataType;
            token->SubType = f.SubType;
            // A BLOB's length differs from record to record, so no size can be fixed at
            // verification.
            token->SetDataSize(f.DataType == dtBlob ? 0 : f.DataSize);
            // Evaluation later finds the stored field by this number, not by name, which makes it
            // the link between a tree and the layout.
            token->FieldNumber = f.FieldNum;
            return true;
        }
        return false;
    }

  private:
    const std::vector<TFieldDefinition>& FFields;
};

// Parses the text and resolves its columns, so that the tree can be evaluated against record
// buffers. The caller owns the result and must keep it while a mapping uses it.
TExpTokenPtr VerifiedTree(const std::string& text, const std::vector<TFieldDefinition>& fields) {
    TExpTokenPtr tree = testing_support::Parse(text, {pmAllowExtPredicates});
    TLayoutColumns columns(fields);
    TExpressionVerifier verifier(nullptr, nullptr);
    verifier.ErrorCode = VELQOR_INVALIDFILTER;
    verifier.SetFieldCallback(&columns, &TLayoutColumns::Callback);
    verifier.VerifyExpression(tree.get(), false, true);
    return tree;
}

TEST_F(RecordLayoutTest, ExpressionFieldsFollowTheirColumns) {
    TExpTokenPtr tree = VerifiedTree("UPPER(Name)", stored);
    std::vector<TFieldDefinition> mapping = {stored[fName - 1], stored[fQty - 1],
                                             Field(3, "Shout", dtString, 10)};
    mapping[2].ExpressionField = true;
    // The list runs parallel to the mapping by position, with nil for the two fields that are read
    // from the record directly.
    layout.SetFieldMapping(mapping, {nullptr, nullptr, tree.get()});
    EXPECT_TRUE(layout.HasExpressionFields());
    EXPECT_EQ(layout.GetFieldDefinition(3).Offset, recordSize);
    // The field adds 12 bytes: one for presence, ten characters and the terminator.
    EXPECT_EQ(layout.RecordSize(), recordSize + 12);
    // The buffer from Open ends where the expression field starts. It must grow before the first
    // put, because recalculation writes past the stored part.
    record.assign(layout.RecordSize(), 0);

    PutText(1, "abc");
    // Putting Name was enough: the put recomputed the dependent field without a separate call.
    EXPECT_EQ(Text(3), "ABC");
    // Only a write to expressions reaches an expression field.
    PutText(3, "other");
    EXPECT_EQ(Text(3), "ABC");
    layout.PutField(1, record.data(), nullptr);
    EXPECT_TRUE(Blank(3));

    // Expression fields past 65534 bytes are refused, the mapping kept.
    std::vector<TFieldDefinition> large = mapping;
    // Each field needs 1 + 512 + 1 = 514 bytes, so 130 of them take 66820 and exceed the limit on
    // their own.
    for (int i = 0; i < 130; ++i) {
        large.push_back(Field(static_cast<uint16_t>(10 + i), "E" + std::to_string(i), dtString, 512));
        large.back().ExpressionField = true;
    }
    EXPECT_EQ(RaisedCode([&] { layout.SetFieldMapping(large); }), 9477);
    EXPECT_EQ(layout.FieldCount(), 3);
    EXPECT_EQ(layout.RecordSize(), recordSize + 12);
}

class TFakeBlobs : public IBlobValueReader {
  public:
    // Returns fixed text without looking at the record and counts the call, so tests can tell
    // whether the layout asked for the value at all.
    void ReadBlobValue(const TFieldDefinition&, const uint8_t*, std::string& Value) override {
        ++Reads;
        Value = "memo text";
    }
    int Reads = 0;
};

TEST_F(RecordLayoutTest, TheFieldCallbackFillsNodesFromStoredFields) {
    TFakeBlobs blobs;
    layout.SetBlobReader(&blobs);
    PutText(fName, "abc");
    Put<int32_t>(fQty, 42);

    TExpToken node;
    node.FieldNumber = fName;
    node.DataType = dtString;
    TRecordLayout::FieldCallback(&layout, record.data(), &node);
    EXPECT_FALSE(node.IsNull);
    // The node gets the length of the actual text, three letters and the terminator, not the
    // field's full DataSize of 11.
    EXPECT_EQ(node.DataSize(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(node.Value()), "abc");

    node.FieldNumber = fQty;
    node.DataType = dtInteger;
    TRecordLayout::FieldCallback(&layout, record.data(), &node);
    EXPECT_EQ(native::Get<int32_t>(node.Value()), 42);

    node.FieldNumber = fNotes;
    node.DataType = dtBlob;
    node.SubType = fsMemo;
    TRecordLayout::FieldCallback(&layout, record.data(), &node);
    EXPECT_TRUE(node.IsNull);
    // A NULL BLOB still leaves room for a terminator, hence size 1, and is recognised from the
    // presence byte without the reader being called.
    EXPECT_EQ(node.DataSize(), 1);
    EXPECT_EQ(blobs.Reads, 0);
    // Setting presence is enough to trigger a read; the slot needs no real block number because
    // the fake ignores it.
    layout.ResetBlobNull(fNotes, record.data(), true);
    TRecordLayout::FieldCallback(&layout, record.data(), &node);
    EXPECT_FALSE(node.IsNull);
    EXPECT_EQ(node.DataSize(), 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(node.Value()), "memo text");
    EXPECT_EQ(blobs.Reads, 1);
}

TEST_F(RecordLayoutTest, DefaultMappingPlacesExpressionFieldsAndOrigins) {
    std::vector<TFieldDefinition> mapping = {stored[fName - 1], Field(2, "Calc", dtInteger, 0)};
    mapping[1].ExpressionField = true;
    layout.SetFieldMapping(mapping);
    layout.SetDefaultFieldMapping(std::string(120, 'd'));
    // The mapping has now been placed twice, yet the offset is still the end of the stored record:
    // placement starts from the physical size each time instead of adding to the last result.
    EXPECT_EQ(layout.GetFieldDefinition(2).Offset, recordSize);
    EXPECT_EQ(layout.GetFieldDefinition(2).FieldOrigin, "T07_ABAS.Calc");
    EXPECT_EQ(layout.GetFieldDefinition(2).OriginFieldNum, 2);
    // The database origin is cut to 100 characters; 120 were given.
    EXPECT_EQ(layout.GetFieldDefinition(2).FieldDatabaseOrigin.size(), 100u);
}

} // namespace
} // namespace velqor
