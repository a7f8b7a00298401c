// Table maintenance of a remote cursor against a local cursor over a twin
// table: alter, repair, upgrade, optimize, copy, delimited text and index
// changes leave the same table at both ends, and the server's reports reach
// the remote cursor's hooks only when asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/test_blob_table.h"
#include "engine/server/test_remote_twins.h"
#include "engine/server/test_remote_world.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/char_set.h"

namespace velqor {
namespace {

// The rows are built so that plate and mileage run in opposite orders: row 1 is ABC1 with 500 km
// and row 6 is ABC6 with 0 km. An order taken from the PorKm index is therefore the reverse of the
// order by plate.
constexpr int kRows = 6;

// The note goes into the record's third field with PutValue before the append. The record buffer
// is local, so the BLOB attached to it is released with FreeBlob before the function returns and
// the buffer goes.
void AppendVehicle(TDataCursor& C, const std::string& Plate, int32_t Km, const std::string& Note) {
    std::vector<uint8_t> record = testing::VehicleRecord(C, Plate, Km);
    testing::PutValue(C, record.data(), 3, testing::TBytes(Note.begin(), Note.end()));
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeBlob(3, record.data(), false, false);
}

// What a table holds, as both ends must agree on it.
struct TTableImage {
    // One string for each field, made of name, data type and size joined by colons, so a changed
    // type or length makes two images differ even when the rows hold the same bytes.
    std::vector<std::string> Fields;
    uint8_t IndexCount = 0;
    std::vector<TIndexDefinition> Indexes;
    std::string Description;
    // Per record in the primary index's order, each field's bytes (a BLOB's
    // value) after its blank flag.
    std::vector<std::vector<testing::TBytes>> Rows;
    // The defaulted comparison takes in the order of fields, index slots and rows, so two tables
    // with the same rows in a different primary order are not equal.
    bool operator==(const TTableImage&) const = default;
};

// Reads through a fresh cursor of its own, so the result is what the database holds now and not
// what a test's cursor remembers. The structure comes from one definition copy, the rows from a
// single pass.
TTableImage ImageOf(TDataDirectory& Database, const std::string& Table) {
    auto cursor = testing::NewCursor(Database, Table);
    cursor->OpenCursor();
    TTableImage image;
    const TCursorCreateParams made = cursor->TableDefinitionCopy();
    for (const TFieldDefinition& field : made.Table.FieldDefinitions)
        image.Fields.push_back(field.FieldName + ":" + std::to_string(field.DataType) + ":" +
                               std::to_string(field.DataSize));
    image.IndexCount = made.Table.NumberOfIndexes;
    image.Indexes = made.Table.IndexDefinitions;
    image.Description = made.Table.Description;
    std::vector<uint8_t> record(cursor->RecordSize());
    // GetNextRecord returns 0 for as long as it delivers a record. Starting before the first one
    // lets the loop take row 1 as well, and an empty table leaves Rows empty.
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
        std::vector<testing::TBytes> row;
        for (uint16_t pos = 1; pos <= cursor->FieldCount(); ++pos) {
            const TFieldDefinition& field = cursor->Layout().GetFieldDefinitionByPos(pos);
            bool blank = false;
            cursor->Layout().GetField(pos, record.data(), nullptr, blank);
            // The flag byte comes first to keep a blank apart from a zero: a blank field is the
            // single byte 1, while an integer 0 is a byte 0 followed by its zeroed value bytes.
            testing::TBytes value{uint8_t(blank)};
            if (!blank && field.DataType == dtBlob) {
                const testing::TBytes bytes = testing::ReadValue(*cursor, record.data(), pos);
                value.insert(value.end(), bytes.begin(), bytes.end());
            } else if (!blank) {
                // DataSize can be 0, as in the definition of the integer field Litros below, so
                // eight more bytes give fixed-size values room. The buffer starts zeroed, and
                // bytes GetField leaves alone compare equal at both ends.
                testing::TBytes bytes(size_t(field.DataSize) + 8);
                cursor->Layout().GetField(pos, record.data(), bytes.data(), blank);
                value.insert(value.end(), bytes.begin(), bytes.end());
            }
            row.push_back(std::move(value));
        }
        image.Rows.push_back(std::move(row));
    }
    // The BLOBs read during the pass are released together here, after their bytes have been
    // copied into the rows.
    cursor->FreeAllBlobs(true);
    return image;
}

// Whether a verify finds nothing wrong with the table.
bool VerifiesClean(TDataDirectory& Database, const std::string& Table) {
    // The first argument asks for a verify without changes, and the result is true when nothing
    // was found. The cursor is flagged exclusive, so the tests close or clear their own cursors on
    // the table before they come here.
    return testing::NewCursor(Database, Table, true)->RepairTable(true, false, false, false, false, false);
}

// What a cursor's hooks were told.
struct THeard {
    std::vector<uint16_t> Percents;
    std::vector<std::string> Steps;
    std::vector<std::string> Log;
    std::vector<std::string> Losses;
    // The answer Lost hands back when asked whether to go on after a loss. The other hooks return
    // true whatever this holds.
    bool Continue = true;
    // The hooks are static because the cursor takes a plain function and a data pointer. Data is
    // the THeard that Listen registered, and the cast depends on that.
    static bool Progress(void* Data, uint16_t Percent) {
        static_cast<THeard*>(Data)->Percents.push_back(Percent);
        return true;
    }
    static bool Stepped(void* Data, const std::string& Step, uint16_t Percent) {
        static_cast<THeard*>(Data)->Steps.push_back(Step + " " + std::to_string(Percent));
        return true;
    }
    static bool Logged(void* Data, const std::string& Line) {
        static_cast<THeard*>(Data)->Log.push_back(Line);
        return true;
    }
    // Records the cause and context first and then answers, so a refused loss is counted too. The
    // last reference parameter is left as the caller set it.
    static bool Lost(void* Data, uint8_t Cause, const std::string& Context, bool& Continue, bool&) {
        auto& heard = *static_cast<THeard*>(Data);
        heard.Losses.push_back(std::to_string(Cause) + " " + Context);
        Continue = heard.Continue;
        return true;
    }
    // Registers all four hooks whether or not an operation will ask for reports, so an empty list
    // afterwards means that nothing was sent. The object has to outlive the operations run on the
    // cursor, which calls back through its address.
    void Listen(TDataCursor& C) {
        C.SetProgressCallback(this, &Progress);
        C.SetSteppedProgressCallback(this, &Stepped);
        C.SetLogCallback(this, &Logged);
        C.SetDataLostCallback(this, &Lost);
    }
};

// Binary mode keeps line endings as they are on disk, which byte comparisons need. A file that
// cannot be opened gives an empty string and no error, so a caller comparing two files must also
// check that one is not empty.
std::string FileText(const std::filesystem::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RemoteTableMaintenance : public testing::RemoteTwins {
  protected:
    void SetUp() override {
        // The same definition and filler serve for the twins. With i = 1 the filler writes ABC1,
        // 500 km and a note of 200 bytes; with i = 6 it writes ABC6, 0 km and 1200 bytes. No note
        // is empty, so dropping the note field loses data in each row.
        SetUpTwins("Veiculos", testing::IndexedVehicles(true), [](TDataCursor& C) {
            for (int i = 1; i <= kRows; ++i)
                AppendVehicle(C, "ABC" + std::to_string(i), (kRows - i) * 100,
                              std::string(size_t(i * 200), 'n'));
        });
    }

    TDataDirectory& RemoteDatabase() {
        // Opened at the first call and kept in slot 0, so the calls within a test share one remote
        // database and its session.
        if (remoteDatabases[0] == nullptr)
            remoteDatabases[0] = RemoteSession().OpenDataDirectory("Frota", "", false, false, true);
        return *remoteDatabases[0];
    }
    // A closed cursor on the table, flagged exclusive.
    TDataCursor& Closed(TDataDirectory& Database, const std::string& Table = "Veiculos") {
        // The cursor is kept in cursors, which makes the returned reference good until the test
        // clears that list. Clearing it is also how the tests let go of the table between steps.
        cursors.push_back(testing::NewCursor(Database, Table, true));
        return *cursors.back();
    }
    TDataCursor& Opened(TDataDirectory& Database, const std::string& Table = "Veiculos") {
        TDataCursor& cursor = Closed(Database, Table);
        cursor.OpenCursor();
        return cursor;
    }
    // Takes the local image as the expected one. The check for rows keeps two empty tables from
    // passing as twins, and the verifies catch damage that a plain read would not show. No
    // exclusive cursor may still be open on the table.
    void ExpectTwins(const std::string& Table = "Veiculos") {
        SCOPED_TRACE(Table);
        const TTableImage mine = ImageOf(*localDatabase, Table);
        EXPECT_FALSE(mine.Rows.empty());
        EXPECT_EQ(ImageOf(RemoteDatabase(), Table), mine);
        EXPECT_TRUE(VerifiesClean(*localDatabase, Table));
        EXPECT_TRUE(VerifiesClean(RemoteDatabase(), Table));
    }
    TCursorCreateParams DefinitionOf(TDataDirectory& Database) {
        TDataCursor& cursor = Opened(Database);
        TCursorCreateParams made = cursor.TableDefinitionCopy();
        // Closed again before returning, because the caller goes on to alter the same table
        // through another cursor.
        cursor.CloseCursor();
        return made;
    }
    std::filesystem::path LocalFolder() { return folder / "local"; }
    std::filesystem::path ServerFolder() { return folder / "dados"; }
};

// --- Each operation at both ends ---

TEST_F(RemoteTableMaintenance, EachOperationLeavesTheSameTableAtBothEnds) {
    // Each step runs on the local twin (Remote false) and through the
    // remote session; text files are named inside each database's folder.
    struct TStep {
        const char* What;
        std::function<void(TDataDirectory&, bool Remote)> Run;
        // The table compared after the step. The copy and import steps name Copia, since that is
        // the one they change.
        const char* Table = "Veiculos";
    };
    // The remote cursor sends a bare name, which the server places in its own database folder; the
    // local cursor needs the full path.
    const auto fileIn = [this](bool Remote, const std::string& Name) {
        return Remote ? Name : (LocalFolder() / Name).string();
    };
    // The steps share one pair of tables and build on each other: Litros from the first is indexed
    // later, Copia must exist before the import, and PorKm is used by the optimize before it is
    // deleted. Reordering them breaks the later ones.
    const std::vector<TStep> steps = {
        {"alter: a new field, a description and an index less",
         [this](TDataDirectory& D, bool) {
             // The definition can be copied only while a cursor is open, and the alter runs on a
             // closed one, so a reader is opened, copied from and closed first.
             TDataCursor& reader = Opened(D);
             TAlterTableParams params;
             params.Table = reader.TableDefinitionCopy();
             reader.CloseCursor();
             // Appended after plate, mileage and note, the field takes position 4, which is the
             // number the PorLitros index uses further down.
             params.Table.Table.FieldDefinitions.push_back(testing::Field(99, "Litros", dtInteger, 0));
             params.Table.Table.Description = "Frota alterada";
             // The count and the slots have to agree. Slot 0 is the primary index, which the count
             // leaves out, so a count of 2 keeps slots 1 and 2, and slot 3 is cleared.
             params.Table.Table.NumberOfIndexes = 2;
             params.Table.Table.IndexDefinitions[3] = TIndexDefinition{};
             Closed(D).AlterTable(params);
         }},
        {"repair with an index rebuild",
         [this](TDataDirectory& D, bool) {
             EXPECT_TRUE(Closed(D).RepairTable(false, true, true, true, true, false));
         }},
        {"upgrade of a current table",
         [this](TDataDirectory& D, bool) { Closed(D).UpgradeTable(true, true); }},
        {"optimize in the order of the mileage",
         [this](TDataDirectory& D, bool Remote) {
             // The two ends return different values for the same work: the local call gives the
             // number of rows, 6, and the remote one gives 0. That the server really rewrote its
             // table is left to the comparison after the step.
             EXPECT_EQ(Closed(D).OptimizeTable("PorKm", true, true), Remote ? 0 : kRows);
         }},
        {"copy with indexes and data",
         [this](TDataDirectory& D, bool) { Opened(D).CopyTable("", "Copia", true, true, true); }, "Copia"},
        {"export, then import the lines into the copy",
         [this, fileIn](TDataDirectory& D, bool Remote) {
             TDataCursor& cursor = Opened(D);
             // The definitions are copied into locals because the export takes pointers to them;
             // they must live until the call returns. The count of 2 passed beside the vector has
             // to match its size.
             const TFieldDefinition plate = cursor.Layout().GetFieldDefinitionByPos(1);
             const TFieldDefinition km = cursor.Layout().GetFieldDefinitionByPos(2);
             const std::vector<const TFieldDefinition*> fields{&plate, &km};
             cursor.ExportTable(fileIn(Remote, "veiculos.txt"), ';', 2, fields, "DD/MM/YYYY", "hh:mm", ',',
                                true, false);
             TDataCursor& copy = Opened(D, "Copia");
             // No columns are listed, which works only because the flag before the last one is
             // true at both export and import: the first line then names the columns. With false,
             // the same kind of call is one of the failure cases of the next test.
             copy.ImportTable(fileIn(Remote, "veiculos.txt"), ';', 0, {}, "DD/MM/YYYY", "hh:mm", ',', true,
                              false);
             // Six rows came with the copy and six more from the text, so the count is 12.
             EXPECT_EQ(copy.RecordCount(), 2 * kRows) << "the cursor takes the server's counts";
         },
         "Copia"},
        {"a primary index and a secondary one added",
         [this](TDataDirectory& D, bool) {
             TDataCursor& cursor = Opened(D);
             // The key puts mileage before plate, so the rows change order and the image shows
             // whether both ends rebuilt the table by the new key.
             TIndexDefinition primary = testing::Index("", true, {2, 1}, 0);
             cursor.AddPrimaryIndex(primary, false);
             TIndexDefinition secondary = testing::Index("PorLitros", false, {4}, 0);
             cursor.AddSecondaryIndex(secondary, false);
             // The primary index is not counted: the table had 2 secondary indexes after the
             // alter, and PorLitros makes 3.
             EXPECT_EQ(cursor.IndexCount(), 3);
             // Switching to the new index and still counting 6 rows shows that it holds the rows
             // whose Litros was never filled in.
             cursor.SetIndexName("PorLitros");
             EXPECT_EQ(cursor.RecordCount(), kRows);
         }},
        {"an index deleted by name",
         [this](TDataDirectory& D, bool) {
             TDataCursor& cursor = Opened(D);
             // The case and the surrounding spaces differ from PorKm on purpose: the name must
             // match all the same. The count goes from 3 to 2, and the cursor stands on the
             // primary index, position 0.
             cursor.DeleteIndex(" porkm ");
             EXPECT_EQ(cursor.IndexCount(), 2);
             EXPECT_EQ(cursor.IndexPos(), 0);
         }},
        {"every index deleted",
         [this](TDataDirectory& D, bool) {
             TDataCursor& cursor = Opened(D);
             cursor.DeleteAllIndexes();
             EXPECT_EQ(cursor.IndexCount(), 0);
             // With its own primary index gone the table falls back on an automatic one, and the 6
             // rows stay.
             EXPECT_TRUE(cursor.AutoPrimaryIndex());
             EXPECT_EQ(cursor.RecordCount(), kRows);
         }},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        step.Run(*localDatabase, false);
        // EngineErrorOf gives the code of the engine error raised by the call, or 0 for none. The
        // cursors are cleared next, because the comparison opens exclusive ones on the same table.
        ASSERT_EQ(testing::EngineErrorOf([&] { step.Run(RemoteDatabase(), true); }), 0);
        cursors.clear();
        ExpectTwins(step.Table);
        // Stops at the first step that fails, since later steps start from the table it should
        // have left and would only add misleading failures.
        if (::testing::Test::HasFailure()) return;
    }
    const std::string exported = FileText(LocalFolder() / "veiculos.txt");
    // FileText returns an empty string for a missing file, so without this check two absent
    // exports would compare equal.
    EXPECT_NE(exported, "");
    EXPECT_EQ(FileText(ServerFolder() / "veiculos.txt"), exported);
}

// No error codes are written down: the local run sets the expected one for each case, and the
// remote run must raise the same. A change to a local error is followed without touching this
// test.
TEST_F(RemoteTableMaintenance, FailuresAreTheLocalOnes) {
    struct TCase {
        const char* What;
        std::function<void(TDataDirectory&, bool Remote)> Run;
    };
    const std::vector<TCase> cases = {
        {"optimize by an unknown index",
         [this](TDataDirectory& D, bool) { Closed(D).OptimizeTable("Nenhum", false, false); }},
        {"an unknown index deleted", [this](TDataDirectory& D, bool) { Opened(D).DeleteIndex("Nenhum"); }},
        {"a second index of a name",
         [this](TDataDirectory& D, bool) {
             TIndexDefinition index = testing::Index("PorKm", false, {2}, 0);
             Opened(D).AddSecondaryIndex(index, false);
         }},
        {"an export without fields",
         [this](TDataDirectory& D, bool Remote) {
             Opened(D).ExportTable(Remote ? "x.txt" : (LocalFolder() / "x.txt").string(), ';', 0, {},
                                   "DD/MM/YYYY", "hh:mm", ',', false, false);
         }},
        {"an import without columns",
         [this](TDataDirectory& D, bool Remote) {
             // Both files are written in either run, so the import finds its text and the failure
             // can come only from the missing columns. Each temporary stream closes at the end of
             // its statement, which puts the line on disk before the import reads it.
             std::ofstream(LocalFolder() / "linhas.txt") << "ABC9;900\n";
             std::ofstream(ServerFolder() / "linhas.txt") << "ABC9;900\n";
             Opened(D).ImportTable(Remote ? "linhas.txt" : (LocalFolder() / "linhas.txt").string(), ';', 0,
                                   {}, "DD/MM/YYYY", "hh:mm", ',', false, false);
         }},
        {"an import of a file that is not there",
         [this](TDataDirectory& D, bool Remote) {
             Opened(D).ImportTable(Remote ? "nada.txt" : (LocalFolder() / "nada.txt").string(), ';', 0, {},
                                   "DD/MM/YYYY", "hh:mm", ',', true, false);
         }},
        {"a copy onto itself",
         [this](TDataDirectory& D, bool) { Opened(D).CopyTable("", "Veiculos", true, false, true); }},
        {"an upgrade of an open table",
         [this](TDataDirectory& D, bool) { Opened(D).UpgradeTable(false, false); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const uint16_t mine = testing::EngineErrorOf([&] { c.Run(*localDatabase, false); });
        // A failed call leaves its cursor open and exclusive in the list, so it is dropped before
        // the next run touches the table.
        cursors.clear();
        // Without this, a case that succeeds at both ends would pass as 0 equal to 0.
        EXPECT_NE(mine, 0);
        EXPECT_EQ(testing::EngineErrorOf([&] { c.Run(RemoteDatabase(), true); }), mine);
        cursors.clear();
    }
    ExpectTwins();
}

// --- Reports ---

TEST_F(RemoteTableMaintenance, TheServersReportsReachTheCursorsHooksOnlyWhenAsked) {
    struct TCase {
        const char* What;
        bool Asked;
        // Asked goes straight into the operation's own report flags. The hooks are registered in
        // each case, so that flag alone decides what should arrive.
        std::function<void(TDataCursor&, bool Asked)> Run;
        std::function<bool(const THeard&)> Heard;
    };
    const std::vector<TCase> cases = {
        {"optimize, progress", true, [](TDataCursor& C, bool A) { C.OptimizeTable("", false, A); },
         [](const THeard& H) { return !H.Percents.empty() && H.Percents.back() == 100; }},
        {"optimize, no progress", false, [](TDataCursor& C, bool A) { C.OptimizeTable("", false, A); },
         [](const THeard& H) { return H.Percents.empty(); }},
        {"repair, steps and log", true,
         [](TDataCursor& C, bool A) { C.RepairTable(false, false, A, A, true, false); },
         [](const THeard& H) { return !H.Steps.empty() && !H.Log.empty(); }},
        {"repair, neither", false,
         [](TDataCursor& C, bool A) { C.RepairTable(false, false, A, A, true, false); },
         [](const THeard& H) { return H.Steps.empty() && H.Log.empty(); }},
        {"upgrade, log", true, [](TDataCursor& C, bool A) { C.UpgradeTable(A, A); },
         [](const THeard& H) { return !H.Log.empty(); }},
        {"alter without progress or losses asked", false,
         [](TDataCursor& C, bool) {
             C.OpenCursor();
             // The parameters keep their defaults for progress and data loss, so this alter asks
             // for neither although it drops a field that holds data.
             TAlterTableParams params;
             params.Table = C.TableDefinitionCopy();
             C.CloseCursor();
             // The note goes with its values, and nobody is asked about it.
             params.Table.Table.FieldDefinitions.pop_back();
             C.AlterTable(params);
         },
         [](const THeard& H) { return H.Percents.empty() && H.Losses.empty(); }},
    };
    // The cases work on one server table in turn. The alter stands last because it takes the note
    // field away from the table the others use.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        THeard heard;
        TDataCursor& cursor = Closed(RemoteDatabase());
        heard.Listen(cursor);
        ASSERT_EQ(testing::EngineErrorOf([&] { c.Run(cursor, c.Asked); }), 0);
        EXPECT_TRUE(c.Heard(heard)) << heard.Percents.size() << " " << heard.Steps.size() << " "
                                    << heard.Log.size() << " " << heard.Losses.size();
    }
}

TEST_F(RemoteTableMaintenance, AnAlterThatLosesDataAsksTheCursorAndItsNoLeavesTheTable) {
    // Taken before the exclusive cursor opens the table, and compared after it has closed.
    const TTableImage before = ImageOf(RemoteDatabase(), "Veiculos");
    TDataCursor& cursor = Closed(RemoteDatabase());
    THeard heard;
    heard.Listen(cursor);
    // The hook will answer no to the first loss it is told of. Dropping the note field below makes
    // such a loss certain, since each row has a note of at least 200 bytes.
    heard.Continue = false;
    cursor.OpenCursor();
    TAlterTableParams params;
    params.Table = cursor.TableDefinitionCopy();
    cursor.CloseCursor();
    params.Table.Table.FieldDefinitions.pop_back();
    params.SendProgress = true;
    params.SendDataLost = true;
    // The code is ignored: the test rests on the hook having been asked and on the table being
    // unchanged, not on how a refused alter is reported.
    testing::EngineErrorOf([&] { cursor.AlterTable(params); });
    ASSERT_FALSE(heard.Losses.empty());
    EXPECT_EQ(ImageOf(RemoteDatabase(), "Veiculos"), before);
    EXPECT_TRUE(VerifiesClean(RemoteDatabase(), "Veiculos"));
}

TEST_F(RemoteTableMaintenance, AVerifyFindsWhatTheLocalOneFindsAndARepairMendsIt) {
    // The data file's count of slots, far past its end, in both twins.
    constexpr std::streamoff kNextEndingOffset = 29;
    for (const std::filesystem::path& file :
         {LocalFolder() / "Veiculos.dat", ServerFolder() / "Veiculos.dat"}) {
        // Opening for both reading and writing changes the bytes in place; writing alone would
        // empty the file. This mode does not create a missing file, so the check below also shows
        // that the path is right.
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(out.is_open());
        const char huge[4] = {6, 0, 0, 2};
        out.seekp(kNextEndingOffset);
        out.write(huge, sizeof huge);
    }
    // The findings between the first and the last line, which carry times.
    const auto findings = [](const THeard& Heard) {
        // With fewer than two lines there is no first and last to strip, and the trimmed range
        // would be invalid, so the log is returned whole. Of five lines, the middle three remain.
        return Heard.Log.size() < 2 ? Heard.Log
                                    : std::vector<std::string>(Heard.Log.begin() + 1, Heard.Log.end() - 1);
    };
    // The verify must come first: it leaves the damage in place for the repair to find. Both
    // return false because both find something, and the final comparison shows that the repaired
    // tables verify.
    for (const bool verifyOnly : {true, false}) {
        SCOPED_TRACE(verifyOnly ? "verify" : "repair");
        THeard mine, theirs;
        TDataCursor& local = Closed(*localDatabase);
        TDataCursor& remote = Closed(RemoteDatabase());
        mine.Listen(local);
        theirs.Listen(remote);
        EXPECT_FALSE(local.RepairTable(verifyOnly, false, true, true, false, false));
        EXPECT_FALSE(remote.RepairTable(verifyOnly, false, true, true, false, false));
        ASSERT_FALSE(findings(mine).empty());
        EXPECT_EQ(findings(theirs), findings(mine));
        EXPECT_FALSE(theirs.Steps.empty());
    }
    cursors.clear();
    ExpectTwins();
}

// --- Index builds that meet duplicates ---

TEST_F(RemoteTableMaintenance, AUniqueIndexOverDuplicatesFailsUnlessTheCursorAgreesToDrops) {
    // Four plates, two of them twice.
    constexpr int32_t kWith = 6;
    // The second A and the second B go, which leaves 4 of the 6 rows.
    constexpr int32_t kWithout = 4;
    struct TCase {
        const char* What;
        bool Hook;
        bool Continue;
        bool Suppress;
        uint16_t Code;
        int32_t Left;
        // How many times the hook is called. A yes leads to a question for each duplicate, 2 here;
        // a no ends the build at the first question, so 1.
        size_t Asked;
    };
    // A refusal by the cursor is not an error: the code is 0, no index is built and all 6 rows
    // stay. Only the case without a hook and without suppression raises the key violation.
    const TCase cases[] = {
        {"nobody asked: the key violation", false, false, false, VELQOR_KEYVIOL, kWith, 0},
        {"asked, and the cursor says no", true, false, false, 0, kWith, 1},
        {"asked, and the cursor drops them", true, true, false, 0, kWithout, 2},
        {"suppressed: dropped unasked", true, true, true, 0, kWithout, 0},
    };
    int n = 0;
    for (bool primary : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (primary ? " (primary)" : " (secondary)"));
            // The counter runs over both loops, so the eight combinations use tables Dup0 to Dup7
            // and none starts from another's leftovers.
            const std::string table = "Dup" + std::to_string(n++);
            TCursorCreateParams params = testing::IndexedVehicles(true);
            // Keeps the cursor open after the creation, since the rows are appended through it
            // straight away.
            params.LeaveOpen = true;
            TDataCursor& cursor = Closed(RemoteDatabase(), table);
            cursor.CreateTable(params);
            // The mileage is read from the count before each append, 0, 100 and so on up to 500,
            // so the repeated plates differ in mileage and clash only on the plate.
            for (const char* plate : {"A", "B", "C", "D", "A", "B"})
                AppendVehicle(cursor, plate, 100 * cursor.TotalRecordCount(), "n");
            THeard heard;
            heard.Continue = c.Continue;
            if (c.Hook) cursor.SetDataLostCallback(&heard, &THeard::Lost);
            TIndexDefinition index = testing::Index(primary ? "" : "PorPlacaUnica", true, {1}, 0);
            const uint8_t indexes = cursor.IndexCount();
            const uint16_t code = testing::EngineErrorOf([&] {
                if (primary)
                    cursor.AddPrimaryIndex(index, c.Suppress);
                else
                    cursor.AddSecondaryIndex(index, c.Suppress);
            });
            EXPECT_EQ(code, c.Code);
            EXPECT_EQ(heard.Losses.size(), c.Asked);
            // Code 0 alone does not mean that the index exists, because a refused build also ends
            // with 0; the cursor's answer has to be yes as well.
            const bool built = code == 0 && c.Continue;
            EXPECT_EQ(cursor.IndexCount(), indexes + (built && !primary ? 1 : 0));
            // A primary index that was built replaces the automatic one. In the other cases,
            // failed builds and secondary indexes among them, the automatic one stays.
            EXPECT_EQ(cursor.AutoPrimaryIndex(), !(built && primary));
            EXPECT_EQ(cursor.TotalRecordCount(), c.Left);
            // The counts above are the cursor's own view. It is closed so that a new cursor can
            // read the table from the server and confirm them.
            cursor.CloseCursor();
            EXPECT_EQ(ImageOf(RemoteDatabase(), table).Rows.size(), size_t(c.Left)) << "the server's table";
            EXPECT_TRUE(VerifiesClean(RemoteDatabase(), table));
        }
}

TEST_F(RemoteTableMaintenance, ASuppressedBuildDropsTheDuplicatesAsLocally) {
    for (TDataDirectory* database : {localDatabase, &RemoteDatabase()}) {
        TDataCursor& cursor = Opened(*database);
        // This ABC1 has 5000 km and a one-byte note, the first has 500 km and 200 bytes. The later
        // comparison therefore fails if the two ends drop different ones of the pair.
        AppendVehicle(cursor, "ABC1", 5000, "x");
        TIndexDefinition index = testing::Index("PorPlacaUnica", true, {1}, 0);
        cursor.AddSecondaryIndex(index, true);
        cursors.clear();
    }
    ExpectTwins();
}

// --- Creating with text-index parameters ---

TEST_F(RemoteTableMaintenance, ANewTablesStopWordsAreTheDefaultOnesOrExactlyThoseGiven) {
    struct TCase {
        const char* What;
        // No value and an empty list mean different things: the first asks for the engine's own
        // words, the second for none. Both must keep that meaning on the way to the server.
        std::optional<std::vector<std::string>> StopWords;
    };
    const TCase cases[] = {
        {"no list: the engine's", std::nullopt},
        {"an empty list: none", std::vector<std::string>{}},
        {"a list of its own", std::vector<std::string>{"DE", "DA"}},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string name = "Texto" + std::to_string(n++);
        // Holds what the local table came out with. It is filled in the first pass of the loop
        // below and compared in the second, so the local database has to stay first there.
        struct {
            std::vector<std::string> StopWords;
            std::string SpaceChars;
            std::string IncludeChars;
        } twin;
        for (TDataDirectory* database : {localDatabase, &RemoteDatabase()}) {
            TCursorCreateParams params = testing::VehicleTable();
            params.TextIndexStopWords = c.StopWords;
            params.LeaveOpen = true;
            TDataCursor& cursor = Closed(*database, name);
            cursor.CreateTable(params);
            const TCursorCreateParams made = cursor.TableDefinitionCopy();
            if (database == localDatabase) {
                // A missing list becomes one made of a question mark, so it cannot be mistaken for
                // an empty list, which is a valid result here.
                twin.StopWords = made.TextIndexStopWords.value_or(std::vector<std::string>{"?"});
                twin.SpaceChars = CharSetToText(made.TextIndexSpaceChars);
                twin.IncludeChars = CharSetToText(made.TextIndexIncludeChars);
                continue;
            }
            EXPECT_EQ(made.TextIndexStopWords.value_or(std::vector<std::string>{"?"}), twin.StopWords);
            EXPECT_EQ(CharSetToText(made.TextIndexSpaceChars), twin.SpaceChars);
            EXPECT_EQ(CharSetToText(made.TextIndexIncludeChars), twin.IncludeChars);
            if (c.StopWords) {
                std::vector<std::string> given = *c.StopWords;
                // The words come back in sorted order, so DE, DA is expected as DA, DE.
                std::sort(given.begin(), given.end());
                EXPECT_EQ(twin.StopWords, given);
            } else {
                EXPECT_FALSE(twin.StopWords.empty()) << "the engine's default stop words";
            }
        }
        cursors.clear();
    }
}

// --- Names and databases ---

TEST_F(RemoteTableMaintenance, NamesThatLeaveTheDatabaseAreRefusedAndNothingIsWrittenThere) {
    const std::filesystem::path outside = folder / "fora";
    std::filesystem::create_directories(outside);
    const TTableImage before = ImageOf(RemoteDatabase(), "Veiculos");
    TDataCursor& open = Opened(RemoteDatabase());
    const TFieldDefinition plate = open.Layout().GetFieldDefinitionByPos(1);
    const std::vector<const TFieldDefinition*> fields{&plate};
    // The names cover a climb out of the folder, a climb hidden behind a subfolder, an absolute
    // path and backslashes. From the server's folder, sub/../../fora/x ends up in fora just as
    // ../fora/x does.
    for (const std::string& name : {std::string("../fora/x"), std::string("sub/../../fora/x"),
                                    (outside / "x").string(), std::string("..\\fora\\x")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(testing::EngineErrorOf([&] { open.CopyTable("", name, true, false, true); }),
                  VELQOR_REMOTENOTAUTH);
        EXPECT_EQ(testing::EngineErrorOf([&] {
                      open.ExportTable(name, ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
                  }),
                  VELQOR_REMOTENOTAUTH);
        // There is no such file to import, yet the expected code is the refusal and not a missing
        // file: the name is judged before anything is looked for.
        EXPECT_EQ(testing::EngineErrorOf([&] {
                      open.ImportTable(name, ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
                  }),
                  VELQOR_REMOTENOTAUTH);
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    open.CloseCursor();
    EXPECT_EQ(ImageOf(RemoteDatabase(), "Veiculos"), before);
}

// Every regular file of a folder, but for the one left out, with the size
// and a hash of its bytes.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& Folder,
                                               const std::string& Except) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        if (entry.is_regular_file() && entry.path().filename() != Except) {
            const std::string bytes = FileText(entry.path());
            // The hash is comparable only within one run of the program, which is enough here,
            // since both snapshots are taken by the same test.
            files[entry.path().filename().string()] =
                std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
        }
    return files;
}

// Errors leave as exceptions for the caller's EngineErrorOf to turn into a code. The plan and any
// result cursor are ignored.
void RunStatement(TDataDirectory& Database, const std::string& Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

TEST_F(RemoteTableMaintenance, AnExportNeverWritesOverAFileOfTheTablesTheirCopiesOrLocksOfTheDatabase) {
    // A second table, closed while the exports run, its files the targets.
    for (TDataDirectory* database : {localDatabase, &RemoteDatabase()})
        Opened(*database).CopyTable("", "Outra", true, false, true);
    cursors.clear();
    const std::string normal = "out.csv";
    // Takes a new snapshot at each call, despite its name, and is used after the exports too. The
    // ordinary target is left out because it is meant to appear and change.
    const auto before = [&] {
        return std::pair(FolderFiles(LocalFolder(), normal), FolderFiles(ServerFolder(), normal));
    };
    const auto original = before();
    // Shows that a BLOB file of the closed table and the lock file are really there to be
    // overwritten; otherwise unchanged snapshots would prove little.
    ASSERT_TRUE(original.first.contains("Outra.blb"));
    ASSERT_TRUE(original.second.contains(server.LockFileName()));
    struct TWay {
        const char* What;
        // The same refusal surfaces as a different code on each way: an access error locally, a
        // missing authorization through the remote cursor, and an execution error from a
        // statement.
        uint16_t Refusal;
        std::function<void(const std::string& Name)> Export;
    };
    const auto exportBy = [this](TDataDirectory& D, const std::string& Name) {
        // Exports from Veiculos while Outra stays closed, so refusing a file of Outra cannot be
        // put down to that file being in use.
        TDataCursor& cursor = Opened(D);
        const TFieldDefinition plate = cursor.Layout().GetFieldDefinitionByPos(1);
        const std::vector<const TFieldDefinition*> fields{&plate};
        cursor.ExportTable(Name, ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
    };
    const std::vector<TWay> ways = {
        {"the local cursor", VELQOR_OSEACCES,
         [&](const std::string& Name) { exportBy(*localDatabase, (LocalFolder() / Name).string()); }},
        {"the remote cursor", VELQOR_REMOTENOTAUTH,
         [&](const std::string& Name) { exportBy(RemoteDatabase(), Name); }},
        {"a remote statement", VELQOR_SQLEXEC,
         [&](const std::string& Name) {
             RunStatement(RemoteDatabase(), "export table Veiculos to \"" + Name + "\"");
         }},
    };
    // The table's files, their backup and upgrade copies, the lock file and
    // the journals.
    const std::string refused[] = {"Outra.dat",           "OUTRA.DAT",       "Outra.idx",       "outra.Blb",
                                   "Outra.dat ",          "Veiculos.dat",    "Outra.dbk",       "Outra.IBK",
                                   "outra.bbk",           "Outra.dup",       "Outra.iup",       "OUTRA.Bup",
                                   server.LockFileName(), "velqor.77.1.jnl", ".velqor.77.2.JNL"};
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.What);
        for (const std::string& name : refused) {
            SCOPED_TRACE(name);
            EXPECT_EQ(testing::EngineErrorOf([&] { way.Export(name); }), way.Refusal);
            cursors.clear();
        }
        // An ordinary name must work in the same way just after the refusals, which ties them to
        // the names. The remote statement writes over the file the remote cursor left, so an
        // existing plain file is no obstacle.
        EXPECT_EQ(testing::EngineErrorOf([&] { way.Export(normal); }), 0);
        cursors.clear();
        // Catches new files as well as changed ones: a journal or backup name that got through
        // would show as an extra entry.
        EXPECT_EQ(before(), original);
    }
    for (const std::filesystem::path& where : {LocalFolder(), ServerFolder()})
        EXPECT_EQ(FileText(where / normal).substr(0, 6), "\"ABC1\"");
    EXPECT_TRUE(VerifiesClean(*localDatabase, "Outra"));
    EXPECT_TRUE(VerifiesClean(RemoteDatabase(), "Outra"));
    EXPECT_EQ(ImageOf(RemoteDatabase(), "Outra").Rows, ImageOf(RemoteDatabase(), "Veiculos").Rows);
}

TEST_F(RemoteTableMaintenance, ACopyReachesAnotherDatabaseOnlyAsTheServerNamesItAndWithTheRightThere) {
    std::filesystem::create_directories(folder / "outro");
    std::filesystem::create_directories(folder / "livre");
    server.AddServerDatabase("Outro", "", folder / "outro");
    // Rights are a mask with one bit for each right's number, so this grants reading of Outro and
    // nothing else, which is too little to create a copy there.
    server.AddServerDatabaseUser("Outro", "ana", 1 << drRead);
    server.AddServerDatabase("Livre", "", folder / "livre");
    server.AddServerDatabaseUser("Livre", "ana", 0x7FF);
    // A folder that exists but was not added to the server as a database. Its full path must get
    // the same answer as a name nobody knows.
    const std::filesystem::path unnamed = folder / "sem_nome";
    std::filesystem::create_directories(unnamed);
    TDataCursor& open = Opened(RemoteDatabase());
    struct TCase {
        std::string Database;
        uint16_t Code;
    };
    const TCase cases[] = {
        {"Livre", 0},
        {"Outro", VELQOR_REMOTENOTAUTH},
        {unnamed.string(), VELQOR_REMOTENODB},
        {"Desconhecida", VELQOR_REMOTENODB},
        {"Memory", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Database);
        EXPECT_EQ(testing::EngineErrorOf([&] { open.CopyTable(c.Database, "Copia", true, false, true); }),
                  c.Code);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder / "livre") / "Copia.dat"));
    EXPECT_TRUE(std::filesystem::is_empty(unnamed));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder / "outro") / "Copia.dat"));
    // The exclusive cursor served all the copies; it closes here so that the source table can be
    // read for the comparison.
    open.CloseCursor();
    // The copy in the free database is the table.
    TDataDirectory& livre = *RemoteSession().OpenDataDirectory("Livre", "", false, false, true);
    EXPECT_EQ(ImageOf(livre, "Copia").Rows, ImageOf(RemoteDatabase(), "Veiculos").Rows);
}

TEST_F(RemoteTableMaintenance, EachRequestNeedsItsRight) {
    struct TCase {
        const char* What;
        // The one right taken from the user. The others stay, so opening the database and the
        // table still works and the refusal can be laid to this right.
        TDatabaseRight Right;
        std::function<void(TDataDirectory&)> Run;
    };
    const std::vector<TCase> cases = {
        {"alter", drAlter,
         [this](TDataDirectory& D) {
             TAlterTableParams params;
             params.Table = DefinitionOf(D);
             Closed(D).AlterTable(params);
         }},
        {"repair", drMaintain,
         [this](TDataDirectory& D) { Closed(D).RepairTable(false, false, false, false, true, false); }},
        {"upgrade", drMaintain, [this](TDataDirectory& D) { Closed(D).UpgradeTable(false, false); }},
        {"optimize", drMaintain, [this](TDataDirectory& D) { Closed(D).OptimizeTable("", false, false); }},
        {"copy", drCreate,
         [this](TDataDirectory& D) { Opened(D).CopyTable("", "Copia", true, false, true); }},
        {"import", drInsert,
         [this](TDataDirectory& D) {
             TDataCursor& cursor = Opened(D);
             const TFieldDefinition plate = cursor.Layout().GetFieldDefinitionByPos(1);
             const std::vector<const TFieldDefinition*> fields{&plate};
             // The file does not exist, so the expected code also shows that the right is checked
             // before the file is looked for.
             cursor.ImportTable("nada.txt", ';', 1, fields, "DD/MM/YYYY", "hh:mm", ',', false, false);
         }},
        {"add an index", drCreate,
         [this](TDataDirectory& D) {
             TIndexDefinition index = testing::Index("Nova", false, {2}, 0);
             Opened(D).AddSecondaryIndex(index, false);
         }},
        {"delete an index", drDrop, [this](TDataDirectory& D) { Opened(D).DeleteIndex("PorKm"); }},
        {"delete every index", drDrop, [this](TDataDirectory& D) { Opened(D).DeleteAllIndexes(); }},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new user for each case, sem0 to sem8, so no grant carries over from one to the next.
        const std::string user = "sem" + std::to_string(n++);
        server.AddServerUser(user, "senha", "", false, 8);
        // Clears a single bit of the full mask: a right numbered 3 would give 0x7FF without 8,
        // that is 0x7F7.
        server.AddServerDatabaseUser("Frota", user, 0x7FF & ~(1 << c.Right));
        TDataDirectory& database =
            *Remote(nullptr, user, "senha").OpenDataDirectory("Frota", "", false, false, true);
        EXPECT_EQ(testing::EngineErrorOf([&] { c.Run(database); }), VELQOR_REMOTENOTAUTH);
        cursors.clear();
    }
    // A refused copy must not leave a file behind, and the comparison that follows shows that the
    // other refused requests left the table as its twin.
    EXPECT_FALSE(std::filesystem::exists(ServerFolder() / "Copia.dat"));
    ExpectTwins();
}

} // namespace
} // namespace velqor
