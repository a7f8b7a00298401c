// COMMIT FLUSH outside a transaction: INSERT ... VALUES, UPDATE and DELETE
// have their change durable before the statement returns (the table's files
// synced, or the journal that holds it, when the process is alone on the
// folder), and without it no table file is synced.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/test_file_events.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TFileEventEntry;
using testing::TFileEventLog;

class DataChangeFlush : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine.Initialize("velqor.lck");
        Database = Session.OpenDataDirectory("Frota", Folder.Path(), false, false, false);
        TCursorCreateParams params;
        params.Table.IndexPageSize = 1024;
        params.Table.BlobBlockSize = 512;
        params.Table.FieldDefinitions = {testing::Field(1, "a", dtInteger, 0),
                                         testing::Field(2, "s", dtString, 20)};
        params.Table.IndexDefinitions.resize(IndexSlotCount);
        params.Table.IndexDefinitions[0] = MakeAutoPrimaryIndex();
        TDataCursor maker(*Database);
        maker.SetTableName("t");
        maker.SetExclusive(true);
        maker.CreateTable(params);
        Execute("INSERT INTO t (a, s) VALUES (1, 'um')");
    }
    void TearDown() override { Session.CloseDataDirectory(Database, false); }

    void Execute(const std::string& Text) {
        TQueryStatement statement(*Database);
        statement.SetParseOnly(false);
        statement.PrepareStatement(Text, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    }

    testing::TempFolder Folder;
    TEngineInstance Instance;
    TDataEngine& Engine = Instance.Handle();
    TDataSession Session{Engine};
    TDataDirectory* Database = nullptr;
};

// Whether every write to a file of the table among the events was synced
// after it, and at least one was.
bool TableSynced(const std::vector<TFileEventEntry>& Events, const std::string& Folder) {
    const std::string prefix = TFileEventLog::Full(Folder) + "/t.";
    std::vector<std::string> unsynced;
    bool written = false;
    for (const TFileEventEntry& event : Events) {
        if (event.Name.compare(0, prefix.size(), prefix) != 0) continue;
        if (event.Event == TFileEvent::Write) {
            written = true;
            unsynced.push_back(event.Name);
        }
        if (event.Event == TFileEvent::Sync) std::erase(unsynced, event.Name);
    }
    return written && unsynced.empty();
}

// Whether a journal was synced among the events: a commit alone on the
// folder is durable once its journal is.
bool JournalSynced(const std::vector<TFileEventEntry>& Events) {
    for (const TFileEventEntry& event : Events)
        if (event.Event == TFileEvent::Sync && event.Name.ends_with(".jnl")) return true;
    return false;
}

bool ChangeDurable(const std::vector<TFileEventEntry>& Events, const std::string& Folder) {
    return TableSynced(Events, Folder) || JournalSynced(Events);
}

bool AnyTableSync(const std::vector<TFileEventEntry>& Events, const std::string& Folder) {
    const std::string prefix = TFileEventLog::Full(Folder) + "/t.";
    for (const TFileEventEntry& event : Events)
        if (event.Event == TFileEvent::Sync && event.Name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

TEST_F(DataChangeFlush, AChangeWithFlushIsSyncedBeforeTheStatementReturnsAndOneWithoutIsNot) {
    const char* statements[][2] = {
        {"INSERT INTO t (a, s) VALUES (2, 'dois') COMMIT FLUSH", "INSERT INTO t (a, s) VALUES (3, 'tres')"},
        {"UPDATE t SET s = 'outro' WHERE a = 1 COMMIT FLUSH", "UPDATE t SET s = 'mais' WHERE a = 1"},
        {"DELETE FROM t WHERE a = 2 COMMIT FLUSH", "DELETE FROM t WHERE a = 3"},
    };
    for (const auto& pair : statements) {
        std::vector<TFileEventEntry> flushed;
        std::vector<TFileEventEntry> plain;
        {
            TFileEventLog log;
            Execute(pair[0]);
            flushed = log.Entries();
        }
        {
            TFileEventLog log;
            Execute(pair[1]);
            plain = log.Entries();
        }
        EXPECT_TRUE(ChangeDurable(flushed, Folder.Path())) << pair[0];
        EXPECT_FALSE(AnyTableSync(plain, Folder.Path())) << pair[1];
    }
}

// A canned result is a temporary table: emptied and filled again at each
// execution, it is never synced, even when the session forces flushes.
TEST_F(DataChangeFlush, ACannedResultIsNeverSyncedEvenWhenTheSessionForcesFlushes) {
    Session.SetForceBufferFlush(true);
    TQueryStatement statement(*Database);
    statement.SetParseOnly(false);
    statement.PrepareStatement("SELECT a, s FROM t WHERE s = 'um' ORDER BY s", 1, 1);
    std::vector<TFileEventEntry> events;
    {
        TFileEventLog log;
        for (int run = 0; run < 2; ++run) {
            TDataCursor* result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, {}, false, plan, false, false, false);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->RecordCount(), 1);
        }
        events = log.Entries();
    }
    for (const TFileEventEntry& event : events)
        EXPECT_NE(event.Event, TFileEvent::Sync) << event.Name;
    // A change to a table of the database is still made durable.
    std::vector<TFileEventEntry> change;
    {
        TFileEventLog log;
        Execute("INSERT INTO t (a, s) VALUES (2, 'dois')");
        change = log.Entries();
    }
    EXPECT_TRUE(ChangeDurable(change, Folder.Path()));
}

} // namespace
} // namespace velqor
