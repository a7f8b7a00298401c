// A process killed while an alter copies records, or at any step while the
// new files move into place, leaves a table that opens wholly old or wholly
// new and that verify finds sound. VELQOR_REBUILD_CRASH_COUNT sets how many
// kill points each kind tries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/cursor/test_rebuilt_tables.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/test_journal_io.h"

namespace velqor {
namespace {

using testing::FolderFiles;
using testing::ReadAll;
using testing::RebuildWorld;
using testing::TReadRecord;
using testing::WithoutSlots;
using testing_files::kCrashExit;
using testing_files::TCrashPointJournalIO;

int CrashCount() {
    const char* value = std::getenv("VELQOR_REBUILD_CRASH_COUNT");
    const int count = value != nullptr ? std::atoi(value) : 0;
    return count > 0 ? count : 12;
}

enum class TKill { WhileCopying, WhileMoving };

// Alters Fuel in a child of its own, adding a field with a default, and
// kills it at the Point-th kill point of the kind; the child's exit status.
int AlterInChild(RebuildWorld& World, bool InDataFolder, TKill Kill, int Point, int Points) {
    World.world.reset();
    return testing::InChildProcess([&] {
        testing::TableWorld world(World.data.Path());
        world.session.SetPrivateDirectory(World.temp.Path());
        world.engine.SetTempTablesInDataDirectory(InDataFolder);
        TCrashPointJournalIO io(Point);
        if (Kill == TKill::WhileMoving) world.directory->SetJournalIO(&io);
        auto cursor = testing::NewCursor(*world.directory, "Fuel", true);
        static int killAt = 0;
        killAt = Point * 100 / (Points + 1);
        if (Kill == TKill::WhileCopying)
            cursor->SetProgressCallback(nullptr, [](void*, uint16_t Percent) -> bool {
                if (Percent >= killAt) ::_exit(kCrashExit);
                return true;
            });
        testing::AlterTableTo(*cursor, testing::AddExtraField);
        cursor.reset();
        world.directory->SetJournalIO(nullptr);
        return 0;
    });
}

TEST(TableRebuildCrash, AKilledAlterLeavesTheOldTableOrTheNewOneSound) {
    const int points = CrashCount();
    for (const bool inDataFolder : {false, true})
        for (const TKill kill : {TKill::WhileCopying, TKill::WhileMoving}) {
            bool completed = false;
            for (int point = 1; point <= points && !completed; ++point) {
                SCOPED_TRACE(::testing::Message() << "in data folder " << inDataFolder << ", moving "
                                                  << (kill == TKill::WhileMoving) << ", point " << point);
                RebuildWorld world;
                world.MakeFuel("Fuel", 30);
                const std::vector<TReadRecord> old = WithoutSlots(ReadAll(world.Directory(), "Fuel"));
                const int status = AlterInChild(world, inDataFolder, kill, point, points);
                ASSERT_TRUE(status == 0 || status == kCrashExit) << status;
                completed = status == 0;
                world.world = std::make_unique<testing::TableWorld>(world.data.Path());

                // The open finishes or undoes what the child left.
                auto cursor = world.Cursor("Fuel");
                cursor->OpenCursor();
                const uint16_t fields = cursor->FieldCount();
                cursor->CloseCursor();
                const std::vector<TReadRecord> now = WithoutSlots(ReadAll(world.Directory(), "Fuel"));
                if (fields == 5) {
                    EXPECT_FALSE(completed);
                    EXPECT_EQ(now, old);
                } else {
                    ASSERT_EQ(fields, 6);
                    ASSERT_EQ(now.size(), old.size());
                    for (size_t i = 0; i < now.size(); ++i) {
                        EXPECT_EQ(now[i].ID, old[i].ID);
                        EXPECT_EQ(now[i].Blobs, old[i].Blobs);
                        EXPECT_EQ(now[i].Values, old[i].Values + std::string("\x01\x2a\0\0\0", 5));
                    }
                }
                EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
                for (const auto& [name, content] : FolderFiles(world.data.Path())) {
                    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
                    EXPECT_EQ(name.find(".jnl"), std::string::npos) << name;
                }
            }
        }
}

} // namespace
} // namespace velqor
