// Tables made and renamed by processes killed after every file event, then
// opened again: a renamed table is whole under its old name or its new one,
// never split; a new table is whole or absent; and nothing of the record
// that made it so is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "engine/storage/data_directory.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;
using testing_files::kCrashExit;

constexpr int32_t kRecords = 3;
const std::set<std::string> kExtensions = {".dat", ".idx", ".blb"};

// A table with a MEMO field, so that it has all three files.
void CreateMemoTable(TableWorld& World, const std::string& Name) {
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    params.FieldDefinitions = {testing::Field(1, "Obs", dtBlob, 0, 25, fsMemo)};
    World.directory->CloseDataTable(World.directory->CreateDataTable(Name, params, false), true, false, false,
                                    false);
}

void MakeTable(const std::string& Folder, const std::string& Name) {
    TableWorld world(Folder);
    CreateMemoTable(world, Name);
    TDataTable& table = world.Open(Name);
    table.WriteLockTable();
    for (int32_t id = 1; id <= kRecords; ++id)
        AppendRecord(table, id);
    table.FlushBuffers(false, false, false, true, true);
    table.WriteUnlockTable();
    world.Close(table);
}

// The files of the folder but its lock file.
std::set<std::string> Files(const std::string& Folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        if (entry.path().filename() != "velqor.lck") names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> FilesOf(const std::string& Table) {
    std::set<std::string> names;
    for (const std::string& extension : kExtensions)
        names.insert(Table + extension);
    return names;
}

// From now on the process ends, as kill -9 would end it, right after the
// file layer's Count-th event (write, sync, create, move or delete).
void DieAfterEvents(int Count) {
    static int left = 0;
    left = Count;
    SetFileObserver([](TFileEvent, const std::string&, const std::string&, const TFileChange*) {
        if (--left == 0) ::_exit(kCrashExit);
    });
}

// Kills Step in a child after its k-th file event, for every k until one
// run completes; Check looks at the folder after each (completed: whether
// Step returned).
template <typename TStep, typename TCheck>
void KillAtEveryEvent(const std::function<void(const std::string&)>& Prepare, TStep Step, TCheck Check) {
    bool completed = false;
    for (int k = 1; !completed && k < 100; ++k) {
        SCOPED_TRACE(::testing::Message() << "killed after event " << k);
        TempFolder folder;
        Prepare(folder.Path());
        const int status = InChildProcess([&] {
            TableWorld world(folder.Path(), "Morto");
            DieAfterEvents(k);
            Step(world);
            return 0;
        });
        ASSERT_TRUE(status == 0 || status == kCrashExit) << "status " << status;
        completed = status == 0;
        Check(folder.Path(), completed);
    }
    EXPECT_TRUE(completed);
}

TEST(TableFilesCrash, AKilledRenameLeavesTheTableWholeUnderOneName) {
    KillAtEveryEvent([](const std::string& Folder) { MakeTable(Folder, "T07_ABAS"); },
                     [](TableWorld& World) {
                         World.directory->RenameDataTable("T07_ABAS", *World.directory, "T08_NOVA", false);
                     },
                     [](const std::string& Folder, bool Completed) {
                         TableWorld after(Folder, "Depois");
                         // Opening either name first finishes what the dead
                         // process left.
                         const int oldCode = CodeOf([&] { after.Close(after.Open("T07_ABAS")); });
                         const std::set<std::string> files = Files(Folder);
                         const bool old = files == FilesOf("T07_ABAS");
                         ASSERT_TRUE(old || files == FilesOf("T08_NOVA")) << ::testing::PrintToString(files);
                         EXPECT_EQ(oldCode, old ? 0 : 11010);
                         if (Completed) {
                             EXPECT_FALSE(old);
                         }
                         TDataTable& table = after.Open(old ? "T07_ABAS" : "T08_NOVA");
                         EXPECT_EQ(table.RecordCount(), kRecords);
                     });
}

TEST(TableFilesCrash, AKilledCreationLeavesTheTableWholeOrAbsent) {
    KillAtEveryEvent([](const std::string& Folder) { MakeTable(Folder, "T07_ABAS"); },
                     [](TableWorld& World) { CreateMemoTable(World, "T10_FORN"); },
                     [](const std::string& Folder, bool Completed) {
                         TableWorld after(Folder, "Depois");
                         const int code = CodeOf([&] { after.Close(after.Open("T10_FORN")); });
                         std::set<std::string> files = Files(Folder);
                         for (const std::string& name : FilesOf("T07_ABAS"))
                             EXPECT_EQ(files.erase(name), 1u) << name;
                         // Made whole, headers and all, or not at all.
                         if (code == 0)
                             EXPECT_EQ(files, FilesOf("T10_FORN"));
                         else
                             EXPECT_EQ(files, std::set<std::string>{}) << "error " << code;
                         if (Completed) {
                             EXPECT_EQ(code, 0);
                         }
                         EXPECT_EQ(after.Open("T07_ABAS").RecordCount(), kRecords);
                     });
}

// A dead process's rename, stopped after its first file moved: taking the
// old name for a new table first finishes the rename, instead of emptying
// the index file the old table still has under that name.
TEST(TableFilesCrash, ANameLeftHalfMovedIsFinishedBeforeItIsTakenAgain) {
    TempFolder folder;
    MakeTable(folder.Path(), "T07_ABAS");
    const int status = InChildProcess([&] {
        TableWorld world(folder.Path(), "Morto");
        SetFileObserver(
            [](TFileEvent Event, const std::string& Name, const std::string&, const TFileChange*) {
                if (Event == TFileEvent::Rename && Name.find("T07_ABAS") != std::string::npos)
                    ::_exit(kCrashExit);
            });
        world.directory->RenameDataTable("T07_ABAS", *world.directory, "T08_NOVA", false);
        return 0;
    });
    ASSERT_EQ(status, kCrashExit);
    ASSERT_EQ(Files(folder.Path()).count("T08_NOVA.dat") + Files(folder.Path()).count("T08_NOVA.idx"), 1u);
    TableWorld after(folder.Path(), "Depois");
    CreateMemoTable(after, "T07_ABAS");
    EXPECT_EQ(after.Open("T08_NOVA").RecordCount(), kRecords);
    EXPECT_EQ(after.Open("T07_ABAS").RecordCount(), 0);
    std::set<std::string> expected = FilesOf("T07_ABAS");
    expected.merge(FilesOf("T08_NOVA"));
    EXPECT_EQ(Files(folder.Path()), expected);
}

// While another process has the table open nothing moves: its files are
// in use, and no record is left behind.
TEST(TableFilesCrash, ARenameOfATableAnotherProcessHasOpenMovesNothing) {
    TempFolder folder;
    MakeTable(folder.Path(), "T07_ABAS");
    testing::TChildHolding reader([&] {
        static std::unique_ptr<TableWorld> world;
        world = std::make_unique<TableWorld>(folder.Path(), "Leitor");
        world->Open("T07_ABAS");
    });
    ASSERT_TRUE(reader.Holding());
    TableWorld world(folder.Path());
    EXPECT_EQ(
        CodeOf([&] { world.directory->RenameDataTable("T07_ABAS", *world.directory, "T08_NOVA", false); }),
        11013);
    EXPECT_EQ(Files(folder.Path()), FilesOf("T07_ABAS"));
    reader.Release();
    world.directory->RenameDataTable("T07_ABAS", *world.directory, "T08_NOVA", false);
    EXPECT_EQ(Files(folder.Path()), FilesOf("T08_NOVA"));
}

} // namespace
} // namespace velqor
