/*
 * Runs index builds and drops against real table files in a temporary folder. A test usually opens
 * an exclusive cursor, appends fuelling records, changes the index set and then checks record
 * counts, key order and the table's consistency. Where a change is cancelled, fails, is killed or
 * meets a damaged tree, the three files are read before and after and have to match byte for byte.
 * Cursors are closed before those readings, so that the files hold what the cursor had written.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_dump.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::Field;
using testing::InChildProcess;
using testing::Index;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
using testing::VerifyTable;
namespace fs = std::filesystem;

const std::string Table = "T07_ABAS";

// Fuellings with a note (so that the table has a BLOB file) and the
// automatic primary index; indexes are added by the tests.
TCursorCreateParams FuellingsWithNote(int32_t PageSize = 1024, uint16_t PlateLength = 10) {
    // The default page of 1024 bytes makes a few hundred records enough for a tree of several
    // pages.
    TCursorCreateParams params;
    params.Table.IndexPageSize = PageSize;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {Field(1, "Placa", dtString, PlateLength), Field(2, "Km", dtInteger, 0),
                                     Field(3, "Litros", dtInteger, 0), Field(4, "Nota", dtBlob, 0)};
    return params;
}

TIndexDefinition KeyOn(const std::string& Name, bool Unique, std::initializer_list<uint16_t> Fields) {
    return Index(Name, Unique, Fields, 0);
}

// Stands in for a user who answers the data-lost questions: it records what was asked and replies
// from a prepared list.
struct BuildAnswers {
    std::vector<std::pair<uint8_t, std::string>> Asked;
    // Continue answered per question; true once the list runs out.
    std::vector<bool> Continue;
    bool StopAsking = false;
    // The callback is a plain function, so the object with the answers travels through Data.
    static bool Answer(void* Data, uint8_t Cause, const std::string& Context, bool& Continue,
                       bool& StopAsking) {
        auto& self = *static_cast<BuildAnswers*>(Data);
        const size_t n = self.Asked.size();
        self.Asked.emplace_back(Cause, Context);
        // n is the number of questions before this one. With {true, true, false} the third
        // question has n = 2 and cancels; a fourth would find the list used up and continue.
        Continue = n < self.Continue.size() ? self.Continue[n] : true;
        StopAsking = self.StopAsking;
        return true;
    }
};

// Each test gets its own folder and table. The helpers keep the tests to three columns: plate, km
// and litres.
class IndexManagementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
    }

    // Creates the table on the first call and afterwards reopens the one in the folder, so Params
    // has no effect while the .dat file exists. The cursor is exclusive because index changes are
    // refused on a shared one.
    std::unique_ptr<TDataCursor> Open(TCursorCreateParams Params = FuellingsWithNote()) {
        if (!fs::exists(folder / (Table + ".dat"))) testing::CreateTable(*world->directory, Table, Params);
        auto cursor = NewCursor(*world->directory, Table, true);
        cursor->OpenCursor();
        return cursor;
    }

    // The note field stays as InitRecord leaves it.
    static void Append(TDataCursor& Cursor, const std::string& Plate, int32_t Km, int32_t Litres) {
        std::vector<uint8_t> record(Cursor.RecordSize(), 0);
        Cursor.Layout().InitRecord(record.data());
        std::string text = Plate;
        // Pads the plate with zeros to the full field buffer, so that PutField does not read past
        // the end of a short text. A longer plate would be cut.
        text.resize(Cursor.Layout().GetPhysicalFieldDefinition(1).DataSize + 1, 0);
        Cursor.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
        uint8_t value[4];
        PutLE<int32_t>(value, Km);
        Cursor.Layout().PutField(2, record.data(), value);
        PutLE<int32_t>(value, Litres);
        Cursor.Layout().PutField(3, record.data(), value);
        Cursor.AppendRecord(record.data(), false, true, false, false, false);
    }

    // Plates in the current index's order.
    static std::vector<std::string> Plates(TDataCursor& Cursor) {
        std::vector<std::string> plates;
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0) {
            // One byte more than the field's data, set to zero, so the value can be read as a C
            // string even when the plate fills the field.
            std::vector<uint8_t> value(Cursor.Layout().GetPhysicalFieldDefinition(1).DataSize + 1, 0);
            bool blank = true;
            Cursor.Layout().GetPhysicalField(1, record.data(), value.data(), blank);
            plates.emplace_back(reinterpret_cast<const char*>(value.data()));
        }
        return plates;
    }

    // Reads the whole table as raw bytes. A file that cannot be opened counts as empty.
    std::map<std::string, std::string> FileBytes() const {
        std::map<std::string, std::string> files;
        for (const char* ext : {".dat", ".idx", ".blb"}) {
            std::ifstream in(folder / (Table + ext), std::ios::binary);
            files[ext] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    // Used to notice working copies left behind in the folder after a change that did not go
    // through.
    size_t FolderFileCount() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
            ++count;
        return count;
    }

    // Declared before world, so it is destroyed after it: the engine lets go of its files before
    // the folder goes.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(IndexManagementTest, SecondaryIndexesAreBuiltOverEveryRecordAndSelectedByNameOrPosition) {
    auto cursor = Open();
    const std::vector<std::string> plates = {"DDD", "BBB", "AAA", "CCC", "BBB"};
    for (size_t i = 0; i < plates.size(); ++i)
        Append(*cursor, plates[i], int32_t(100 * i), 10);
    TIndexDefinition byPlate = KeyOn("ByPlaca", false, {1});
    cursor->AddSecondaryIndex(byPlate, false);
    // The plate's 10 characters take 12 bytes in the key, and a key that is not unique takes 4
    // more, which makes 16.
    EXPECT_EQ(byPlate.KeySize, 11 + 1 + 4);
    EXPECT_EQ(byPlate.KeyFieldCount, 1);
    EXPECT_EQ(cursor->IndexCount(), 1);
    VerifyTable(*cursor);
    cursor->SetIndexName("byplaca");
    // Both BBB records stay, since the index is not unique.
    EXPECT_EQ(Plates(*cursor), (std::vector<std::string>{"AAA", "BBB", "BBB", "CCC", "DDD"}));
    // Naming the current index again keeps it; positions past the indexes
    // are refused.
    cursor->SetIndexName("BYPLACA");
    EXPECT_EQ(cursor->IndexPos(), 1);
    EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("Nenhum"); }), VELQOR_INVALIDINDEXNAME);
    EXPECT_EQ(CodeOf([&] { cursor->SetIndexPos(2); }), VELQOR_INVALIDINDEXNAME);
    EXPECT_EQ(CodeOf([&] { cursor->SetIndexPos(30); }), VELQOR_INVALIDINDEXNAME);
    cursor->SetIndexPos(TDataCursor::PhysicalIndexPos);
    cursor->SetIndexName("ByPlaca");
    EXPECT_EQ(cursor->IndexPos(), 1);
    cursor->CloseCursor();

    // A shared cursor refuses.
    auto shared = NewCursor(*world->directory, Table, false);
    // Opened only after the exclusive cursor above was closed.
    shared->OpenCursor();
    TIndexDefinition byKm = KeyOn("ByKm", true, {2});
    EXPECT_EQ(CodeOf([&] { shared->AddSecondaryIndex(byKm, false); }), VELQOR_NEEDEXCLACCESS);
}

TEST_F(IndexManagementTest, KeySizesAreCheckedAgainstTheLimitAndThePage) {
    // Seven fields of 512 characters take 7 * 514 = 3598 bytes. A last field of 506 adds 508,
    // which gives 4106 for a unique key and 4110 for one that is not. At 507 the unique key would
    // be 4107 and is refused. On a 1024-byte page, 335 + 2 = 337 passes and 338 does not.
    struct Case {
        int32_t PageSize;
        uint16_t LastLength; // of the last key field
        bool AllFields;      // seven 512-character fields before it
        bool Unique;
        uint16_t Expected; // 0: refused with 10026
    };
    // A string key field takes its length + 2 bytes.
    const Case cases[] = {
        {16384, 506, true, true, 4106}, {16384, 506, true, false, 4110}, {16384, 507, true, true, 0},
        {1024, 335, false, true, 337},  {1024, 336, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.PageSize) + " " + std::to_string(c.LastLength));
        // Open would reuse the previous case's table, with the wrong page size and fields, if its
        // files were still there.
        fs::remove_all(folder.Path());
        fs::create_directories(folder.Path());
        TCursorCreateParams params;
        params.Table.IndexPageSize = c.PageSize;
        params.Table.BlobBlockSize = 512;
        for (uint16_t f = 1; f <= 7; ++f)
            params.Table.FieldDefinitions.push_back(Field(f, "S" + std::to_string(f), dtString, 512));
        params.Table.FieldDefinitions.push_back(Field(8, "Last", dtString, c.LastLength));
        auto cursor = Open(params);
        std::vector<uint8_t> record(cursor->RecordSize());
        for (int32_t i = 0; i < 6; ++i) {
            cursor->Layout().InitRecord(record.data());
            // The sixth record repeats the first one's letter, and no other field is set. A unique
            // build therefore drops one record and leaves five, while the other kind keeps six.
            std::string text(c.LastLength, char('A' + i % 5));
            text.resize(c.LastLength + 1u, 0);
            cursor->Layout().PutField(8, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        TIndexDefinition index =
            c.AllFields ? KeyOn("ByAll", c.Unique, {1, 2, 3, 4, 5, 6, 7, 8}) : KeyOn("ByLast", c.Unique, {8});
        if (c.Expected == 0) {
            // Key violations are suppressed in this call, but that does not cover a bad key size:
            // the definition is refused before any build.
            EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(index, true); }), VELQOR_INVALIDKEY);
            EXPECT_EQ(cursor->IndexCount(), 0);
        } else {
            cursor->AddSecondaryIndex(index, true);
            EXPECT_EQ(index.KeySize, c.Expected);
            EXPECT_EQ(cursor->TotalRecordCount(), c.Unique ? 5 : 6);
            VerifyTable(*cursor);
        }
        cursor->CloseCursor();
    }
    fs::remove_all(folder.Path());
    fs::create_directories(folder.Path());
    auto cursor = Open();
    // A definition without key fields is refused with the same error as one that is too large.
    TIndexDefinition none = KeyOn("Nada", false, {});
    EXPECT_EQ(CodeOf([&] { cursor->AddSecondaryIndex(none, false); }), VELQOR_INVALIDKEY);
}

TEST_F(IndexManagementTest, AUniqueBuildDropsLaterDuplicatesFromEveryIndexAsTheCallbackAnswers) {
    auto cursor = Open();
    // An index that already exists when the unique one is built, so the dropped records' keys have
    // to leave it too; VerifyTable would notice any left over.
    TIndexDefinition byLitres = KeyOn("ByLitros", false, {3});
    cursor->AddSecondaryIndex(byLitres, false);
    for (int32_t i = 0; i < 6; ++i)
        Append(*cursor, i % 2 == 0 ? "AAA" : "B" + std::to_string(i), i, i % 3);

    // Suppressed: the second and third AAA (slots 3 and 5) go without a word.
    TIndexDefinition byPlate = KeyOn("ByPlaca", true, {1});
    BuildAnswers answers;
    cursor->SetDataLostCallback(&answers, BuildAnswers::Answer);
    cursor->AddSecondaryIndex(byPlate, true);
    EXPECT_TRUE(answers.Asked.empty());
    EXPECT_EQ(cursor->TotalRecordCount(), 4);
    VerifyTable(*cursor);
    const auto live = testing::LiveRecords(*cursor);
    // The first AAA, in slot 1, is the one kept: equal keys keep slot order and the later ones are
    // dropped.
    EXPECT_EQ(live.count(3) + live.count(5), 0u);
    cursor->DeleteIndex("ByPlaca");
    EXPECT_EQ(cursor->IndexCount(), 1);
    VerifyTable(*cursor);

    // Asked: cause 1 with the index's name; drop, then stop asking.
    for (int32_t i = 0; i < 3; ++i)
        Append(*cursor, "CCC", 50 + i, 1);
    // The three CCC records bring the table to seven. The second CCC is asked about and dropped,
    // the answer stops further questions, and the third goes silently, which leaves five.
    answers = {};
    answers.StopAsking = true;
    cursor->AddSecondaryIndex(byPlate, false);
    ASSERT_EQ(answers.Asked.size(), 1u);
    EXPECT_EQ(answers.Asked[0], std::make_pair(TDataCursor::DataLostKeyViolation, std::string("ByPlaca")));
    EXPECT_EQ(cursor->TotalRecordCount(), 5);
    VerifyTable(*cursor);

    // Without a callback the records are dropped and the build goes on.
    cursor->SetDataLostCallback(nullptr, nullptr);
    // The five records left have litres 0, 1, 0, 2 and 1, so a unique index on them drops two.
    TIndexDefinition byLitresUnique = KeyOn("ByLitros2", true, {3});
    cursor->AddSecondaryIndex(byLitresUnique, false);
    // Litres 0, 1 and 2 once each.
    EXPECT_EQ(cursor->TotalRecordCount(), 3);
    VerifyTable(*cursor);
}

// Two duplicates are accepted for dropping before the third question cancels. This shows that
// accepted drops are only marks until the keys are built.
TEST_F(IndexManagementTest, ACancelAfterDropsLeavesTheThreeFilesByteForByte) {
    auto cursor = Open();
    TIndexDefinition byLitres = KeyOn("ByLitros", false, {3});
    cursor->AddSecondaryIndex(byLitres, false);
    for (int32_t i = 0; i < 300; ++i)
        Append(*cursor, "P" + std::to_string(i % 100), i, i % 7);
    cursor->CloseCursor();
    // The kept journals of the commits above settled first: what follows may settle them.
    world->directory->SyncWrittenFiles();
    const auto before = FileBytes();
    const size_t files = FolderFileCount();

    cursor = Open();
    BuildAnswers answers;
    // Each plate occurs three times and keys arrive in order, so the first two questions concern
    // P0 in slots 101 and 201, and the third concerns P1 in slot 102.
    answers.Continue = {true, true, false}; // two drops, then cancel
    cursor->SetDataLostCallback(&answers, BuildAnswers::Answer);
    TIndexDefinition byPlate = KeyOn("ByPlaca", true, {1});
    // A cancel is no error: the call returns normally, and the missing index is the only sign of
    // it.
    cursor->AddSecondaryIndex(byPlate, false);
    EXPECT_EQ(answers.Asked.size(), 3u);
    EXPECT_EQ(cursor->IndexCount(), 1);
    EXPECT_EQ(cursor->TotalRecordCount(), 300);
    VerifyTable(*cursor);
    cursor->CloseCursor();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the contents of the files on a
    // mismatch.
    EXPECT_TRUE(FileBytes() == before);
    EXPECT_EQ(FolderFileCount(), files);
}

// A tree whose pages cannot be taken fails the build on some record: the
// index does not appear and no record goes.
class FailingAllocationCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    // FailAfter counts the allocations that still succeed. Set to 2, it lets two pages through and
    // throws on the third. The decrement then leaves it at -1, which turns the failure off, so
    // settling and checking the cursor afterwards work normally.
    void AllocateIndexPage(uint8_t IndexPos, TPage*& Page) override {
        if (FailAfter >= 0 && FailAfter-- == 0) throw EVELQOREngineError(VELQOR_WRITEERR, TErrorContext{});
        TDataCursor::AllocateIndexPage(IndexPos, Page);
    }
    int32_t FailAfter = -1;
};

TEST_F(IndexManagementTest, AFailedBuildLeavesTheTableAsItWas) {
    // Creates the table; the failing cursor is then set up by hand, because Open makes an ordinary
    // one.
    Open()->CloseCursor();
    FailingAllocationCursor cursor(*world->directory);
    cursor.SetTableName(Table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    for (int32_t i = 0; i < 400; ++i)
        Append(cursor, "P" + std::to_string(i % 150), i, i);
    cursor.CloseCursor();
    const auto before = FileBytes();
    cursor.OpenCursor();
    // Set after the appends, so that the build is what runs out of pages. The 150 different plates
    // need more than the two it is given.
    cursor.FailAfter = 2;
    TIndexDefinition byPlate = KeyOn("ByPlaca", true, {1});
    EXPECT_EQ(CodeOf([&] { cursor.AddSecondaryIndex(byPlate, true); }), VELQOR_WRITEERR);
    EXPECT_EQ(cursor.IndexCount(), 0);
    // Of the 400 records, 250 are duplicates that the build was told to drop. They are still there
    // because the failure came before any removal.
    EXPECT_EQ(cursor.TotalRecordCount(), 400);
    EXPECT_EQ(cursor.IndexPos(), 0);
    VerifyTable(cursor);
    cursor.CloseCursor();
    EXPECT_TRUE(FileBytes() == before);
}

// Kills a child process at several points of a build over 3000 records, 2000 of them duplicates,
// and checks after each kill that the table opens with its old index and its files unchanged.
TEST_F(IndexManagementTest, AChildKilledMidBuildLeavesTheOldIndexAndEveryRecord) {
    {
        auto cursor = Open();
        TIndexDefinition byLitres = KeyOn("ByLitros", false, {3});
        cursor->AddSecondaryIndex(byLitres, false);
        for (int32_t i = 0; i < 3000; ++i)
            Append(*cursor, "P" + std::to_string(i % 1000), i, i % 13);
    }
    const auto before = FileBytes();
    // The number of kills can be raised through the environment for a longer run.
    const int32_t crashes = EnvCount("VELQOR_INDEX_CRASHES", 3);
    for (int32_t crash = 0; crash < crashes; ++crash) {
        // Spreads the kills from 10 percent upwards: three of them come at 10, 36 and 63. The last
        // stays below 90, whatever the count.
        const uint16_t at = static_cast<uint16_t>(10 + (80 * crash) / std::max(1, crashes));
        const int killed = InChildProcess([&] {
            // A small cache makes the build write its pages before it ends.
            world->engine.SetMaxIndexBufferCount(8);
            auto cursor = NewCursor(*world->directory, Table, true);
            cursor->OpenCursor();
            struct Kill {
                uint16_t At;
                static bool Progress(void* Data, uint16_t Percent) {
                    // SIGKILL cannot be caught, so no destructor or handler in the child tidies
                    // up, just as in a real crash.
                    if (Percent >= static_cast<Kill*>(Data)->At) ::raise(SIGKILL);
                    return true;
                }
            } kill{at};
            cursor->SetProgressCallback(&kill, Kill::Progress);
            TIndexDefinition byPlate = KeyOn("ByPlaca", true, {1});
            cursor->AddSecondaryIndex(byPlate, true);
            return 0;
        });
        EXPECT_EQ(killed, -1) << "the child finished its build";
        // Opens the table in the parent after the kill, as the next user would, before anything
        // has repaired or removed files by hand.
        auto cursor = Open();
        EXPECT_EQ(cursor->IndexCount(), 1) << "crash at " << at;
        EXPECT_EQ(cursor->TotalRecordCount(), 3000);
        VerifyTable(*cursor);
        cursor->CloseCursor();
        EXPECT_TRUE(FileBytes() == before);
    }
}

TEST_F(IndexManagementTest, DroppingIndexesFreesTheirPagesAndRebuildsTheAutomaticPrimary) {
    auto cursor = Open();
    for (int32_t i = 0; i < 200; ++i)
        Append(*cursor, "P" + std::to_string(i), 1000 - i, i % 5);
    // Km is 1000 - i, different in each record, so the unique primary key drops none of them.
    TIndexDefinition primary = KeyOn("", true, {2});
    cursor->AddPrimaryIndex(primary, false);
    EXPECT_FALSE(cursor->AutoPrimaryIndex());
    const char* names[] = {"Orders", "ByPlaca", "ByLitros"};
    const uint16_t fields[] = {2, 1, 3};
    for (int i = 0; i < 3; ++i) {
        TIndexDefinition index = Index(names[i], false, {fields[i]}, 0);
        cursor->AddSecondaryIndex(index, false);
    }
    VerifyTable(*cursor);
    // Taken while the four indexes exist, as the mark that the file must not pass later.
    const int32_t pages = TTableSizes::PhysicalPagesUsed(*cursor);

    // The blanks and the lower case are deliberate: the name still has to find Orders.
    cursor->DeleteIndex(" orders ");
    EXPECT_EQ(cursor->IndexCount(), 2);
    // ByPlaca moved from position 2 to 1 when the index before it was removed.
    EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByPlaca");
    EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("Orders"); }), VELQOR_INVALIDINDEXNAME);
    VerifyTable(*cursor);
    // Freed pages are taken again before the file grows.
    TIndexDefinition again = KeyOn("Again", false, {2});
    // Again has the same key field as the dropped Orders and so needs as many pages, which the
    // freed ones supply.
    cursor->AddSecondaryIndex(again, false);
    EXPECT_EQ(TTableSizes::PhysicalPagesUsed(*cursor), pages);

    // The explicit primary goes as well, and the automatic one is built again over the 200
    // records.
    cursor->DeleteAllIndexes();
    EXPECT_EQ(cursor->IndexCount(), 0);
    EXPECT_TRUE(cursor->AutoPrimaryIndex());
    EXPECT_EQ(cursor->IndexPos(), 0);
    EXPECT_EQ(cursor->TotalRecordCount(), 200);
    VerifyTable(*cursor);
}

// Appends keep each index's key description between records; a change of
// the indexes in between must be seen by the next append, even where a new
// index takes the slot of one whose tree the cursor had already used.
TEST_F(IndexManagementTest, AppendsAfterAnIndexChangeWriteTheNewIndexesKeys) {
    // One change of the index set, with the plate order expected afterwards in positions 0 and 1.
    struct Step {
        const char* Name;
        std::function<void(TDataCursor&)> Change;
        std::vector<std::string> ByIndex0, ByIndex1;
    };
    // With the automatic primary index, position 0 gives the records in the order they were
    // appended.
    const std::vector<std::string> appended = {"B0", "A0", "B1", "A1"};
    const std::vector<Step> steps = {
        {"slot 1 on plates instead of km",
         [](TDataCursor& c) {
             // The new index lands in the slot that ByKm had, so a key description kept from
             // before would write km values into an index of plates.
             c.DeleteIndex("ByKm");
             TIndexDefinition byPlate = KeyOn("ByPlaca", false, {1});
             c.AddSecondaryIndex(byPlate, false);
         },
         appended,
         {"A0", "A1", "B0", "B1"}},
        {"slot 1 on km, descending",
         [](TDataCursor& c) {
             // The same field as before but in the opposite direction. From the highest km down,
             // the order is 300, 200, 100 and 50, or A1, B1, B0, A0.
             c.DeleteIndex("ByKm");
             TIndexDefinition byKm = KeyOn("ByKmDesc", false, {2});
             byKm.KeyDescending = true;
             byKm.KeyDescendingFields[0] = true;
             c.AddSecondaryIndex(byKm, false);
         },
         appended,
         {"A1", "B1", "B0", "A0"}},
        {"a primary key on litres, slot 1 unchanged",
         [](TDataCursor& c) {
             // The litres run 4, 3, 2, 1 in append order, so the new primary gives the records in
             // reverse. The index on km keeps its slot and its order.
             TIndexDefinition primary = KeyOn("", true, {3});
             c.AddPrimaryIndex(primary, false);
         },
         {"A1", "B1", "A0", "B0"},
         {"A0", "B0", "B1", "A1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        // The engine world is closed before its files are removed, and a new one is made, so
        // nothing cached for one step's table reaches the next.
        world.reset();
        for (const char* ext : {".dat", ".idx", ".blb"})
            fs::remove(folder / (Table + ext));
        world = std::make_unique<TableWorld>(folder.Path());
        auto cursor = Open();
        TIndexDefinition byKm = KeyOn("ByKm", false, {2});
        cursor->AddSecondaryIndex(byKm, false);
        // The first appends load the trees of slots 0 and 1.
        Append(*cursor, "B0", 100, 4);
        Append(*cursor, "A0", 50, 3);
        step.Change(*cursor);
        // These two appends follow the change and are the ones that would go wrong with stale key
        // descriptions.
        Append(*cursor, "B1", 200, 2);
        Append(*cursor, "A1", 300, 1);
        VerifyTable(*cursor);
        cursor->SetIndexPos(0);
        EXPECT_EQ(Plates(*cursor), step.ByIndex0);
        cursor->SetIndexPos(1);
        EXPECT_EQ(Plates(*cursor), step.ByIndex1);
    }
}

TEST_F(IndexManagementTest, SpaceFiguresAndTheDumpFollowTheTree) {
    auto cursor = Open(FuellingsWithNote(4096));
    // An empty table has no tree yet, so the page and key figures are zero and the dump is empty.
    int32_t count[5] = {};
    TIndexDump::GetIndexSpaceStats(*cursor, 0, count[0], count[1], count[2], count[3], count[4]);
    EXPECT_EQ(count[0] + count[2] + count[4], 0);
    EXPECT_EQ(TIndexDump::DumpIndex(*cursor, 0), "");
    for (int32_t i = 0; i < 1000; ++i)
        Append(*cursor, "P" + std::to_string(i), i, i);
    TIndexDefinition byKm = KeyOn("ByKm", true, {2});
    cursor->AddSecondaryIndex(byKm, false);
    int32_t used[5] = {};
    TIndexDump::GetIndexSpaceStats(*cursor, 1, used[0], used[1], used[2], used[3], used[4]);
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(used[4], 1000);
    EXPECT_GT(used[2], 1);
    // Each of the 1000 entries takes 5 bytes for the unique integer key and 4 beside it, 9000
    // bytes in all.
    EXPECT_EQ(used[3], 1000 * (5 + 4));
    int32_t free[4] = {};
    TIndexDump::GetIndexFreeSpaceStats(*cursor, 1, free[0], free[1], free[2], free[3]);
    EXPECT_EQ(free[0], used[0]);
    EXPECT_EQ(free[2], used[2]);
    // Free and used bytes have to add up to the full buffer size of the pages counted, for the
    // root and for the other pages alike.
    EXPECT_EQ(free[1] + used[1], used[0] * TTableSizes::IndexPageBufferSize(*cursor));
    EXPECT_EQ(free[3] + used[3], used[2] * TTableSizes::IndexPageBufferSize(*cursor));
    // The figures were taken for index 1, yet the cursor is still on the index it had.
    EXPECT_EQ(cursor->IndexPos(), 0);

    // The table is emptied so that the dump is short enough to compare literally.
    cursor->DeleteAllIndexes();
    cursor->EmptyTable();
    for (const char* plate : {"AB", "C"})
        Append(*cursor, plate, 1, 1);
    TIndexDefinition byPlate = KeyOn("ByPlaca", true, {1});
    cursor->AddSecondaryIndex(byPlate, false);
    const std::string rule(30, '=');
    // A plate key takes 12 bytes and its pointer 4, so the two entries give the 32 bytes expected
    // below.
    const std::string dump = TIndexDump::DumpIndex(*cursor, 1);
    // The key's bytes up to the first zero: the presence byte 1, then the text.
    EXPECT_NE(dump.find("\r\n" + rule + "\r\nKey Count: 2\r\nTotal Page Size: 32\r\n" + rule + "\r\n"),
              std::string::npos)
        << dump;
    // The literals are split after \x01 because a hex escape takes in as many hex digits as
    // follow, and A, B and C are hex digits.
    EXPECT_NE(dump.find("\x01"
                        "AB\r\n\r\nRow/Page Pointer: 1\r\n\r\n\x01"
                        "C\r\n\r\nRow/Page Pointer: 2\r\n\r\n"),
              std::string::npos)
        << dump;
    // A search backwards from position 0 can match only at the start, so this checks how the dump
    // begins.
    EXPECT_EQ(dump.rfind("\r\n\r\nRoot/External Page # ", 0), 0u);
}

TEST_F(IndexManagementTest, ATreeThatComesBackToAPageIsCorruptionForEveryWalk) {
    auto cursor = Open();
    for (int32_t i = 0; i < 300; ++i)
        Append(*cursor, "P" + std::to_string(i), i, i);
    TIndexDefinition byKm = KeyOn("ByKm", true, {2});
    cursor->AddSecondaryIndex(byKm, false);
    cursor->SelectIndex(1);
    const int32_t root = TIndexPageAccess::RootPageNumber(*cursor);
    TPage* page = nullptr;
    ASSERT_TRUE(TIndexPageAccess::GetIndexPage(*cursor, root, page));
    // The root has to be a page above others here, since the damage below is done to a pointer to
    // a child page.
    ASSERT_EQ(page->PageType(), ptRoot);
    // Makes the root point to itself, so that a walk following its pointers comes back to a page
    // it has already seen.
    page->SetRecordNumber(page->NumberOfKeys(), root);
    // Without the dirty mark, the changed page would not be written, and the reopened cursor would
    // find a sound tree.
    page->SetIsDirty(true);
    TIndexPageAccess::PutIndexPage(*cursor, page);
    cursor->SelectIndex(0);
    cursor->CloseCursor();
    const auto before = FileBytes();

    cursor = Open();
    int32_t n[5] = {};
    EXPECT_EQ(CodeOf([&] { TIndexDump::DumpIndex(*cursor, 1); }), VELQOR_INDEXCORRUPT);
    EXPECT_EQ(CodeOf([&] { TIndexDump::GetIndexSpaceStats(*cursor, 1, n[0], n[1], n[2], n[3], n[4]); }),
              VELQOR_INDEXCORRUPT);
    EXPECT_EQ(CodeOf([&] { TIndexDump::GetIndexFreeSpaceStats(*cursor, 1, n[0], n[1], n[2], n[3]); }),
              VELQOR_INDEXCORRUPT);
    // The drop fails whole: the copy it worked on goes.
    EXPECT_EQ(CodeOf([&] { cursor->DeleteIndex("ByKm"); }), VELQOR_INDEXCORRUPT);
    // Freeing the pages raised the error before the definition was deleted, and the rebuild was
    // never committed, so the index is still listed.
    EXPECT_EQ(cursor->IndexCount(), 1);
    cursor->CloseCursor();
    EXPECT_TRUE(FileBytes() == before);
}

} // namespace
} // namespace velqor
