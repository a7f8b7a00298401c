/*
 * Tests the checks that validate and complete table, field and index definitions, mostly from
 * tables of cases that pair one altered definition with the error code it must raise, 0 meaning
 * that it passes. The fixture supplies three good fields, numbered by position, and a context
 * whose table and database names must turn up in failures. Cases work on copies, because the
 * checks trim names and fill in sizes and offsets in the vectors they are given. Where index
 * checks are tested, the fields are completed first, the order the whole check follows too. The
 * later tests cover the page size for result tables, the comparisons and the renumbering.
 */
#include "engine/cursor/definition_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_limits.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::Field;

// What a failure reported. The members stand in the order in which RaisedBy lists the exception's
// values; four of them are strings, so a changed order would still compile and would compare the
// wrong names.
struct TRaised {
    uint16_t Code = 0;
    std::string Field;
    std::string Index;
    std::string Table;
    std::string Database;
};

// Runs the action and turns an engine error into a value the test can compare. Code 0 with empty
// names means that nothing was raised. An exception of another type passes through and fails the
// test.
TRaised RaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const EVELQOREngineError& e) {
        return {e.ErrorCode, e.ErrorFieldName, e.ErrorIndexName, e.ErrorTableName, e.ErrorDatabaseName};
    }
    return {};
}

class DefinitionChecksTest : public ::testing::Test {
  protected:
    DefinitionChecksTest() {
        // checks holds a reference to context, so names assigned here, after checks was
        // constructed, still reach the failures.
        context.TableName = "T07_ABAS";
        context.DatabaseName = "Frota";
        fields = {Field(1, "Code", dtInteger, 0), Field(2, "Name", dtString, 20),
                  Field(3, "Notes", dtBlob, 0, 0, fsMemo)};
        // The checks expect the full set of slots, since the text index sits at TextIndexPos
        // whatever the number of secondary indexes.
        indexes.resize(IndexSlotCount);
    }

    TRaised Check(int32_t pageSize = 4096, uint8_t indexCount = 0) {
        TTableDefinitionParams params;
        params.IndexPageSize = pageSize;
        params.BlobBlockSize = 512;
        return RaisedBy([&] { checks.CheckTableDefinition(params, fields, indexCount, indexes, false); });
    }

    TCursorContext context;
    TDefinitionChecks checks{context};
    std::vector<TFieldDefinition> fields;
    std::vector<TIndexDefinition> indexes;
};

// Starts from parameters that pass and changes them case by case. The accepted values beside the
// refused ones fix the limits: a password of 128 characters passes and 129 fails, a BLOB block of
// 65536 passes and 65537 fails.
TEST_F(DefinitionChecksTest, TableParametersAreCheckedInOrder) {
    struct TCase {
        const char* what;
        std::function<void(TTableDefinitionParams&, std::vector<TFieldDefinition>&, uint8_t&)> change;
        uint16_t code;
    };
    // Two cases fix the order of the checks. An unknown locale together with an empty field list
    // gives 15878, so the locale comes before the field count. The 1022 fields added to reach 1025
    // have empty names, which would raise 10038 by themselves, so 9492 shows that the count is
    // checked before the single fields.
    const TCase cases[] = {
        {"encrypted, blank password", [](auto& p, auto&, auto&) { p.Encrypted = true, p.Password = "   "; },
         10015},
        {"encrypted, 129 characters",
         [](auto& p, auto&, auto&) { p.Encrypted = true, p.Password = std::string(129, 'x'); }, 10015},
        {"encrypted, 128 characters",
         [](auto& p, auto&, auto&) { p.Encrypted = true, p.Password = std::string(128, 'x'); }, 0},
        {"locale not installed", [](auto& p, auto&, auto&) { p.LocaleID = 0x7777; }, 15878},
        {"locale before field count", [](auto& p, auto& f, auto&) { p.LocaleID = 0x7777, f.clear(); }, 15878},
        {"no fields", [](auto&, auto& f, auto&) { f.clear(); }, 9492},
        {"1025 fields", [](auto&, auto& f, auto&) { f.resize(1025, Field(0, "", dtInteger, 0)); }, 9492},
        {"page size 1023", [](auto& p, auto&, auto&) { p.IndexPageSize = 1023; }, 9487},
        {"page size 16385", [](auto& p, auto&, auto&) { p.IndexPageSize = 16385; }, 9487},
        {"31 indexes", [](auto&, auto&, auto& n) { n = 31; }, 9487},
        {"BLOB block 63", [](auto& p, auto&, auto&) { p.BlobBlockSize = 63; }, 9498},
        {"BLOB block 65537", [](auto& p, auto&, auto&) { p.BlobBlockSize = 65537; }, 9498},
        {"BLOB block 65536", [](auto& p, auto&, auto&) { p.BlobBlockSize = 65536; }, 0},
    };
    for (const TCase& c : cases) {
        std::vector<TFieldDefinition> f = fields;
        std::vector<TIndexDefinition> ix(IndexSlotCount);
        TTableDefinitionParams p;
        // 1024 and 64 are the smallest values that pass: the cases with 1023 and 63 fail, and
        // those expecting code 0 keep at least one of these two.
        p.IndexPageSize = 1024;
        p.BlobBlockSize = 64;
        uint8_t count = 0;
        c.change(p, f, count);
        const TRaised r = RaisedBy([&] { checks.CheckTableDefinition(p, f, count, ix, false); });
        EXPECT_EQ(r.Code, c.code) << c.what;
        // Without a failure the result holds empty names, so the table and database are compared
        // just for the cases that raise.
        if (c.code != 0) {
            EXPECT_EQ(r.Table, "T07_ABAS") << c.what;
            EXPECT_EQ(r.Database, "Frota") << c.what;
        }
    }
}

// Appends one field to the fixture's three and checks both the code and the reported name. The
// reported name is the trimmed one: " name " collides with "Name" whatever the case and is
// reported as "name".
TEST_F(DefinitionChecksTest, FieldFailuresNameTheField) {
    struct TCase {
        const char* what;
        TFieldDefinition field;
        uint16_t code;
        const char* named;
    };
    // Takes the definition by value, so changing amount for one case leaves it intact for the
    // next.
    auto with = [](TFieldDefinition f, const std::function<void(TFieldDefinition&)>& change) {
        change(f);
        return f;
    };
    const TFieldDefinition amount = Field(4, "Amount", dtFloat, 0);
    // The number cases rely on the fixture using 1 to 3: 4 is free, while 2 repeats the number of
    // Name. A wide string may have half the characters of a narrow one, 256 against 512, and the
    // cases sit on both sides of each limit. The expression field fails because the call below
    // passes false for AllowExpressionFields.
    const TCase cases[] = {
        {"empty name", Field(4, "  ", dtInteger, 0), 10038, ""},
        {"RecordID", Field(4, "recordid", dtInteger, 0), 10038, "recordid"},
        {"RecordHash", Field(4, "RECORDHASH", dtInteger, 0), 10038, "RECORDHASH"},
        {"digit first", Field(4, "1st", dtInteger, 0), 10038, "1st"},
        {"duplicate name", Field(4, " name ", dtInteger, 0), 10038, "name"},
        {"duplicate number", Field(2, "Other", dtInteger, 0), 10000, "Other"},
        {"type 0", Field(4, "Other", 0, 0), 10000, "Other"},
        {"string length 0", Field(4, "S", dtString, 0), 10000, "S"},
        {"string length 513", Field(4, "S", dtString, 513), 10000, "S"},
        {"wide string length 257", Field(4, "S", dtString, 257, 0, fsWideChar), 10000, "S"},
        {"bytes length 513", Field(4, "B", dtBytes, 513), 10000, "B"},
        {"bad default", with(amount, [](auto& f) { f.Default = "1,5"; }), 10006, "Amount"},
        {"bad minimum", with(amount, [](auto& f) { f.Minimum = "x"; }), 10006, "Amount"},
        {"bad maximum", with(amount, [](auto& f) { f.Maximum = "1e"; }), 10006, "Amount"},
        {"compression on a string", with(Field(4, "S", dtString, 10), [](auto& f) { f.Compression = 1; }),
         10000, "S"},
        {"compression 10", with(Field(4, "B", dtBlob, 0), [](auto& f) { f.Compression = 10; }), 10000, "B"},
        {"expression field", with(amount, [](auto& f) { f.ExpressionField = true; }), 10000, "Amount"},
        {"compression 9", with(Field(4, "B", dtBlob, 0), [](auto& f) { f.Compression = 9; }), 0, ""},
        {"string length 512", Field(4, "S", dtString, 512), 0, ""},
        {"wide string length 256", Field(4, "S", dtString, 256, 0, fsWideChar), 0, ""},
    };
    for (const TCase& c : cases) {
        // A fresh copy for each case, as the check alters the vector even when it ends in a
        // failure.
        std::vector<TFieldDefinition> f = fields;
        f.push_back(c.field);
        const TRaised r = RaisedBy([&] { checks.CheckFieldDefinitions(true, f, false); });
        EXPECT_EQ(r.Code, c.code) << c.what;
        EXPECT_EQ(r.Field, c.named) << c.what;
    }
}

// The input holds values that do not suit the types: a length on an Integer, decimals on a Float
// and a name of 70 characters. They are corrected without a failure: length and decimals become 0
// and the name is cut to 60. The two fields numbered 65535 pass, although a repeated ordinary
// number raises 10000.
TEST_F(DefinitionChecksTest, FieldsAreCompletedInPlace) {
    std::vector<TFieldDefinition> f = {
        Field(1, " Amount ", dtInteger, 10), Field(2, std::string(70, 'N'), dtFloat, 0),
        Field(3, "Text", dtString, 20), Field(65535, "A", dtInteger, 0), Field(65535, "B", dtInteger, 0)};
    f[1].Decimals = 3;
    // Cleared so that the 4 expected below must come from the check and not from the helper that
    // built the field.
    f[0].DataSize = 0;
    const int32_t size = checks.CheckFieldDefinitions(true, f, false);
    EXPECT_EQ(f[0].FieldName, "Amount");
    EXPECT_EQ(f[0].Length, 0);
    EXPECT_EQ(f[0].DataSize, 4);
    EXPECT_EQ(f[1].FieldName, std::string(60, 'N'));
    EXPECT_EQ(f[1].Decimals, 0);
    // Offsets: 25, then each field's DataSize + 1 further on.
    EXPECT_EQ(f[0].Offset, 25);
    EXPECT_EQ(f[1].Offset, 30);
    EXPECT_EQ(f[2].Offset, 39);
    // A string of 20 has a DataSize of 21, and one more byte per field makes 22: 39 + 22 = 61.
    EXPECT_EQ(f[3].Offset, 39 + 22);
    // The returned size is where a further field would start: 61 + 5 + 5 = 71, the 25 bytes before
    // the first field included.
    EXPECT_EQ(size, 39 + 22 + 5 + 5);
}

TEST_F(DefinitionChecksTest, ARecordPastTheLargestSizeIsRefusedBeforeOffsetsWrap) {
    // 127 strings of 512 characters take 127 * 514 bytes: 65303 with the
    // header; one more passes 65534, and a 16-bit sum would wrap.
    std::vector<TFieldDefinition> f;
    for (uint16_t i = 1; i <= 127; ++i)
        f.push_back(Field(i, "F" + std::to_string(i), dtString, 512));
    // Copied before the last field is added, so that the same 127 strings serve both the record
    // that just fits and the one that is a byte too long.
    std::vector<TFieldDefinition> fits = f;
    fits.push_back(Field(128, "Last", dtString, 229)); // 65303 + 231 = 65534
    EXPECT_EQ(checks.CheckFieldDefinitions(true, fits, false), 65534);
    EXPECT_EQ(fits.back().Offset, 65303);

    // One character more than in the fitting record: 65303 + 232 = 65535, one past the limit.
    f.push_back(Field(128, "Last", dtString, 230));
    EXPECT_EQ(RaisedBy([&] { checks.CheckFieldDefinitions(true, f, false); }).Code, 9477);
    // Far past the limit, the sum is 65535 + 72 * 514 = 102543. Cut to 16 bits that would be
    // 37007, which looks like an acceptable size, so this case fails if the total is kept in 16
    // bits.
    for (uint16_t i = 129; i <= 200; ++i)
        f.push_back(Field(i, "F" + std::to_string(i), dtString, 512));
    EXPECT_EQ(RaisedBy([&] { checks.CheckFieldDefinitions(true, f, false); }).Code, 9477);
}

// Puts one bad index in the slot under test and checks the code, the reported field and the
// reported index. A key field that cannot be resolved is reported by its number as text, a BLOB
// field by its name.
TEST_F(DefinitionChecksTest, IndexFailuresNameTheIndexAndField) {
    struct TCase {
        const char* what;
        int32_t position;
        TIndexDefinition index;
        uint16_t code;
        const char* field;
        const char* indexName;
    };
    auto gap = testing::Index("ByGap", true, {1}, 0);
    // Entry 1 stays 0 between the entries 1 and 2. A 0 ends the list of key fields, so a later
    // entry behind it is a gap, reported as field "0".
    gap.KeyFields[2] = 2;
    auto primaryGap = testing::Index("", true, {1}, 0);
    primaryGap.KeyFields[2] = 2;
    // The primary index has no name of its own. The gap and the unknown field report it as
    // "Primary", while the BLOB failure is expected with an empty index name.
    const TCase cases[] = {
        {"empty name", 1, testing::Index(" ", true, {1}, 0), 10022, "", ""},
        {"digit first", 1, testing::Index("1x", true, {1}, 0), 10022, "", "1x"},
        {"gap", 1, gap, 10023, "0", "ByGap"},
        {"gap in the primary", 0, primaryGap, 10023, "0", "Primary"},
        {"unknown field", 1, testing::Index("ByX", true, {9}, 0), 10023, "9", "ByX"},
        {"unknown field in the primary", 0, testing::Index("", true, {9}, 0), 10023, "9", "Primary"},
        {"BLOB field", 1, testing::Index("ByNotes", true, {3}, 0), 12292, "Notes", "ByNotes"},
        {"BLOB field in the primary", 0, testing::Index("", true, {3}, 0), 12292, "Notes", ""},
        {"no key fields", 1, testing::Index("Empty", true, {}, 0), 10026, "", "Empty"},
    };
    for (const TCase& c : cases) {
        std::vector<TIndexDefinition> ix(IndexSlotCount);
        ix[c.position] = c.index;
        std::vector<TFieldDefinition> f = fields;
        checks.CheckFieldDefinitions(true, f, false);
        // The count is 0 for the primary cases, so that slot 0 alone is under test. With a count
        // of 1, slot 0 is left blank and is completed as the record-ID index, which raises
        // nothing.
        const TRaised r =
            RaisedBy([&] { checks.CheckIndexDefinitions(4096, f, c.position == 0 ? 0 : 1, ix); });
        EXPECT_EQ(r.Code, c.code) << c.what;
        EXPECT_EQ(r.Field, c.field) << c.what;
        EXPECT_EQ(r.Index, c.indexName) << c.what;
    }
}

TEST_F(DefinitionChecksTest, DuplicateSecondaryNamesAndTextIndexFields) {
    checks.CheckFieldDefinitions(true, fields, false);
    indexes[1] = testing::Index("ByName", true, {2}, 0);
    // Differs from the first name by blanks and case, and still counts as the same name; the
    // failure carries the trimmed spelling.
    indexes[2] = testing::Index(" byname ", true, {1}, 0);
    TRaised r = RaisedBy([&] { checks.CheckIndexDefinitions(4096, fields, 2, indexes); });
    EXPECT_EQ(r.Code, 10027);
    EXPECT_EQ(r.Index, "byname");

    // The text index takes strings and memos only.
    for (uint16_t entry : {1, 9}) {
        // Field 1 is an Integer, a type the text index refuses with 12292; 9 names none of the
        // three fields and gives 10023. The text index is checked although the number of secondary
        // indexes is 0.
        std::vector<TIndexDefinition> ix(IndexSlotCount);
        ix[TextIndexPos].KeyFields[0] = entry;
        r = RaisedBy([&] { checks.CheckIndexDefinitions(4096, fields, 0, ix); });
        EXPECT_EQ(r.Code, entry == 1 ? 12292 : 10023);
        EXPECT_EQ(r.Index, "Sys Text");
    }
    std::vector<TIndexDefinition> ix(IndexSlotCount);
    ix[TextIndexPos].KeyFields[0] = 2;
    ix[TextIndexPos].KeyFields[1] = 3;
    checks.CheckIndexDefinitions(4096, fields, 0, ix);
    EXPECT_EQ(ix[TextIndexPos].IndexName, "Sys Text");
    EXPECT_EQ(ix[TextIndexPos].KeySize, 68);
    EXPECT_EQ(ix[TextIndexPos].KeyCompressionType, icFull);
    EXPECT_TRUE(ix[TextIndexPos].NoKeyStatistics);
}

// Follows the key sizes from single fields up to the limit that the page size sets. Key fields
// 65535 and 65534 are the record ID and the record hash, taking 5 and 17 bytes.
TEST_F(DefinitionChecksTest, KeySizesAndTheirLimits) {
    checks.CheckFieldDefinitions(true, fields, false);
    // A primary index without key fields becomes the record-ID index.
    indexes[0].IndexName = "Ignored";
    // Name and direction are set on purpose: the check must overwrite them, because the primary
    // index carries no name and the record-ID key takes no setting from the caller.
    indexes[0].KeyDescending = true;
    indexes[1] = testing::Index("ByCode", false, {1}, 0);
    indexes[2] = testing::Index("ByIdHash", true, {65535, 65534}, 0);
    checks.CheckIndexDefinitions(4096, fields, 2, indexes);
    EXPECT_EQ(indexes[0].IndexName, "");
    EXPECT_TRUE(indexes[0].KeyUnique);
    EXPECT_FALSE(indexes[0].KeyDescending);
    EXPECT_EQ(indexes[0].KeyFields[0], 65535);
    EXPECT_EQ(indexes[0].KeyFieldCount, 1);
    EXPECT_EQ(indexes[0].KeySize, 5);
    // The presence byte, the Integer's 4 bytes and, as the index is not unique, the 4 bytes of the
    // record ID.
    EXPECT_EQ(indexes[1].KeySize, 1 + 4 + 4);
    EXPECT_EQ(indexes[2].KeySize, 5 + 17);
    EXPECT_EQ(indexes[2].KeyFieldCount, 2);

    // (1024 - 13) div 3 = 337 bytes fit a page of 1024.
    struct TCase {
        int32_t pageSize;
        uint16_t length; // of a string key field: its key takes length + 2 bytes
        bool unique;
        uint16_t code;
    };
    // On a page of 1024 a string of 335 gives a key of 337 bytes and just fits, while 336 gives
    // 338 and fails. On 16384 the share is (16384 - 13) div 3 = 5457, far above the 514 bytes of
    // the longest string.
    const TCase cases[] = {
        {1024, 335, true, 0},
        {1024, 336, true, 10026},
        {16384, 512, true, 0},
    };
    for (const TCase& c : cases) {
        std::vector<TFieldDefinition> f = {Field(1, "S", dtString, c.length)};
        checks.CheckFieldDefinitions(true, f, false);
        std::vector<TIndexDefinition> ix(IndexSlotCount);
        ix[1] = testing::Index("ByS", c.unique, {1}, 0);
        EXPECT_EQ(RaisedBy([&] { checks.CheckIndexDefinitions(c.pageSize, f, 1, ix); }).Code, c.code)
            << c.pageSize << " " << c.length;
    }
}

TEST_F(DefinitionChecksTest, TheLargestNonUniqueKeyFitsTheKeyBuffer) {
    // Seven strings of 511 characters take 7 * 513 key bytes, one of 510
    // another 512 and a Boolean 3: 4106 in all; an Integer instead of the
    // Boolean gives 4108, past the limit.
    std::vector<TFieldDefinition> f;
    for (uint16_t i = 1; i <= 7; ++i)
        f.push_back(Field(i, "S" + std::to_string(i), dtString, 511));
    f.push_back(Field(8, "S8", dtString, 510));
    f.push_back(Field(9, "Flag", dtBoolean, 0));
    f.push_back(Field(10, "Wide", dtInteger, 0));
    checks.CheckFieldDefinitions(true, f, false);
    std::vector<TIndexDefinition> ix(IndexSlotCount);
    ix[1] = testing::Index("Largest", false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0);
    // A third of a 16384 page is 5457 bytes, more than the key needs, so MaxKeySize is the limit
    // that decides here. On a page of 8192 the share of 2726 would refuse the key first.
    checks.CheckIndexDefinitions(16384, f, 1, ix);
    // The limit applies to the fields alone: 4106 bytes of fields pass, and the record ID brings
    // the stored size to 4110. The key buffer must therefore have room beyond MaxKeySize.
    EXPECT_EQ(ix[1].KeySize, MaxKeySize + 4);
    EXPECT_LE(ix[1].KeySize, MaxKeyBufferSize);
    ix[1] = testing::Index("TooLarge", false, {1, 2, 3, 4, 5, 6, 7, 8, 10}, 0);
    EXPECT_EQ(RaisedBy([&] { checks.CheckIndexDefinitions(16384, f, 1, ix); }).Code, 10026);
}

// The lengths sit on both sides of each step: keys of 256 and 257 bytes separate 4096 from 8192,
// keys of 512 and 513 separate 8192 from 16384.
TEST_F(DefinitionChecksTest, MaxPageSizeFollowsTheLargestKey) {
    struct TCase {
        uint16_t length; // a unique string key of length + 2 bytes
        int32_t pageSize;
    };
    for (const TCase c : {TCase{254, 4096}, TCase{255, 8192}, TCase{510, 8192}, TCase{511, 16384}}) {
        std::vector<TFieldDefinition> f = {Field(1, "S", dtString, c.length), Field(2, "I", dtInteger, 0)};
        std::vector<TIndexDefinition> ix(IndexSlotCount);
        ix[1] = testing::Index("ByS", true, {1}, 0);
        // Its key takes 5 + 4 = 9 bytes, so the string key stays the largest. The unknown 77 must
        // neither raise nor count.
        ix[2] = testing::Index("ByI", false, {2, 77}, 0); // 77 names no field and adds nothing
        EXPECT_EQ(TDefinitionChecks::GetMaxPageSize(f, 2, ix), c.pageSize) << c.length;
        // The blank primary slot was completed as the record-ID index on the way.
        EXPECT_EQ(ix[0].KeySize, 5);
    }
}

// Alters one property at a time and asks whether the field counts as changed. A new name alone
// does not count, while a new number, type, size, constraint or default does.
TEST_F(DefinitionChecksTest, FieldDefinitionChanges) {
    const TFieldDefinition old = Field(1, "Code", dtInteger, 0);
    struct TCase {
        const char* what;
        std::function<void(TFieldDefinition&)> change;
        bool changed;
    };
    const TCase cases[] = {
        {"same", [](auto&) {}, false},
        {"name", [](auto& f) { f.FieldName = "Other"; }, false},
        {"number", [](auto& f) { f.FieldNum = 2; }, true},
        {"type", [](auto& f) { f.DataType = dtSmallInt; }, true},
        {"size", [](auto& f) { f.DataSize = 8; }, true},
        {"required", [](auto& f) { f.Required = true; }, true},
        {"case", [](auto& f) { f.CharCase = 2; }, true},
        {"default", [](auto& f) { f.Default = "1"; }, true},
        {"maximum", [](auto& f) { f.Maximum = "9"; }, true},
        {"becomes auto-increment", [](auto& f) { f.SubType = fsAutoInc; }, true},
    };
    for (const TCase& c : cases) {
        TFieldDefinition changed = old;
        c.change(changed);
        EXPECT_EQ(TDefinitionChecks::FieldDefinitionChanged(old, changed), c.changed) << c.what;
    }
    // The two defaults differ in case alone, which is not a change.
    TFieldDefinition a = old, b = old;
    a.Default = "current_date";
    b.Default = "CURRENT_DATE";
    EXPECT_FALSE(TDefinitionChecks::FieldDefinitionChanged(a, b));
}

// Covers both results of the comparison and its failures. The fixture's fields are numbered by
// position, so an entry of 2 means the field Name on the old side, read as a position, and on the
// new side, read as a number.
TEST_F(DefinitionChecksTest, IndexComparisonReadsOldEntriesAsPositionsOrPseudoFields) {
    checks.CheckFieldDefinitions(true, fields, false);
    const std::vector<TFieldDefinition> table = fields;
    std::vector<TFieldDefinition> requested = fields;

    TIndexDefinition old = testing::Index("ById", true, {65535, 2}, 0);
    TIndexDefinition now = old;
    EXPECT_FALSE(checks.IndexDefinitionChanged(old, now, table, requested));
    now.KeyFields[1] = 1;
    EXPECT_TRUE(checks.IndexDefinitionChanged(old, now, table, requested));
    now = old;
    now.KeyDescendingFields[1] = true;
    EXPECT_TRUE(checks.IndexDefinitionChanged(old, now, table, requested));
    now = old;
    // The index entries are the same on both sides here. The index still counts as changed,
    // because the definition of a field in its key has changed.
    requested[1].Required = true;
    EXPECT_TRUE(checks.IndexDefinitionChanged(old, now, table, requested));
    requested = fields;

    // An old entry beyond the table's fields, and a new one naming no field.
    TIndexDefinition beyond = testing::Index("ByX", true, {1, 900}, 0);
    TIndexDefinition known = testing::Index("ByX", true, {1, 2}, 0);
    TRaised r = RaisedBy([&] { checks.IndexDefinitionChanged(beyond, known, table, requested); });
    EXPECT_EQ(r.Code, 9985);
    EXPECT_EQ(r.Field, "900");
    old = testing::Index("ByX", true, {1, 2}, 0);
    // The same failure from the new side: 7 is the number of none of the requested fields.
    now = testing::Index("ByX", true, {1, 7}, 0);
    r = RaisedBy([&] { checks.IndexDefinitionChanged(old, now, table, requested); });
    EXPECT_EQ(r.Code, 9985);
    EXPECT_EQ(r.Field, "7");
}

// Numbers 7, 3 and 9 become positions 1, 2 and 3. The value 3 is both an old number, of B, and a
// new one, of C, so a wrong order shows. With the fields renumbered first, the key field 3 would
// find C instead of B; with a key renumbered twice, 9 would become 3 and then 2.
TEST_F(DefinitionChecksTest, RenumberingMakesNumbersPositions) {
    std::vector<TFieldDefinition> f = {Field(7, "A", dtInteger, 0), Field(3, "B", dtInteger, 0),
                                       Field(9, "C", dtString, 10)};
    std::vector<TIndexDefinition> ix(IndexSlotCount);
    ix[0] = testing::Index("", true, {9, 65535}, 0);
    ix[1] = testing::Index("ByB", true, {3, 7}, 0);
    ix[2] = testing::Index("Beyond", true, {3}, 0);
    ix[TextIndexPos].KeyFields[0] = 9;
    ix[TextIndexPos].KeyFields[1] = 42;
    // The index count of 1 covers slots 0 and 1; the text index is included whatever the count.
    TDefinitionChecks::RenumberDefinitions(f, 1, ix);
    EXPECT_EQ(f[0].FieldNum, 1);
    EXPECT_EQ(f[1].FieldNum, 2);
    EXPECT_EQ(f[2].FieldNum, 3);
    EXPECT_EQ(ix[0].KeyFields[0], 3);
    EXPECT_EQ(ix[0].KeyFields[1], 65535);
    EXPECT_EQ(ix[1].KeyFields[0], 2);
    EXPECT_EQ(ix[1].KeyFields[1], 1);
    EXPECT_EQ(ix[2].KeyFields[0], 3); // past the index count: untouched
    EXPECT_EQ(ix[TextIndexPos].KeyFields[0], 3);
    // 42 is the number of no field, so it stays as it was and nothing is raised.
    EXPECT_EQ(ix[TextIndexPos].KeyFields[1], 42);
}

} // namespace
} // namespace velqor
