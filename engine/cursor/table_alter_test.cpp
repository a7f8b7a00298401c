/*
 * Alters small tables and checks how much work the engine did, which data it reported as lost and
 * what was left on disk. The fixture's tests on Fuel take the present definition from Current(),
 * edit it and pass it to Alter(), some with a scripted loss callback, then read the table back
 * through new cursors. RoadTaken() infers the work from backup files and used slots, so a test
 * that expects a restructure from it must call DeleteFirstSlot() before altering. Failed or
 * stopped alters are checked by comparing snapshots of the data folder. The in-memory test has no
 * folder to inspect and lists table names instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::FolderFiles;
using testing::Index;
using testing::ReadAll;
using testing::RebuildWorld;
using testing::TReadRecord;
namespace fs = std::filesystem;

// The data-lost callback of a test: every report, and the answers of a
// script (stop at the n-th report, stop asking after the n-th).
struct TLossScript {
    // Zero means never, both here and in StopAskingAt: Answer compares them with a count that is
    // already 1 at the first report.
    int StopAt = 0;
    int StopAskingAt = 0;
    std::vector<std::pair<uint8_t, std::string>> Reports;

    // Static, so that it fits a plain callback, with the script passed through Data; the script
    // must therefore outlive the alter. Both flags keep the caller's value unless the count
    // matches. With {1, 0, {}} the first report sets Continue to false; with {0, 3, {}} the third
    // sets StopAsking and Continue is left alone.
    static bool Answer(void* Data, uint8_t Cause, const std::string& Context, bool& Continue,
                       bool& StopAsking) {
        auto& script = *static_cast<TLossScript*>(Data);
        script.Reports.emplace_back(Cause, Context);
        const int count = static_cast<int>(script.Reports.size());
        if (count == script.StopAt) Continue = false;
        if (count == script.StopAskingAt) StopAsking = true;
        return true;
    }
    // Collapses repeated reports, so nine records lost to one cause still give a set of one. Order
    // and number of reports have to be checked on Reports itself.
    std::set<uint8_t> Causes() const {
        std::set<uint8_t> causes;
        for (const auto& report : Reports)
            causes.insert(report.first);
        return causes;
    }
};

// The road an alter took, told by the backups it left: a restructure keeps
// all three files, an index rebuild the index file (and the data files when
// it dropped records).
enum class TRoad { Definitions, Indexes, Restructure };

// Also the slot count of an untouched Fuel table, which RoadTaken compares against; a table made
// with another size cannot use that comparison.
constexpr int32_t FuelRecords = 20;

class AlterTableTest : public ::testing::Test {
  protected:
    void SetUp() override { Fresh(); }
    // A new folder with the fuelling table.
    void Fresh() {
        // The new world is built before the assignment destroys the old one, so two exist for a
        // moment. References obtained through W() before this call dangle afterwards.
        owned = std::make_unique<RebuildWorld>();
        owned->MakeFuel("Fuel", FuelRecords);
    }
    RebuildWorld& W() const { return *owned; }

    // The table's structure as an alter request that changes nothing.
    TAlterTableParams Current() {
        // The cursor is closed again before returning, so the exclusive cursor of a following
        // Alter does not meet an open table.
        auto cursor = W().Cursor("Fuel");
        cursor->OpenCursor();
        TAlterTableParams params;
        params.Table = cursor->TableDefinitionCopy();
        cursor->CloseCursor();
        // With the stop words unset the request counts as unchanged: the "nothing" case passes it
        // on as it is and expects the Definitions road.
        params.Table.TextIndexStopWords.reset();
        return params;
    }

    // Uses a new cursor for each call and never opens it. The cursor ends with the call, so the
    // pointer to the caller's script is not kept beyond it.
    void Alter(TAlterTableParams& Params, TLossScript* Script = nullptr) {
        auto cursor = W().Cursor("Fuel");
        if (Script != nullptr) cursor->SetDataLostCallback(Script, TLossScript::Answer);
        cursor->AlterTable(Params);
    }

    // The record in slot 1 deleted: a restructure copies live records
    // only, so its data file holds one slot fewer.
    void DeleteFirstSlot() {
        auto cursor = W().Cursor("Fuel");
        cursor->OpenCursor();
        std::vector<uint8_t> record(cursor->RecordSize());
        // In primary key order the record of slot 1 comes last, hence the step back from the end.
        // The assertion on the physical number guards this, since deleting another slot would
        // change the counts the tests expect. A failed ASSERT leaves this helper only, and the
        // calling test goes on.
        cursor->SetIndexPos(0);
        cursor->SetToEnd();
        ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
        ASSERT_EQ(cursor->PhysicalRecordNumber(), 1);
        cursor->DeleteRecord(nullptr, false);
        cursor->CloseCursor();
    }

    // Without a data backup, the index backup alone decides. With one, the used slots do: after
    // DeleteFirstSlot a restructure copies 19 live records, and 19 < 20 gives Restructure, while
    // an index rebuild that drops nine records still has 20 slots and gives Indexes. If no slot
    // was freed first, a restructure would read as Indexes. The table must be open to this
    // session, so a new password has to be added beforehand.
    TRoad RoadTaken() const {
        const bool data = fs::exists(W().data / "Fuel.dbk");
        const bool index = fs::exists(W().data / "Fuel.ibk");
        EXPECT_EQ(fs::exists(W().data / "Fuel.bbk"), data);
        if (!data) return index ? TRoad::Indexes : TRoad::Definitions;
        // An index rebuild that drops records keeps the data files' slots.
        auto cursor = W().Cursor("Fuel");
        cursor->OpenCursor();
        const bool copied = cursor->PhysicalRecordsUsed() < FuelRecords;
        cursor->CloseCursor();
        return copied ? TRoad::Restructure : TRoad::Indexes;
    }

    // Position selects the index whose order the records are read in; 0 is the primary key. An
    // index that lost entries would show here as missing records.
    std::vector<TReadRecord> Records(uint8_t Position = 0) {
        return ReadAll(W().Directory(), "Fuel", Position);
    }

    bool Sound() { return W().Cursor("Fuel")->RepairTable(true, false, false, false, false, false); }

    std::unique_ptr<RebuildWorld> owned;
};

// Change runs twice per case, each time on a new request from Current(). Causes holds distinct
// codes, not a number of reports: 1 goes with duplicate keys, 2 with NULL in a required field, 3
// with a dropped field and 4 with a failed conversion. RecordsAfter is counted after slot 1 was
// deleted, so a case that loses no record expects 19.
struct TAlterCase {
    const char* Name;
    std::function<void(TCreateTableParams&)> Change;
    TRoad Road;
    std::set<uint8_t> Causes;
    int32_t RecordsAfter;
};

TEST_F(AlterTableTest, EachRoadAsTheChangeRequires) {
    constexpr int32_t Live = FuelRecords - 1;
    const std::vector<TAlterCase> cases = {
        {"nothing", [](TCreateTableParams&) {}, TRoad::Definitions, {}, Live},
        {"names only",
         [](TCreateTableParams& T) {
             T.FieldDefinitions[2].FieldName = "Quantidade";
             T.IndexDefinitions[1].IndexName = "PorPlaca";
             T.Description = "Abastecimentos";
         },
         TRoad::Definitions,
         {},
         Live},
        {"a secondary index added",
         [](TCreateTableParams& T) {
             // The count leaves out the primary key in slot 0, so 2 means secondary indexes in
             // slots 1 and 2. The text index has its own slot, TextIndexPos, and is not counted
             // either.
             T.NumberOfIndexes = 2;
             T.IndexDefinitions[2] = Index("ByLitros", false, {3}, 0);
         },
         TRoad::Indexes,
         {},
         Live},
        {"a secondary index dropped",
         [](TCreateTableParams& T) { T.NumberOfIndexes = 0; },
         TRoad::Indexes,
         {},
         Live},
        {"an index made unique over duplicates",
         [](TCreateTableParams& T) { T.IndexDefinitions[1].KeyUnique = true; },
         TRoad::Indexes,
         {1},
         10},
        {"the text index given a field",
         [](TCreateTableParams& T) { T.IndexDefinitions[TextIndexPos].KeyFields[0] = 1; },
         TRoad::Indexes,
         {},
         Live},
        {"a field dropped",
         [](TCreateTableParams& T) { T.FieldDefinitions.erase(T.FieldDefinitions.begin() + 2); },
         TRoad::Restructure,
         {3},
         Live},
        {"a text field made an integer",
         [](TCreateTableParams& T) { T.FieldDefinitions[0] = Field(1, "Placa", dtInteger, 0); },
         TRoad::Restructure,
         {4},
         Live},
        {"a field made required while some are NULL",
         [](TCreateTableParams& T) { T.FieldDefinitions[4].Required = true; },
         TRoad::Restructure,
         {2},
         6},
        {"the primary key moved onto a field with duplicates",
         [](TCreateTableParams& T) {
             T.IndexDefinitions[0] = Index("", true, {1}, 0);
             // The new key field is made required in the same request; Placa holds no NULL, so
             // cause 2 is not among the expected ones.
             T.FieldDefinitions[1].Required = true;
         },
         TRoad::Restructure,
         {1},
         10},
        {"a larger page",
         [](TCreateTableParams& T) { T.IndexPageSize = 2048; },
         TRoad::Restructure,
         {},
         Live},
    };
    for (const TAlterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case needs its own folder, because backups left by an earlier case would mislead
        // RoadTaken.
        Fresh();
        DeleteFirstSlot();
        // The kept journals of the commits above settled first: what follows may settle them.
        W().Directory().SyncWrittenFiles();
        const auto before = FolderFiles(W().data.Path());

        // Stopped at the first loss: nothing changes.
        TAlterTableParams stopped = Current();
        c.Change(stopped.Table.Table);
        TLossScript stop{1, 0, {}};
        // A case without losses has nothing to stop, so this alter already applies the change and
        // the second one repeats it; the backups RoadTaken sees can then stem from this first run.
        // Such a change must give the same definition when applied to its own result. Erasing a
        // field would not, but that case reports a loss and is stopped here.
        Alter(stopped, &stop);
        if (!c.Causes.empty()) {
            // Equal snapshots also prove that a stopped alter left no backup behind, so those
            // found after the second alter are its own.
            EXPECT_EQ(FolderFiles(W().data.Path()), before);
            EXPECT_EQ(stop.Reports.size(), 1u);
        }

        TAlterTableParams params = Current();
        c.Change(params.Table.Table);
        TLossScript script;
        Alter(params, &script);
        EXPECT_EQ(script.Causes(), c.Causes);
        EXPECT_EQ(RoadTaken(), c.Road);
        EXPECT_EQ(static_cast<int32_t>(Records().size()), c.RecordsAfter);
        EXPECT_TRUE(Sound());
        // Holds after a stopped alter followed by a completed one, so neither may leave its
        // working files in the temp folder.
        EXPECT_TRUE(FolderFiles(W().temp.Path()).empty());
    }
}

// Combines a rename, which alone needs new definitions only, with a new index in one request, and
// checks that both arrive and that the records read as before.
TEST_F(AlterTableTest, NamesAndIndexesChangeOnTheirRoads) {
    TAlterTableParams params = Current();
    params.Table.Table.FieldDefinitions[2].FieldName = "Quantidade";
    params.Table.Table.NumberOfIndexes = 2;
    params.Table.Table.IndexDefinitions[2] = Index("ByLitros", false, {3}, 0);
    const auto before = Records();
    Alter(params);
    EXPECT_EQ(Records(), before);
    auto cursor = W().Cursor("Fuel");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->Layout().GetFieldDefinitionByPos(3).FieldName, "Quantidade");
    EXPECT_TRUE(cursor->IndexExists("ByLitros"));
    cursor->CloseCursor();
    // By litres: 0, 1, 2 ...
    const auto byLitros = Records(2);
    ASSERT_EQ(byLitros.size(), size_t(FuelRecords));
    for (size_t i = 0; i < byLitros.size(); ++i)
        EXPECT_EQ(byLitros[i].ID, int32_t(i + 1));
}

TEST_F(AlterTableTest, RebuiltIndexesEqualThoseOfRecordsAppendedOneByOne) {
    // Enough records for trees of several levels; no unique key repeats, so
    // every key goes in.
    constexpr int32_t Count = 400;
    const std::vector<std::pair<const char*, std::function<void(TCreateTableParams&)>>> changes = {
        {"a unique primary key on Litros, a secondary index on Km",
         [](TCreateTableParams& T) {
             T.IndexDefinitions[0] = Index("", true, {3}, 0);
             T.NumberOfIndexes = 2;
             T.IndexDefinitions[2] = Index("ByKm", false, {2}, 0);
         }},
        {"ByPlaca descending, over Placa and Litros",
         [](TCreateTableParams& T) {
             T.IndexDefinitions[1] = Index("ByPlaca", false, {1, 3}, 0);
             T.IndexDefinitions[1].KeyDescending = true;
         }},
        {"the text index over Placa and the note",
         [](TCreateTableParams& T) {
             T.IndexDefinitions[TextIndexPos].KeyFields[0] = 1;
             T.IndexDefinitions[TextIndexPos].KeyFields[1] = 5;
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Fresh() is not used because it would make the table with 20 records. No record is
        // dropped here, so there is no data backup and RoadTaken decides without its slot
        // comparison against 20.
        owned = std::make_unique<RebuildWorld>();
        W().MakeFuel("Fuel", Count);
        TAlterTableParams params = Current();
        change(params.Table.Table);
        std::vector<uint16_t> progress;
        {
            auto cursor = W().Cursor("Fuel");
            // The lambda captures nothing, so that it converts to a function pointer; the vector
            // travels through the data pointer instead. The block ends the cursor before the table
            // is opened again below.
            cursor->SetProgressCallback(&progress, [](void* Data, uint16_t Percent) {
                static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
                return true;
            });
            cursor->AlterTable(params);
        }
        EXPECT_EQ(RoadTaken(), TRoad::Indexes);
        EXPECT_FALSE(progress.empty());
        // Percentages may repeat but not fall, and the last one must be exactly 100, even where
        // several indexes are rebuilt in one alter.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(Sound());
        // The same records appended to a table made with the new indexes,
        // its counters fresh.
        TCursorCreateParams appended = params.Table;
        // The IDs are part of the comparison, so numbering must begin again rather than continue
        // from the 400 records of the altered table.
        appended.Table.LastAutoIncID = 0;
        W().MakeFuel("Appended", Count, appended);
        // Slot numbers are compared too, unlike in the password test, since an index rebuild
        // leaves the records where they are. The bound is inclusive because slot 0 is the primary
        // key.
        for (uint8_t pos = 0; pos <= params.Table.Table.NumberOfIndexes; ++pos)
            EXPECT_TRUE(Records(pos) == ReadAll(W().Directory(), "Appended", pos)) << int(pos);
    }
}

TEST_F(AlterTableTest, StopAskingAcceptsTheRestAndConversionsKeepWhatFits) {
    TAlterTableParams params = Current();
    auto& fields = params.Table.Table.FieldDefinitions;
    // These assignments use the old positions, so they must come before the erase, which moves
    // everything behind Km down by one. Afterwards Litros is read at position 2, Nota at 4 and
    // Novo at 5.
    fields[2] = Field(3, "Litros", dtString, 6);       // integer to text
    fields[0] = Field(1, "Placa", dtString, 1);        // cut
    fields[4] = Field(5, "Nota", dtString, 20);        // memo to a short text
    fields.push_back(Field(99, "Novo", dtInteger, 0)); // new and empty
    fields.erase(fields.begin() + 1);                  // Km dropped
    params.Table.Table.IndexDefinitions[0] = Index("", true, {4}, 0);
    // Accepts each loss and ends the questions at the third. Exactly three reports prove that the
    // engine then goes on without calling back, and the full record count below that it still
    // finishes the work.
    TLossScript script{0, 3, {}};
    Alter(params, &script);
    ASSERT_EQ(script.Reports.size(), 3u);
    EXPECT_EQ(script.Reports[0], std::make_pair(uint8_t(3), std::string("Km")));

    auto cursor = W().Cursor("Fuel");
    cursor->OpenCursor();
    ASSERT_EQ(cursor->FieldCount(), 5);
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    int32_t seen = 0;
    while (cursor->GetNextRecord(record.data()) == 0) {
        const int32_t i = GetRecordID(record.data()) - 1;
        const auto text = [&](uint16_t Pos) {
            const TFieldDefinition& f = cursor->Layout().GetFieldDefinitionByPos(Pos);
            // A field begins with a flag byte, 0 for NULL, and its value follows one byte later.
            // Text is read up to its terminating zero.
            return record[f.Offset] == 0
                       ? std::string("<null>")
                       : std::string(reinterpret_cast<const char*>(record.data()) + f.Offset + 1);
        };
        EXPECT_EQ(text(1), "P");
        EXPECT_EQ(text(2), std::to_string(i));
        // The note repeats one letter and is cut to the new length: for i = 3 it is twenty times
        // "d", for i = 4 it is NULL.
        EXPECT_EQ(text(4), i % 3 == 0 ? std::string(20, char('a' + i % 26)) : "<null>");
        EXPECT_EQ(record[cursor->Layout().GetFieldDefinitionByPos(5).Offset], 0);
        ++seen;
    }
    EXPECT_EQ(seen, FuelRecords);
    cursor->CloseCursor();
    EXPECT_TRUE(Sound());
}

TEST_F(AlterTableTest, ATenthFieldWithADefaultKeepsIDsAndValues) {
    // Nine fields like the service table, then a tenth with a default.
    TCursorCreateParams nine;
    nine.Table.IndexPageSize = 4096;
    nine.Table.BlobBlockSize = 512;
    // Odd fields are integers and even ones texts of 12 characters. Record 2 gets 203 in field 3
    // and "v2_4" in field 4; the key field 1 runs 101, 201, 301 and so never repeats.
    for (uint16_t i = 1; i <= 9; ++i)
        nine.Table.FieldDefinitions.push_back(
            Field(i, "C" + std::to_string(i), i % 2 ? dtInteger : dtString, i % 2 ? 0 : 12));
    nine.Table.IndexDefinitions.resize(IndexSlotCount);
    nine.Table.IndexDefinitions[0] = Index("", true, {1}, 0);
    testing::CreateTable(W().Directory(), "T07_ABAS", nine);
    {
        auto cursor = W().Cursor("T07_ABAS");
        cursor->OpenCursor();
        std::vector<uint8_t> record(cursor->RecordSize());
        for (int32_t r = 1; r <= 50; ++r) {
            cursor->Layout().InitRecord(record.data());
            for (uint16_t i = 1; i <= 9; ++i) {
                if (i % 2)
                    testing::PutIntField(*cursor, i, record.data(), r * 100 + i);
                else
                    testing::PutTextField(*cursor, i, record.data(),
                                          "v" + std::to_string(r) + "_" + std::to_string(i));
            }
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        cursor->CloseCursor();
    }
    const auto before = ReadAll(W().Directory(), "T07_ABAS");
    auto cursor = W().Cursor("T07_ABAS");
    cursor->OpenCursor();
    TAlterTableParams params;
    params.Table = cursor->TableDefinitionCopy();
    // The table is closed before the alter and opened again after it, all with the same exclusive
    // cursor, which shows that a cursor takes up the new structure after altering.
    cursor->CloseCursor();
    TFieldDefinition tenth = Field(10, "C10", dtInteger, 0);
    tenth.Default = "7";
    params.Table.Table.FieldDefinitions.push_back(tenth);
    cursor->AlterTable(params);

    const auto after = ReadAll(W().Directory(), "T07_ABAS");
    ASSERT_EQ(after.size(), before.size());
    cursor->OpenCursor();
    const TFieldDefinition& added = cursor->Layout().GetFieldDefinitionByPos(10);
    for (size_t r = 0; r < after.size(); ++r) {
        EXPECT_EQ(after[r].ID, before[r].ID);
        EXPECT_EQ(after[r].Values.substr(0, before[r].Values.size()), before[r].Values);
        // The added field must be the tail of the record's values: flag 1, then 7 as a
        // little-endian 32-bit integer. The length 5 is given because the literal contains zero
        // bytes, which would otherwise end the string after two.
        EXPECT_EQ(after[r].Values.substr(before[r].Values.size()), std::string("\x01\x07\0\0\0", 5));
    }
    EXPECT_EQ(added.Default, "7");
    cursor->CloseCursor();
}

TEST_F(AlterTableTest, APasswordChangeRestructuresAndNeedsTheNewPassword) {
    TAlterTableParams params = Current();
    params.Table.Table.Encrypted = true;
    params.Table.Table.Password = "segredo";
    // Must precede the alter for RoadTaken to recognise the restructure. The request taken earlier
    // stays valid, as it holds the definition and no records.
    DeleteFirstSlot();
    const auto before = Records();
    Alter(params);
    // Altering does not add the new password to the session, so opening fails until it is added.
    // RoadTaken and Records open the table and have to wait for that.
    EXPECT_FALSE(W().world->session.CheckForPassword("segredo"));
    EXPECT_EQ(CodeOf([&] { W().Cursor("Fuel")->OpenCursor(); }), VELQOR_NOTSUFFTABLERIGHTS);
    W().world->session.AddPassword("segredo");
    EXPECT_EQ(RoadTaken(), TRoad::Restructure);
    // The restructure closes the gap at slot 1, so records move to other slots and only the rest
    // of their content can be compared.
    EXPECT_EQ(testing::WithoutSlots(Records()), testing::WithoutSlots(before));
}

TEST_F(AlterTableTest, CountersAndBackupsOnEachRoad) {
    TAlterTableParams keep = Current();
    // -1 keeps the present counter, here 20, instead of setting one.
    keep.Table.Table.LastAutoIncID = -1;
    keep.SuppressBackups = true;
    keep.Table.Table.FieldDefinitions.push_back(Field(6, "Extra", dtInteger, 0));
    Alter(keep);
    EXPECT_EQ(W().Cursor("Fuel")->LastAutoIncID(), FuelRecords);
    EXPECT_FALSE(fs::exists(W().data / "Fuel.dbk"));

    TAlterTableParams header = Current();
    // Without a restructure the counter is taken as given, even below the largest ID in use: 5
    // stays 5 beside records up to 20.
    header.Table.Table.LastAutoIncID = 5;
    Alter(header);
    EXPECT_EQ(W().Cursor("Fuel")->LastAutoIncID(), 5);

    // A restructure raises the counter to the largest value copied.
    TAlterTableParams raised = Current();
    raised.Table.Table.LastAutoIncID = 3;
    raised.Table.Table.IndexPageSize = 2048;
    Alter(raised);
    EXPECT_EQ(W().Cursor("Fuel")->LastAutoIncID(), FuelRecords);
    // An older backup is no reason to fail: it is replaced.
    raised = Current();
    raised.Table.Table.IndexPageSize = 4096;
    // Taken between two restructures, when the first one's backup already exists. Matching these
    // bytes afterwards shows that the second backup replaced the first.
    const auto previous = testing::FileBytes(W().data / "Fuel.dat");
    Alter(raised);
    EXPECT_EQ(testing::FileBytes(W().data / "Fuel.dbk"), previous);
}

TEST_F(AlterTableTest, StateChecksAndARemovedTemporaryTableOnFailure) {
    TAlterTableParams params = Current();
    // Merely creating a shared cursor is harmless to the exclusive ones used below, because it is
    // never opened; the refusal comes from its own mode.
    auto shared = W().Cursor("Fuel", false);
    EXPECT_EQ(CodeOf([&] { shared->AlterTable(params); }), VELQOR_NEEDEXCLACCESS);
    params.Table.Table.FieldDefinitions[1].FieldName = "RecordID";
    EXPECT_EQ(CodeOf([&] { Alter(params); }), VELQOR_INVALIDFIELDNAME);

    const auto before = FolderFiles(W().data.Path());
    params = Current();
    params.Table.Table.IndexPageSize = 2048;
    auto cursor = W().Cursor("Fuel");
    cursor->SetProgressCallback(nullptr, [](void*, uint16_t Percent) -> bool {
        // Throws from inside the engine at half way, when work has been done but not finished. The
        // exception must reach the caller unchanged, with the data folder as before and the
        // temporary table removed.
        if (Percent >= 50) throw std::runtime_error("stopped");
        return true;
    });
    EXPECT_THROW(cursor->AlterTable(params), std::runtime_error);
    EXPECT_EQ(FolderFiles(W().data.Path()), before);
    EXPECT_TRUE(FolderFiles(W().temp.Path()).empty());
}

TEST(AlterInMemory, NeverLeavesABackup) {
    RebuildWorld world;
    TDataDirectory* memory = world.world->session.OpenDataDirectory("Memory", "", false, false, false);
    testing::MakeSmallFuel(*memory);
    auto cursor = testing::NewCursor(*memory, "Fuel", true);
    cursor->OpenCursor();
    TAlterTableParams params;
    params.Table = cursor->TableDefinitionCopy();
    cursor->CloseCursor();
    // An added field needs the records copied, which on disk would leave backups.
    params.Table.Table.FieldDefinitions.push_back(Field(6, "Extra", dtInteger, 0));
    cursor->AlterTable(params);
    // Released before the table is read through another cursor and before the directory it belongs
    // to is closed.
    cursor.reset();
    EXPECT_EQ(ReadAll(*memory, "Fuel").size(), 5u);
    std::vector<std::string> names;
    memory->ListTableNames(names, false);
    // A backup or leftover working table in this directory would appear as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"Fuel"});
    world.world->session.CloseDataDirectory(memory, false);
}

} // namespace
} // namespace velqor
