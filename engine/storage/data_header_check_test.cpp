/*
 * Tests the two ways of judging a table's header and field definitions: CheckDataHeader, which
 * returns an error code, and RepairDataHeader, which logs its findings and can mend them. Tests
 * start from a TSoundTable, damage one or more values, and compare the code, or the log lines and
 * the mended values. The numbers depend on each other: a field's size moves the offsets after it,
 * these set the record length, and that decides how many slots the file holds. So one damaged
 * value can give several findings, in that order.
 */
#include "engine/storage/data_header_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/field_definition_format.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

using testing::Field;

// A sound table: a 10-character string, an integer and a BLOB (offsets 25,
// 37, 42; 51 bytes, slots of 56), with `slots` record slots in the file.
struct TSoundTable {
    // Tests change these members in place, and the repair does too, so each run needs a table of
    // its own.
    TDataHeader header;
    // The damage functions address the fields by index: 0 is Placa, 1 is Km, 2 is Foto. Their
    // field numbers are one higher, which is why a message about index 1 says field # 2.
    std::vector<TFieldDefinition> fields;
    int64_t fileSize = 0;

    // With 0 slots the table is still sound: the file ends right after the field definitions, the
    // ending record is 1 and the free pointer is 0.
    explicit TSoundTable(int32_t slots = 3) {
        // Each field takes one byte more than its DataSize. The string's is 10 + 1 = 11, so Km
        // starts at 25 + 12 = 37; the integer's is 4, so Foto starts at 37 + 5 = 42.
        fields = {Field(1, "Placa", dtString, 10, 25), Field(2, "Km", dtInteger, 0, 37),
                  Field(3, "Foto", dtBlob, 0, 42)};
        header.VersionNum = 6;
        header.FieldCount = 3;
        // The 51 bytes in use, rounded up to a multiple of 8.
        header.RecordLength = 56;
        header.BlobFieldCount = 1;
        // One past the last slot, so 4 for three slots. It must agree with the number of slots
        // that the file size gives.
        header.NextEndingRecord = slots + 1;
        header.NextFreeRecord = slots > 0 ? 1 : 0;
        // For three slots this is 2816 bytes of header and definitions plus 168 of records, 2984
        // in all. The casts keep the product in 64 bits.
        fileSize = 512 + 3 * 768 + int64_t(slots) * 56;
    }
};

TEST(DataHeaderCheck, SoundTablePassesAndLayoutHelpersAgree) {
    TSoundTable t;
    EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), 0);
    EXPECT_EQ(ComputeRecordLength(t.fields), 56);
    EXPECT_EQ(DataHeaderSizeFor(3), 512 + 3 * 768);
    TSoundTable empty(0);
    EXPECT_EQ(CheckDataHeader(empty.header, empty.fields, empty.fileSize), 0);
}

// Each case damages a fresh table and names the code expected for it. Most findings share
// VELQOR_HEADERCORRUPT; a locale that is not installed has a code of its own, and the last case
// shows a wrong value that this check lets pass.
TEST(DataHeaderCheck, EachFindingFails) {
    struct TCase {
        const char* name;
        std::function<void(TSoundTable&)> damage;
        uint16_t code;
    };
    const std::vector<TCase> cases = {
        {"locale not installed", [](TSoundTable& t) { t.header.LocaleID = 0x7FFF; }, VELQOR_CANNOTLOADLDDRV},
        {"empty name", [](TSoundTable& t) { t.fields[1].FieldName = ""; }, VELQOR_HEADERCORRUPT},
        {"name starting with a digit", [](TSoundTable& t) { t.fields[1].FieldName = "1Km"; },
         VELQOR_HEADERCORRUPT},
        {"name of 61 characters", [](TSoundTable& t) { t.fields[1].FieldName = std::string(61, 'k'); },
         VELQOR_HEADERCORRUPT},
        {"duplicate field number", [](TSoundTable& t) { t.fields[2].FieldNum = 2; }, VELQOR_HEADERCORRUPT},
        {"duplicate name in other case, trimmed", [](TSoundTable& t) { t.fields[1].FieldName = "placa  "; },
         VELQOR_HEADERCORRUPT},
        {"unknown data type", [](TSoundTable& t) { t.fields[1].DataType = 0; }, VELQOR_HEADERCORRUPT},
        {"string of 513", [](TSoundTable& t) { t.fields[0].Length = 513; }, VELQOR_HEADERCORRUPT},
        {"wide string of 257",
         [](TSoundTable& t) {
             // The subtype has to change together with the length: 257 would be within the limit
             // for a plain string, whose length is refused only above 512.
             t.fields[0].SubType = fsWideChar;
             t.fields[0].Length = 257;
         },
         VELQOR_HEADERCORRUPT},
        {"length on an integer", [](TSoundTable& t) { t.fields[1].Length = 4; }, VELQOR_HEADERCORRUPT},
        {"bad default", [](TSoundTable& t) { t.fields[1].Default = "abc"; }, VELQOR_HEADERCORRUPT},
        {"bad maximum", [](TSoundTable& t) { t.fields[1].Maximum = "x"; }, VELQOR_HEADERCORRUPT},
        {"decimals on an integer", [](TSoundTable& t) { t.fields[1].Decimals = 2; }, VELQOR_HEADERCORRUPT},
        {"offset off by one", [](TSoundTable& t) { t.fields[2].Offset = 43; }, VELQOR_HEADERCORRUPT},
        {"field number not the position", [](TSoundTable& t) { t.fields[2].FieldNum = 9; },
         VELQOR_HEADERCORRUPT},
        {"stored size that the type does not give", [](TSoundTable& t) { t.fields[1].DataSize = 2; },
         VELQOR_HEADERCORRUPT},
        {"time field of size 0",
         [](TSoundTable& t) {
             // The check also writes computed sizes back into the fields, so it must compare the
             // stored size before it overwrites it. Otherwise the 0 would be gone before it could
             // be found.
             t.fields[1].DataType = dtTime;
             t.fields[1].DataSize = 0;
         },
         VELQOR_HEADERCORRUPT},
        {"record length", [](TSoundTable& t) { t.header.RecordLength = 64; }, VELQOR_HEADERCORRUPT},
        {"trailing partial slot", [](TSoundTable& t) { t.fileSize += 10; }, VELQOR_HEADERCORRUPT},
        {"slot count", [](TSoundTable& t) { t.header.NextEndingRecord = 3; }, VELQOR_HEADERCORRUPT},
        {"free pointer past the slots", [](TSoundTable& t) { t.header.NextFreeRecord = 4; },
         VELQOR_HEADERCORRUPT},
        {"negative free pointer", [](TSoundTable& t) { t.header.NextFreeRecord = -1; }, VELQOR_HEADERCORRUPT},
        {"slots claimed by an empty file", [](TSoundTable& t) { t.fileSize = 512 + 3 * 768; },
         VELQOR_HEADERCORRUPT},
        {"file shorter than its definitions", [](TSoundTable& t) { t.fileSize = 600; }, VELQOR_HEADERCORRUPT},
        {"BLOB count is not checked here", [](TSoundTable& t) { t.header.BlobFieldCount = 7; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in the loop, since both the damage and the check change the table.
        TSoundTable t;
        c.damage(t);
        EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), c.code);
    }
}

// The check works on the caller's fields: even when it refuses the table, it leaves DataSize and
// DataDecimals as the types give them. The blank first name forces the refusal, while the wrong
// sizes sit in later fields, so stopping at the first finding would leave them stale.
TEST(DataHeaderCheck, RefusalAtTheFirstFieldStillRecomputesEveryFieldsSizes) {
    TSoundTable t;
    t.fields[0].FieldName = "";
    t.fields[1].DataType = dtTime;
    t.fields[1].DataSize = 0;
    t.fields[2].DataDecimals = 9;
    EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), VELQOR_HEADERCORRUPT);
    for (const auto& f : t.fields) {
        SCOPED_TRACE(f.FieldNum);
        // Recomputing on a copy gives the expected values; a field that already holds them comes
        // out unchanged.
        TFieldDefinition computed = f;
        SetFieldDataSize(computed);
        SetFieldDataDecimals(computed);
        EXPECT_EQ(f.DataSize, computed.DataSize);
        EXPECT_EQ(f.DataDecimals, computed.DataDecimals);
    }
}

// What one call of RepairDataHeader reported: its log lines in order, the sizes it asked the file
// to be cut to, and its result.
struct TRepairRun {
    std::vector<std::string> log;
    std::vector<int64_t> cuts;
    // True only when nothing was found. A repair that mends every finding still returns false.
    bool valid = false;
};

// Runs the repair with callbacks that only record. The cut callback does not touch t.fileSize, so
// when that value drops, RepairDataHeader has lowered it itself.
TRepairRun Repair(TSoundTable& t, bool verifyOnly) {
    TRepairRun run;
    run.valid = RepairDataHeader(
        t.header, t.fields, t.fileSize, verifyOnly, [&](const std::string& line) { run.log.push_back(line); },
        [&](int64_t size) { run.cuts.push_back(size); });
    return run;
}

// Runs every case twice from the same damage, once to verify and once to repair, because the two
// logs can differ in more than their endings. A mended value can remove a later finding or bring
// up a new one, while a verify run goes on with the damaged values.
TEST(DataHeaderRepair, FindingsAreLoggedInOrderWithTheirTexts) {
    struct TCase {
        const char* name;
        std::function<void(TSoundTable&)> damage;
        std::vector<std::string> verify;
        // The repair lines: the verify line of the same place with this
        // ending, or a whole line where the repair finds otherwise.
        std::vector<std::string> repair;
        std::function<void(const TSoundTable&)> mended;
    };
    const std::vector<TCase> cases = {
        {"blank name",
         [](TSoundTable& t) { t.fields[1].FieldName = ""; },
         {"Invalid field name (blank) for field # 2 in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].FieldName, "Repaired_Fld2"); }},
        {"first character",
         [](TSoundTable& t) { t.fields[1].FieldName = "9Km"; },
         {"Invalid field name (first character) for field 9Km in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].FieldName, "_9Km"); }},
        {"too long",
         [](TSoundTable& t) { t.fields[1].FieldName = std::string(65, 'k'); },
         {"Invalid field name (too long) for field " + std::string(65, 'k') + " in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].FieldName, std::string(60, 'k')); }},
        {"duplicate",
         [](TSoundTable& t) { t.fields[2].FieldName = "KM"; },
         {"Invalid field name (duplicate) for field Km in table header",
          "Invalid field name (duplicate) for field KM in table header"},
         // Once the first is renamed the second has no twin left.
         {", error fixed"},
         [](const TSoundTable& t) {
             // The new name is an underscore, the field number and the old name. The verify run
             // renames nothing, so it reports both twins.
             EXPECT_EQ(t.fields[1].FieldName, "_2Km");
             EXPECT_EQ(t.fields[2].FieldName, "KM");
         }},
        {"unknown type",
         [](TSoundTable& t) {
             // Without a known type the field has a DataSize of 0 and takes one byte, so Foto
             // moves to 37 + 1 = 38 and the record ends at 47, rounded up to 48. The 168 bytes of
             // records then hold three slots of 48 with 24 bytes left over, and the slot count of
             // 3 still holds.
             t.fields[1].DataType = 0;
             t.fields[1].Offset = 37;
         },
         {"Invalid field data type (Unknown) for field Km in table header",
          "Invalid field offset for field Foto in table header",
          "Invalid physical record length in table header"},
         // The shorter slots leave a part of one at the end, to be cut.
         {", error cannot be fixed", ", error fixed", ", error fixed",
          "Physical records not aligned on even record size boundaries, error fixed"},
         [](const TSoundTable& t) {
             // The type stays unknown, as nothing tells what it was, but the offsets and the
             // record length are still made to fit it.
             EXPECT_EQ(t.fields[1].DataType, 0);
             EXPECT_EQ(t.fields[2].Offset, 38);
             EXPECT_EQ(t.header.RecordLength, 48);
         }},
        {"string too long",
         [](TSoundTable& t) { t.fields[0].Length = 600; },
         {"Invalid field length for field Placa in table header (600)",
          "Invalid field offset for field Km in table header",
          "Invalid field offset for field Foto in table header",
          "Invalid physical record length in table header"},
         // Slots of 560 leave no whole slot in the file.
         {"__), error fixed", ", error fixed", ", error fixed", ", error fixed",
          "Physical records not aligned on even record size boundaries, error fixed",
          "Physical record count not correct, error fixed", "Invalid next free record pointer, error fixed"},
         [](const TSoundTable& t) {
             // Cut to 512, the string has a DataSize of 513 and takes 514 bytes. The record then
             // needs 25 + 514 + 5 + 9 = 553 bytes, rounded up to 560, more than the 168 bytes of
             // records in the file. So the slot count falls to 0, and the free pointer of 1
             // becomes invalid.
             EXPECT_EQ(t.fields[0].Length, 512);
             EXPECT_EQ(t.fields[0].DataSize, 513);
             EXPECT_EQ(t.fields[1].Offset, 25 + 514);
         }},
        {"string of length 0",
         [](TSoundTable& t) {
             t.fields[0].Length = 0; // a DataSize of 1
             // The offsets, record length and file size are set to fit the empty string, so that
             // the length is the only finding: 25 + 2 = 27, 27 + 5 = 32, and 32 + 9 = 41 rounded
             // up to 48.
             t.fields[1].Offset = 27;
             t.fields[2].Offset = 32;
             t.header.RecordLength = 48;
             t.fileSize = 512 + 3 * 768 + 3 * 48;
         },
         {"Invalid field length for field Placa in table header (0)"},
         {"__), error cannot be fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[0].Length, 0); }},
        {"length on an integer",
         [](TSoundTable& t) { t.fields[1].Length = 9; },
         {"Invalid field length for field Km in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].Length, 0); }},
        {"stored size that the type does not give",
         [](TSoundTable& t) { t.fields[1].DataSize = 0; },
         {"Invalid field data size for field Km in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].DataSize, 4); }},
        {"bad default, minimum and maximum",
         [](TSoundTable& t) {
             t.fields[1].Default = "x";
             t.fields[1].Minimum = "y";
             t.fields[1].Maximum = "z";
         },
         {"Invalid default value for field Km in table header",
          "Invalid minimum value for field Km in table header",
          "Invalid maximum value for field Km in table header"},
         {", error fixed", ", error fixed", ", error fixed"},
         [](const TSoundTable& t) {
             EXPECT_EQ(t.fields[1].Default, "");
             EXPECT_EQ(t.fields[1].Minimum, "");
             EXPECT_EQ(t.fields[1].Maximum, "");
         }},
        {"decimals",
         [](TSoundTable& t) { t.fields[1].Decimals = 3; },
         {"Invalid field decimals for field Km in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[1].Decimals, 0); }},
        {"field number",
         [](TSoundTable& t) { t.fields[2].FieldNum = 7; },
         {"Invalid field number for field Foto in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.fields[2].FieldNum, 3); }},
        {"slot count and free pointer",
         [](TSoundTable& t) {
             // The free pointer of 5 would lie within the 8 slots that an ending record of 9
             // claims. It is reported because it is measured against the 3 slots the file really
             // has.
             t.header.NextEndingRecord = 9;
             t.header.NextFreeRecord = 5;
         },
         {"Physical record count not correct", "Invalid next free record pointer"},
         {", error fixed", ", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.header.NextEndingRecord, 4); }},
        {"BLOB count",
         [](TSoundTable& t) { t.header.BlobFieldCount = 0; },
         {"Invalid BLOB field count in table header"},
         {", error fixed"},
         [](const TSoundTable& t) { EXPECT_EQ(t.header.BlobFieldCount, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An ending starting with "__" replaces the verify text's last
        // character; one starting with a letter is a line of its own.
        std::vector<std::string> repair;
        // Endings are joined to the verify line of the same index, so they must come before any
        // whole lines. Whole lines do not read verify and may run past its end.
        for (size_t i = 0; i < c.repair.size(); ++i) {
            const std::string& r = c.repair[i];
            // For example, "(600)" loses its closing bracket and gains "), error fixed", which
            // gives "(600), error fixed".
            if (r.rfind("__", 0) == 0)
                repair.push_back(c.verify[i].substr(0, c.verify[i].size() - 1) + r.substr(2));
            else if (r.rfind(",", 0) == 0)
                repair.push_back(c.verify[i] + r);
            else
                repair.push_back(r);
        }

        TSoundTable verified;
        c.damage(verified);
        // Taken after the damage, so that the comparison shows what the verify run itself changed
        // in the header.
        TSoundTable before = verified;
        TRepairRun v = Repair(verified, true);
        EXPECT_FALSE(v.valid);
        EXPECT_EQ(v.log, c.verify);
        EXPECT_TRUE(v.cuts.empty());
        EXPECT_EQ(verified.header, before.header);

        // A second table with the same damage, so the repair does not start from anything the
        // verify run may have set in the fields.
        TSoundTable repaired;
        c.damage(repaired);
        TRepairRun r = Repair(repaired, false);
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.log, repair);
        c.mended(repaired);
        EXPECT_EQ(repaired.header.VersionNum, 6);
        // A repair marks the header dirty even where a finding could not be fixed.
        EXPECT_TRUE(repaired.header.IsDirty);
    }
}

// A repair run changes the header even without a finding: it clears the free pointer and sets
// IsDirty. An empty log therefore does not mean that the header is as it was.
TEST(DataHeaderRepair, SoundTableFindsNothingButRepairStillResetsTheFreeChain) {
    TSoundTable t;
    TRepairRun v = Repair(t, true);
    EXPECT_TRUE(v.valid);
    EXPECT_TRUE(v.log.empty());
    EXPECT_EQ(t.header.NextFreeRecord, 1);

    TRepairRun r = Repair(t, false);
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(r.log.empty());
    // Zero is accepted as a free pointer in a table that has slots, as the check below confirms.
    EXPECT_EQ(t.header.NextFreeRecord, 0);
    EXPECT_TRUE(t.header.IsDirty);
    EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), 0);
}

TEST(DataHeaderRepair, TrailingPartialSlotIsCutAndTheCountThenHolds) {
    TSoundTable t;
    const int64_t sound = t.fileSize;
    // Less than one slot of 56, so the number of whole slots stays 3 and the ending record of 4
    // needs no mending.
    t.fileSize += 20;
    EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), VELQOR_HEADERCORRUPT);
    TRepairRun r = Repair(t, false);
    EXPECT_EQ(r.log, std::vector<std::string>{
                         "Physical records not aligned on even record size boundaries, error fixed"});
    // The cut is asked for once, at the end of the last whole slot: 2816 + 3 * 56 = 2984.
    EXPECT_EQ(r.cuts, std::vector<int64_t>{sound});
    EXPECT_EQ(t.fileSize, sound);
    EXPECT_EQ(t.header.NextEndingRecord, 4);
}

// Two fields with blank names are not also reported as duplicates of each other.
TEST(DataHeaderRepair, BlankNameInVerifyIsReportedOnce) {
    TSoundTable t;
    t.fields[1].FieldName = "";
    t.fields[2].FieldName = "";
    TRepairRun v = Repair(t, true);
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // two strings.
    EXPECT_EQ(v.log, (std::vector<std::string>{"Invalid field name (blank) for field # 2 in table header",
                                               "Invalid field name (blank) for field # 3 in table header"}));
}

// Whatever name a repair gives must itself pass the check and clash with no other field, ignoring
// case and trailing blanks. Each case sets up a clash that a simple renaming would run into; after
// one repair the check passes and a verify run finds nothing.
TEST(DataHeaderRepair, RepairedNamesAreValidAndUniqueSoThatARepairSettles) {
    const std::string longest(60, 'K');
    struct TCase {
        const char* name;
        std::function<void(TSoundTable&)> damage;
    };
    const std::vector<TCase> cases = {
        {"blank names numbered 0",
         [](TSoundTable& t) {
             // A name built from the stored field number alone would be the same for all three.
             for (auto& f : t.fields) {
                 f.FieldName = "";
                 f.FieldNum = 0;
             }
         }},
        {"blank name beside the name it would get",
         [](TSoundTable& t) {
             // The third field already holds the name that a blank second field normally gets.
             t.fields[1].FieldName = "";
             t.fields[2].FieldName = "Repaired_Fld2";
         }},
        {"three names alike",
         [](TSoundTable& t) {
             t.fields[0].FieldName = "Km";
             t.fields[1].FieldName = "KM";
             t.fields[2].FieldName = "km ";
         }},
        {"duplicate whose new name is taken",
         [](TSoundTable& t) {
             // Renaming the first field by its number would give "_1Km", which the third field
             // has.
             t.fields[0].FieldName = "Km";
             t.fields[1].FieldName = "KM";
             t.fields[2].FieldName = "_1Km";
         }},
        {"duplicates of the longest name",
         [&](TSoundTable& t) {
             t.fields[0].FieldName = longest;
             t.fields[1].FieldName = std::string(60, 'k');
             // This is the first field's name with "_1" in front, cut back to 60 characters, so
             // cutting a new name to the limit can make it a duplicate again.
             t.fields[2].FieldName = "_1" + longest.substr(0, 58);
         }},
        {"mended first character beside its result",
         [](TSoundTable& t) {
             // Putting an underscore before the digit gives exactly the second field's name.
             t.fields[0].FieldName = "9Km";
             t.fields[1].FieldName = "_9Km";
         }},
        {"over-long name cut onto another",
         [&](TSoundTable& t) {
             // Cut to 60 characters, the first name differs from the second only in case, so it
             // becomes a duplicate through its own repair.
             t.fields[0].FieldName = std::string(65, 'k');
             t.fields[1].FieldName = longest;
         }},
        {"duplicate numbers and names with blanks",
         [](TSoundTable& t) {
             t.fields[0].FieldName = "_ ";
             t.fields[1].FieldName = " ";
             t.fields[2].FieldName = "";
             t.fields[2].FieldNum = 1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundTable t;
        c.damage(t);
        EXPECT_FALSE(Repair(t, false).valid);
        EXPECT_EQ(CheckDataHeader(t.header, t.fields, t.fileSize), 0);
        // Verifies the repaired table itself, not a new one, to show that no repair left a finding
        // for the next run.
        const TRepairRun again = Repair(t, true);
        EXPECT_TRUE(again.valid);
        EXPECT_EQ(again.log, std::vector<std::string>{});
    }
}

// The fields need 25 + 130 * 514 = 66845 bytes, more than the 65535 that 16 bits can hold. The
// repair has to report the length and leave the old one in place, not store a truncated value.
TEST(DataHeaderRepair, RecordLengthThatCannotBeStoredIsNotFixed) {
    TSoundTable t;
    t.fields.clear();
    for (int i = 0; i < 130; ++i)
        t.fields.push_back(Field(uint16_t(i + 1), "F" + std::to_string(i), dtString, 512, 0));
    uint16_t offset = 25;
    for (auto& f : t.fields) {
        f.Offset = offset;
        // Wraps past 65535: the 128th field starts at 65303 and the next one at 281.
        offset = uint16_t(offset + 514);
    }
    t.header.FieldCount = 130;
    t.header.BlobFieldCount = 0;
    t.fileSize = DataHeaderSizeFor(130) + 3 * 56;
    TRepairRun r = Repair(t, false);
    ASSERT_FALSE(r.log.empty());
    // Searches for the line instead of comparing the whole log, as other findings may stand beside
    // it.
    EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                        "Invalid physical record length in table header, error cannot be fixed"),
              r.log.end());
    EXPECT_EQ(t.header.RecordLength, 56);
}

} // namespace
} // namespace velqor
