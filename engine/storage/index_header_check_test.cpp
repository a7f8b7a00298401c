/*
 * Pins down how damage to an index file's header is found, logged and mended, and how an index
 * slot is deleted. The check and repair tests start from one sound fixture, damage it and compare
 * the result code, the log lines or the mended fields; the deletion test builds its own header. A
 * verify must leave the header and definitions as they were. After one repair the check must
 * return 0 and a second pass must log nothing, so check and repair are held to the same rules.
 */
#include "engine/storage/index_header_check.h"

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
using testing::Index;

// Fields: a 10-character string (key part 12), an integer (5), a BLOB and a
// MEMO. Indexes: the automatic primary one, three secondary ones and a text
// index on the string and the MEMO, in a file of 9 pages.
struct TSoundIndex {
    TIndexHeader header;
    TIndexDefinitions defs;
    std::vector<TFieldDefinition> fields;
    int32_t pageSize = 1024;

    // The values depend on each other. A change to a field's type or length also needs new key
    // sizes for the indexes on it, or the cases would meet findings they do not list.
    TSoundIndex() {
        fields = {Field(1, "Placa", dtString, 10), Field(2, "Km", dtInteger, 0), Field(3, "Foto", dtBlob, 0),
                  Field(4, "Obs", dtBlob, 0, 0, fsMemo)};
        header.VersionNum = 6;
        // Valid page numbers run from 1 to 9, one below NextEndingPage, and 0 means no page. The
        // cases therefore use numbers such as 10, 11 or -1 as bad pointers.
        header.NextEndingPage = 10;
        // Counts only the secondary indexes in slots 1 to 3. The primary index in slot 0 and the
        // text index in slot 31 are not part of it.
        header.IndexCount = 3;
        defs[0] = MakeAutoPrimaryIndex();
        defs[1] = Index("ByPlaca", true, {1}, 12);
        // ByKm is not unique, so its key carries the record ID after the value: 5 for the integer
        // plus 4 gives 9. The unique ByBoth needs only its fields, 12 + 5 = 17.
        defs[2] = Index("ByKm", false, {2}, 9);
        defs[3] = Index("ByBoth", true, {1, 2}, 17);
        defs[31] = MakeDefaultTextIndex();
        defs[31].KeyFields[0] = 1;
        defs[31].KeyFields[1] = 4;
        defs[31].KeyFieldCount = 2;
        header.RootPages = {1, 2, 3, 4};
        header.RootPages[31] = 5;
        header.DataRootPages[31] = 6;
    }
};

// The check answers with the same code for each finding, so a case proves its own rule only as far
// as its damage breaks no other.
TEST(IndexHeaderCheck, EachFindingFails) {
    struct TCase {
        const char* name;
        std::function<void(TSoundIndex&)> damage;
        uint16_t code;
    };
    const uint16_t bad = VELQOR_HEADERCORRUPT;
    // Some cases rest on numbers. A page of 48 bytes has a body of 35, a third of which is 11, so
    // the keys of 12 and 17 are too large. "bykm " counts as a twin of "ByKm", since case and
    // trailing blanks do not matter. Slot 4 lies above the IndexCount of 3, so its bad name goes
    // unseen.
    const std::vector<TCase> cases = {
        {"sound", [](TSoundIndex&) {}, 0},
        {"free page past the end", [](TSoundIndex& t) { t.header.NextFreePage = 10; }, bad},
        {"free page in a file without pages",
         [](TSoundIndex& t) {
             // With NextEndingPage at 1 the file has no pages, so even page 1 is out of range. The
             // root pages are cleared because they would fail by themselves and hide whether the
             // free page pointer is caught.
             t.header.NextEndingPage = 1;
             t.header.RootPages = {};
             t.header.DataRootPages = {};
             t.header.NextFreePage = 1;
         },
         bad},
        {"named primary", [](TSoundIndex& t) { t.defs[0].IndexName = "Primary"; }, bad},
        {"primary not unique", [](TSoundIndex& t) { t.defs[0].KeyUnique = false; }, bad},
        {"primary without key fields", [](TSoundIndex& t) { t.defs[0].KeyFields[0] = 0; }, bad},
        {"secondary name starting with a blank", [](TSoundIndex& t) { t.defs[2].IndexName = " ByKm"; }, bad},
        {"secondary name empty", [](TSoundIndex& t) { t.defs[2].IndexName = ""; }, bad},
        {"secondary name of 61", [](TSoundIndex& t) { t.defs[2].IndexName = std::string(61, 'i'); }, bad},
        {"duplicate secondary names", [](TSoundIndex& t) { t.defs[3].IndexName = "bykm "; }, bad},
        {"key field count 0", [](TSoundIndex& t) { t.defs[1].KeyFieldCount = 0; }, bad},
        {"key field count 129", [](TSoundIndex& t) { t.defs[1].KeyFieldCount = 129; }, bad},
        {"gap in the key fields",
         [](TSoundIndex& t) {
             // KeyFieldCount stays 2, which still equals the number of fields named, so it is the
             // 0 between them that must be caught.
             t.defs[3].KeyFields = {1, 0, 2};
         },
         bad},
        {"unknown key field", [](TSoundIndex& t) { t.defs[1].KeyFields[0] = 9; }, bad},
        {"BLOB key field", [](TSoundIndex& t) { t.defs[1].KeyFields[0] = 3; }, bad},
        {"stored key size that the fields do not give", [](TSoundIndex& t) { t.defs[2].KeySize = 5; }, bad},
        {"key size above a third of the page body", [](TSoundIndex& t) { t.pageSize = 48; }, bad},
        {"root page past the end", [](TSoundIndex& t) { t.header.RootPages[2] = 11; }, bad},
        {"negative data root page", [](TSoundIndex& t) { t.header.DataRootPages[1] = -1; }, bad},
        {"slots above the count are not read", [](TSoundIndex& t) { t.defs[4].IndexName = "?"; }, 0},
        {"text index renamed", [](TSoundIndex& t) { t.defs[31].IndexName = "Text"; }, bad},
        {"text index name in other case", [](TSoundIndex& t) { t.defs[31].IndexName = "SYS TEXT"; }, 0},
        {"text index key size", [](TSoundIndex& t) { t.defs[31].KeySize = 64; }, bad},
        {"text index packing", [](TSoundIndex& t) { t.defs[31].KeyCompressionType = icNone; }, bad},
        {"text index statistics", [](TSoundIndex& t) { t.defs[31].NoKeyStatistics = false; }, bad},
        {"text index on an integer", [](TSoundIndex& t) { t.defs[31].KeyFields[1] = 2; }, bad},
        {"text index on a BLOB", [](TSoundIndex& t) { t.defs[31].KeyFields[1] = 3; }, bad},
        {"text index field count 129", [](TSoundIndex& t) { t.defs[31].KeyFieldCount = 129; }, bad},
        {"text index root page", [](TSoundIndex& t) { t.header.RootPages[31] = 12; }, bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundIndex t;
        c.damage(t);
        EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, t.pageSize), c.code);
    }
}

// A key may take at most a third of the page body, and 3 x 4106 = 12318. The page is 13 bytes
// larger than its body, so 12331 passes and 12330, one byte short, fails.
TEST(IndexHeaderCheck, LargestKeyNeedsAPageBodyThreeTimesItsSize) {
    TSoundIndex t;
    t.fields.clear();
    for (uint16_t i = 1; i <= 7; ++i)
        t.fields.push_back(Field(i, "F" + std::to_string(i), dtString, 512));
    t.fields.push_back(Field(8, "F8", dtString, 506)); // 7 x 514 + 508 = 4106
    // With a count of 1, slots 2 and 3 of the fixture are not read. Their key sizes no longer
    // match, as field 2 is now a string.
    t.header.IndexCount = 1;
    t.defs[1] = Index("Big", true, {1, 2, 3, 4, 5, 6, 7, 8}, 4106);
    t.defs[31] = MakeDefaultTextIndex();
    EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, 12318 + 13), 0);
    EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, 12317 + 13), VELQOR_HEADERCORRUPT);
}

struct TRun {
    std::vector<std::string> log;
    bool valid = false;
};

// Works on t in place, so after a repair the caller inspects t itself. The valid flag tells
// whether anything was found, not whether t is sound now: a repair that mended all its findings
// still gives false.
TRun Repair(TSoundIndex& t, bool verifyOnly) {
    TRun run;
    run.valid = RepairIndexHeader(t.header, t.defs, t.fields, t.pageSize, verifyOnly,
                                  [&](const std::string& line) { run.log.push_back(line); });
    return run;
}

// Each case runs twice, as a verify and as a repair, on separately damaged fixtures. The two
// expected logs can differ in more than the suffix: a repair mends as it goes, so its later steps
// see the mended state, while a verify judges the damage as it was found.
TEST(IndexHeaderRepair, FindingsAreLoggedInOrderWithTheirTexts) {
    struct TCase {
        const char* name;
        std::function<void(TSoundIndex&)> damage;
        std::vector<std::string> verify;
        std::vector<std::string> repair;
        std::function<void(const TSoundIndex&)> mended;
    };
    const std::string fixed = ", error fixed";
    const std::string removed = ", error fixed and field removed from index";
    // Mended names follow two patterns: an underscore goes in front of a bad or duplicate name,
    // and a name of 64 characters is cut to 60, the longest that passes.
    const std::vector<TCase> cases = {
        {"free page pointer: the chain is dropped",
         [](TSoundIndex& t) { t.header.NextFreePage = 99; },
         {"Invalid free index page pointer"},
         {"Invalid free index page pointer" + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.header.NextFreePage, 0); }},
        {"name first character",
         [](TSoundIndex& t) { t.defs[2].IndexName = "2Km"; },
         {"Invalid index name for index 2Km"},
         {"Invalid index name for index 2Km" + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.defs[2].IndexName, "_2Km"); }},
        {"name too long",
         [](TSoundIndex& t) { t.defs[2].IndexName = std::string(64, 'k'); },
         {"Invalid index name (too long) for index " + std::string(64, 'k')},
         {"Invalid index name (too long) for index " + std::string(64, 'k') + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.defs[2].IndexName, std::string(60, 'k')); }},
        {"duplicate name",
         [](TSoundIndex& t) { t.defs[3].IndexName = "BYKM"; },
         {"Duplicate index name for index ByKm", "Duplicate index name for index BYKM"},
         // Once the first is renamed the second has no twin left.
         {"Duplicate index name for index ByKm" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.defs[2].IndexName, "_ByKm");
             EXPECT_EQ(t.defs[3].IndexName, "BYKM");
         }},
        {"named, non-unique primary",
         [](TSoundIndex& t) {
             t.defs[0].IndexName = "P";
             // The stored key size of 5 suits a unique key. For a non-unique one the verify
             // expects 5 + 4 = 9 and reports the 5; the repair has already made the index unique
             // by then, so 5 is right again.
             t.defs[0].KeyUnique = false;
         },
         // Left non-unique, its key would need the record ID appended.
         {"Invalid primary index definition", "Invalid key size of 5 for index P"},
         {"Invalid primary index definition" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.defs[0].IndexName, "");
             EXPECT_TRUE(t.defs[0].KeyUnique);
         }},
        {"primary without key fields becomes the automatic one",
         [](TSoundIndex& t) { t.defs[0] = Index("", true, {}, 0); },
         {"Invalid primary index definition", "Invalid key size of 0 for index "},
         {"Invalid primary index definition" + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.defs[0], MakeAutoPrimaryIndex()); }},
        {"unknown and gap key fields are removed",
         [](TSoundIndex& t) {
             // KeyFieldCount is still 2 and KeySize still 17, which fit the two usable fields, 1
             // and 2. That is why neither a count nor a size finding is expected here, even in the
             // verify.
             t.defs[3].KeyFields = {1, 9, 0, 2};
         },
         {"Invalid field number 9 in index ByBoth", "Invalid field number 0 in index ByBoth"},
         {"Invalid field number 9 in index ByBoth" + removed,
          "Invalid field number 0 in index ByBoth" + removed},
         [](const TSoundIndex& t) {
             // The remaining fields must close up, so that no 0 stands before a used position: {1,
             // 9, 0, 2} becomes {1, 2}.
             EXPECT_EQ(t.defs[3].KeyFields[0], 1);
             EXPECT_EQ(t.defs[3].KeyFields[1], 2);
             EXPECT_EQ(t.defs[3].KeyFields[2], 0);
             EXPECT_EQ(t.defs[3].KeySize, 17);
         }},
        {"BLOB key field beside others is removed",
         [](TSoundIndex& t) {
             t.defs[3].KeyFields = {1, 3, 2};
             // The count matches the damaged list, so it becomes a finding of its own once the
             // BLOB is left out and two fields remain. The stored key size of 17 still holds,
             // because it never included the BLOB.
             t.defs[3].KeyFieldCount = 3;
         },
         {"Invalid field type BLOB in index ByBoth", "Invalid key field count of 3 for index ByBoth"},
         {"Invalid field type BLOB in index ByBoth" + removed,
          "Invalid key field count of 3 for index ByBoth" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.defs[3].KeyFields[0], 1);
             EXPECT_EQ(t.defs[3].KeyFields[1], 2);
             EXPECT_EQ(t.defs[3].KeyFields[2], 0);
             EXPECT_EQ(t.defs[3].KeyFieldCount, 2);
             EXPECT_EQ(t.defs[3].KeySize, 17);
         }},
        {"index on a MEMO alone is removed",
         [](TSoundIndex& t) { t.defs[2].KeyFields[0] = 4; },
         {"Invalid field type MEMO in index ByKm", "Invalid key size of 0 for index ByKm",
          "Invalid key field count of 1 for index ByKm"},
         {"Invalid field type MEMO in index ByKm" + removed,
          "Invalid key size of 0 for index ByKm, error fixed and index removed",
          "Invalid key field count of 1 for index ByKm" + fixed},
         [](const TSoundIndex& t) {
             // The index is deleted only after its findings are logged, which is why a key field
             // count line follows the "index removed" line. ByBoth then moves from slot 3 to slot
             // 2.
             EXPECT_EQ(t.header.IndexCount, 2);
             EXPECT_EQ(t.defs[2].IndexName, "ByBoth");
         }},
        {"stored key size",
         [](TSoundIndex& t) { t.defs[2].KeySize = 5; },
         {"Invalid key size of 5 for index ByKm"},
         {"Invalid key size of 5 for index ByKm" + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.defs[2].KeySize, 9); }},
        {"key field count",
         [](TSoundIndex& t) { t.defs[3].KeyFieldCount = 7; },
         {"Invalid key field count of 7 for index ByBoth"},
         {"Invalid key field count of 7 for index ByBoth" + fixed},
         [](const TSoundIndex& t) { EXPECT_EQ(t.defs[3].KeyFieldCount, 2); }},
        {"page pointers: the tree is emptied",
         [](TSoundIndex& t) {
             // One pointer is past the end and the other negative, and each gets its own line. The
             // root page 3 of the next index must survive the repair.
             t.header.RootPages[1] = 50;
             t.header.DataRootPages[1] = -3;
         },
         {"Invalid root page pointer for index ByPlaca", "Invalid data root page pointer for index ByPlaca"},
         {"Invalid root page pointer for index ByPlaca" + fixed,
          "Invalid data root page pointer for index ByPlaca" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.header.RootPages[1], 0);
             EXPECT_EQ(t.header.DataRootPages[1], 0);
             EXPECT_EQ(t.header.RootPages[2], 3);
         }},
        {"text index page pointers",
         [](TSoundIndex& t) { t.header.RootPages[31] = 10; },
         {"Invalid root page pointer for index Sys Text"},
         {"Invalid root page pointer for index Sys Text" + fixed},
         [](const TSoundIndex& t) {
             // The two pointers are judged separately: the bad root page 10 becomes 0, while the
             // sound data root page 6 stays.
             EXPECT_EQ(t.header.RootPages[31], 0);
             EXPECT_EQ(t.header.DataRootPages[31], 6);
         }},
        {"text index definition",
         [](TSoundIndex& t) {
             // Two properties are wrong, yet a single line is expected, and it uses the damaged
             // name. The repair must put both properties back.
             t.defs[31].IndexName = "Words";
             t.defs[31].KeySize = 10;
         },
         {"Invalid index definition for index Words"},
         {"Invalid index definition for index Words" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.defs[31].IndexName, "Sys Text");
             EXPECT_EQ(t.defs[31].KeySize, 68);
         }},
        {"text index on an integer",
         [](TSoundIndex& t) {
             // The integer stands between the string and the MEMO. Taking it out moves the MEMO up
             // to position 1 and leaves two fields, so the count of 3 is reported as well.
             t.defs[31].KeyFields[1] = 2;
             t.defs[31].KeyFields[2] = 4;
             t.defs[31].KeyFieldCount = 3;
         },
         {"Invalid field type INTEGER in index Sys Text", "Invalid key field count of 3 for index Sys Text"},
         {"Invalid field type INTEGER in index Sys Text" + removed,
          "Invalid key field count of 3 for index Sys Text" + fixed},
         [](const TSoundIndex& t) {
             EXPECT_EQ(t.defs[31].KeyFields[1], 4);
             EXPECT_EQ(t.defs[31].KeyFieldCount, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundIndex verified;
        c.damage(verified);
        // Kept to prove that the verify changed neither the header nor the definitions.
        const TSoundIndex before = verified;
        const TRun v = Repair(verified, true);
        EXPECT_FALSE(v.valid);
        EXPECT_EQ(v.log, c.verify);
        EXPECT_EQ(verified.header, before.header);
        EXPECT_EQ(verified.defs, before.defs);

        // Damaged afresh, so the repair result does not depend on what the verify did.
        TSoundIndex repaired;
        c.damage(repaired);
        const TRun r = Repair(repaired, false);
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.log, c.repair);
        c.mended(repaired);
        // The fixture starts with 6 and no case changes it, so this shows only that a repair keeps
        // the version.
        EXPECT_EQ(repaired.header.VersionNum, 6);
        EXPECT_TRUE(repaired.header.IsDirty);
    }
}

TEST(IndexHeaderCheck, KeySizesComeFromTheFieldTypesNotTheirStoredSizes) {
    TSoundIndex t;
    // A stored field size of 0 must not shrink the key: an integer still gives 5, and with the
    // record ID 9.
    t.fields[1].DataSize = 0; // "Km", an integer
    EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, t.pageSize), 0);
    // Now the index's own key size is wrong. The repair must arrive at 9 although the field's
    // stored size is still 0.
    t.defs[2].KeySize = 5;
    EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, t.pageSize), VELQOR_HEADERCORRUPT);
    EXPECT_EQ(Repair(t, false).log,
              std::vector<std::string>{"Invalid key size of 5 for index ByKm, error fixed"});
    EXPECT_EQ(t.defs[2].KeySize, 9);
}

// One repair must be enough. The cases are those where mending one finding could easily produce
// another, such as a new name that is already taken or a removal that shifts the later slots.
TEST(IndexHeaderRepair, RepairSettles) {
    struct TCase {
        const char* name;
        std::function<void(TSoundIndex&)> damage;
    };
    const std::vector<TCase> cases = {
        {"blank names",
         [](TSoundIndex& t) {
             // Mending each empty name in the same way would make three equal names, so the repair
             // has to keep them apart.
             for (int s = 1; s <= 3; ++s)
                 t.defs[s].IndexName = "";
         }},
        {"blank names beside the name they would get",
         [](TSoundIndex& t) {
             // The underscore that a blank name would get is already taken by slot 1, and two
             // slots compete for a new name.
             t.defs[1].IndexName = "_";
             t.defs[2].IndexName = "";
             t.defs[3].IndexName = " ";
         }},
        {"name after a leading blank", [](TSoundIndex& t) { t.defs[2].IndexName = " ByKm"; }},
        {"duplicates of the longest name renamed onto an earlier one",
         [](TSoundIndex& t) {
             // Slots 2 and 3 are twins except for case. An underscore before the 60 letters, cut
             // back to 60 characters, gives "_" and 59 letters, which is exactly the name in slot
             // 1. The repair must therefore look further for a free name.
             t.defs[1].IndexName = "_" + std::string(59, 'A');
             t.defs[2].IndexName = std::string(60, 'A');
             t.defs[3].IndexName = std::string(60, 'a');
         }},
        {"BLOB key fields in every ordinary index",
         [](TSoundIndex& t) {
             // Slots 0 and 1 lose the key field they are built on, while slot 3 still has field 2.
             // Slot 0 cannot be removed like a secondary index, so it has to become the automatic
             // one.
             t.defs[0].KeyFields[0] = 3;
             t.defs[1].KeyFields[0] = 4;
             t.defs[3].KeyFields = {3, 2};
         }},
        {"every page pointer",
         [](TSoundIndex& t) {
             t.header.NextFreePage = 10;
             // Covers the slots in use, the text index included, with pointers on both sides of
             // the valid range of 0 to 9.
             for (int s : {0, 1, 2, 3, 31}) {
                 t.header.RootPages[s] = -1;
                 t.header.DataRootPages[s] = 11;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSoundIndex t;
        c.damage(t);
        EXPECT_FALSE(Repair(t, false).valid);
        EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, t.pageSize), 0);
        // The verify must agree with the check: had the repair left something behind, its log
        // would say what.
        const TRun again = Repair(t, true);
        EXPECT_TRUE(again.valid);
        EXPECT_EQ(again.log, std::vector<std::string>{});
    }
}

TEST(IndexHeaderRepair, SoundIndexFindsNothing) {
    TSoundIndex t;
    EXPECT_EQ(CheckIndexHeader(t.header, t.defs, t.fields, t.pageSize), 0);
    // Runs as a repair on purpose: even when changes are allowed, a sound header must give true
    // and no log lines.
    const TRun r = Repair(t, false);
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(r.log.empty());
}

TEST(IndexHeaderRepair, IndexWithAnImpossibleKeyIsRemovedAndTheLaterOnesMoveDown) {
    TSoundIndex t;
    t.defs[2].KeyFields = {9}; // the only key field is no field of the table
    TRun r = Repair(t, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{
                         "Invalid field number 9 in index ByKm, error fixed and field removed from index",
                         "Invalid key size of 0 for index ByKm, error fixed and index removed",
                         "Invalid key field count of 1 for index ByKm, error fixed"}));
    EXPECT_EQ(t.header.IndexCount, 2);
    EXPECT_EQ(t.defs[2].IndexName, "ByBoth");
    EXPECT_EQ(t.header.RootPages[2], 4); // ByBoth's root came along
    EXPECT_EQ(t.header.RootPages[3], 0);
    // The slot vacated at the end must be cleared along with its root page, or the moved index
    // would exist twice.
    EXPECT_EQ(t.defs[3], TIndexDefinition{});

    // In a verify nothing is removed.
    TSoundIndex v;
    v.defs[2].KeyFields = {9};
    TRun vr = Repair(v, true);
    // Only the number of lines is compared, since in a verify the lines carry no text about a fix.
    EXPECT_EQ(vr.log.size(), 3u);
    EXPECT_EQ(v.header.IndexCount, 3);
}

TEST(IndexDeletion, SecondarySlotsMoveDownAndPrimaryBecomesAutomatic) {
    TIndexHeader h;
    TIndexDefinitions defs;
    h.IndexCount = 5;
    for (int s = 1; s <= 5; ++s) {
        defs[s] = Index("I" + std::to_string(s), true, {1}, 12);
        // Root pages of ten times the slot number show which index a tree belongs to. After slot 3
        // is deleted, 40 must stand in slot 3 and 50 in slot 4, and slot 5 must be empty.
        h.RootPages[s] = 10 * s;
    }
    DeleteIndexSlot(h, defs, 3, true);
    EXPECT_EQ(h.IndexCount, 4);
    EXPECT_EQ(defs[3].IndexName, "I4");
    EXPECT_EQ(defs[4].IndexName, "I5");
    EXPECT_EQ(h.RootPages[3], 40);
    EXPECT_EQ(h.RootPages[4], 50);
    EXPECT_EQ(h.RootPages[5], 0);
    EXPECT_TRUE(h.IsDirty);

    // Without adjusting, only the tree goes.
    DeleteIndexSlot(h, defs, 2, false);
    EXPECT_EQ(defs[2].IndexName, "I2");
    EXPECT_EQ(h.RootPages[2], 0);

    // A user-defined primary index. Even with adjusting on, slot 0 is not closed up: the secondary
    // slots stay where they are and the count remains 4.
    defs[0] = Index("", true, {2}, 5);
    h.RootPages[0] = 7;
    DeleteIndexSlot(h, defs, 0, true);
    EXPECT_EQ(defs[0], MakeAutoPrimaryIndex());
    EXPECT_EQ(h.RootPages[0], 0);
    EXPECT_EQ(h.IndexCount, 4);

    // The automatic primary index keeps its tree.
    h.RootPages[0] = 8;
    // Slot 0 is already automatic from the step before, so this call must leave root page 8 alone.
    DeleteIndexSlot(h, defs, 0, false);
    EXPECT_EQ(h.RootPages[0], 8);
}

} // namespace
} // namespace velqor
