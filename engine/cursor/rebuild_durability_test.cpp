// Every path that makes a table's files anew and moves them into place
// (optimize, copy, alter, index builds, repair, backup and restore, upgrade)
// has each new file's data on disk before the move and the folder synced
// after it, so that a power loss leaves the old files or the whole new ones,
// never names that lead to blocks the disk did not get.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/test_older_tables.h"
#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/support/test_file_events.h"

namespace velqor {
namespace {

using testing::RebuildWorld;
using testing::TFileEventEntry;
using testing::TFileEventLog;

std::string FolderOf(const std::string& Path) {
    return Path.substr(0, Path.rfind('/'));
}

// What the events show against the rule, one line per fault: a file moved
// to one of Moved with writes not yet synced, a file of Moved never moved
// in, a folder not synced after the last move into it.
std::string DurabilityFaults(const std::vector<TFileEventEntry>& Events, const std::set<std::string>& Moved) {
    std::string faults;
    std::set<std::string> unsynced;  // files written since their last sync
    std::set<std::string> movedIn;   // files of Moved moved into place
    std::set<std::string> unsettled; // folders moved into since their last sync
    for (const TFileEventEntry& entry : Events) {
        switch (entry.Event) {
        case TFileEvent::Write:
            unsynced.insert(entry.Name);
            break;
        case TFileEvent::Sync:
            unsynced.erase(entry.Name);
            break;
        case TFileEvent::Delete:
            unsynced.erase(entry.Name);
            break;
        case TFileEvent::Rename: {
            const bool written = unsynced.erase(entry.Name) > 0;
            if (written)
                unsynced.insert(entry.NewName);
            else
                unsynced.erase(entry.NewName);
            if (Moved.count(entry.NewName) == 0) break;
            if (written) faults += "moved in unsynced: " + entry.Name + " -> " + entry.NewName + "\n";
            movedIn.insert(entry.NewName);
            unsettled.insert(FolderOf(entry.NewName));
            break;
        }
        case TFileEvent::SyncFolder:
            unsettled.erase(entry.Name);
            break;
        case TFileEvent::Create:
            break;
        }
    }
    for (const std::string& name : Moved)
        if (movedIn.count(name) == 0) faults += "never moved in: " + name + "\n";
    for (const std::string& folder : unsettled)
        faults += "folder not synced after the moves: " + folder + "\n";
    return faults;
}

void AddField(RebuildWorld& World) {
    testing::AlterTableTo(*World.Cursor("Fuel"), testing::AddExtraField);
}

void AlterIndexes(RebuildWorld& World) {
    testing::AlterTableTo(*World.Cursor("Fuel"), [](TCursorCreateParams& Table) {
        Table.Table.NumberOfIndexes = 2;
        Table.Table.IndexDefinitions[2] = testing::Index("ByLitros", false, {3}, 0);
    });
}

void AddIndex(RebuildWorld& World) {
    auto cursor = World.Cursor("Fuel");
    cursor->OpenCursor();
    TIndexDefinition byLitros = testing::Index("ByLitros", false, {3}, 0);
    cursor->AddSecondaryIndex(byLitros, false);
    cursor->CloseCursor();
}

std::string BackupName(RebuildWorld& World) {
    return World.temp / "frota.bkp";
}

void BackupAndRestore(RebuildWorld& World) {
    ASSERT_TRUE(World.Directory().Backup(BackupName(World), "", 0, {"Fuel"}, false, false));
    ASSERT_TRUE(World.Directory().Restore(BackupName(World), {"Fuel"}, false, false));
}

// A version 4 table with a MEMO field and an index on its name.
void WriteOlderTable(RebuildWorld& World) {
    using testing::Fld;
    using testing::Rec;
    testing::OlderTable t;
    t.Version = 4;
    t.BlobBlockSize = 100;
    t.LastRecordID = 2;
    t.Fields = {Fld("Nome", dtString, 20), Fld("Nota", dtBlob, 0, fsMemo)};
    t.Records = {Rec(1, {std::string("Troca de oleo"), std::string(300, 'z')}),
                 Rec(2, {std::string("Pneu"), std::string("curta")})};
    t.Indexes = {{}, testing::Idx("ByNome", static_cast<uint16_t>(1 + 21 + 4), {1})};
    t.AutoPrimary = true;
    testing::WriteOlderTable(World.data.Path() + "/", "Velha", t);
}

struct TRebuildPath {
    const char* Name;
    bool TempTablesInDataFolder;
    // Made before the events are recorded.
    std::function<void(RebuildWorld&)> Prepare;
    std::function<void(RebuildWorld&)> Run;
    // The files (in the data folder unless a path) the run moves into place.
    std::vector<std::string> Moved;
};

TEST(RebuildDurability, EveryFileMovedIntoPlaceIsSyncedBeforeTheMoveAndItsFolderAfter) {
    const auto optimize = [](RebuildWorld& World) { World.Cursor("Fuel")->OptimizeTable("", false, false); };
    const auto copy = [](RebuildWorld& World) {
        auto source = World.Cursor("Fuel", false);
        source->OpenCursor();
        source->CopyTable("", "Copia", true, false, true);
        source->CloseCursor();
    };
    const auto repair = [](RebuildWorld& World) {
        EXPECT_TRUE(World.Cursor("Fuel")->RepairTable(false, false, false, false, true, false));
    };
    const auto upgrade = [](RebuildWorld& World) { World.Cursor("Velha")->UpgradeTable(false, false); };
    const std::vector<std::string> fuel = {"Fuel.dat", "Fuel.idx", "Fuel.blb"};
    const std::vector<TRebuildPath> paths = {
        {"optimize, made in the private folder", false, {}, optimize, fuel},
        {"optimize, made beside the table", true, {}, optimize, fuel},
        {"copy", false, {}, copy, {"Copia.dat", "Copia.idx", "Copia.blb"}},
        {"alter, made in the private folder", false, {}, AddField, fuel},
        {"alter, made beside the table", true, {}, AddField, fuel},
        {"alter of the indexes alone", false, {}, AlterIndexes, {"Fuel.idx"}},
        {"index build", false, {}, AddIndex, {"Fuel.idx"}},
        {"repair", false, {}, repair, fuel},
        {"backup and restore", false, {}, BackupAndRestore, {"Fuel.dat", "Fuel.idx", "Fuel.blb", "backup"}},
        {"upgrade", false, WriteOlderTable, upgrade, {"Velha.dat", "Velha.idx", "Velha.blb"}},
    };
    for (const TRebuildPath& path : paths) {
        SCOPED_TRACE(path.Name);
        RebuildWorld world;
        world.world->engine.SetTempTablesInDataDirectory(path.TempTablesInDataFolder);
        world.MakeFuel("Fuel", 300);
        if (path.Prepare) path.Prepare(world);
        std::set<std::string> moved;
        for (const std::string& name : path.Moved)
            moved.insert(TFileEventLog::Full(name == "backup" ? BackupName(world) : world.data / name));
        TFileEventLog log;
        path.Run(world);
        EXPECT_EQ(DurabilityFaults(log.Entries(), moved), "") << log.Text();
    }
}

} // namespace
} // namespace velqor
