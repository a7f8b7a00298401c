// Transactions between real processes: what another process sees before and
// after a commit or rollback, which transactions exclude each other, and the
// locks a transaction keeps until its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_table_locks.h"
#include "engine/storage/lock_file_format.h"
#include "engine/storage/lock_regions.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_file_events.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::InChildProcess;
using testing::TableWorld;
using testing::TempFolder;

// The syncs (of files and of the folder) and the name events (creations,
// renames, removals) a log holds.
std::pair<int, int> SyncsAndNameEvents(const testing::TFileEventLog& Log) {
    int syncs = 0;
    int names = 0;
    for (const auto& event : Log.Entries()) {
        syncs += event.Event == TFileEvent::Sync || event.Event == TFileEvent::SyncFolder ? 1 : 0;
        names += event.Event == TFileEvent::Create || event.Event == TFileEvent::Rename ||
                         event.Event == TFileEvent::Delete
                     ? 1
                     : 0;
    }
    return {syncs, names};
}

class TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        world->Create("T07_ABAS");
        world->Create("T09_OLEO");
    }

    // The record count another process reads, or -1 when it cannot open.
    int CountSeenElsewhere(const std::string& Name) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& table = other.Open(Name);
            return table.RecordCount();
        });
    }

    // The engine code (its last two digits) of a transaction another
    // process starts and commits, 0 when it succeeds.
    int TransactionElsewhere(const std::vector<std::string>& Tables) {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            const int code = CodeOf([&] {
                other.directory->StartTransaction(false, Tables);
                other.directory->CommitTransaction(false, true, false);
            });
            return code % 100;
        });
    }

    TDataDirectory& directory() { return *world->directory; }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(TransactionTest, AChangeIsInvisibleElsewhereUntilTheCommit) {
    directory().StartTransaction(false);
    // Opened inside the full transaction, the table joins it.
    TDataTable& table = world->Open("T07_ABAS");
    EXPECT_TRUE(table.InTransaction());
    AppendRecord(table, 1);
    table.FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 0);
    directory().CommitTransaction(false, true, false);
    EXPECT_FALSE(directory().InTransaction());
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 1);
    world->Close(table);
}

// The position of the first event of that kind and name, or -1.
ptrdiff_t EventAt(const std::vector<testing::TFileEventEntry>& Events, TFileEvent Event,
                  const std::string& Name) {
    for (size_t i = 0; i < Events.size(); ++i)
        if (Events[i].Event == Event && Events[i].Name == Name) return static_cast<ptrdiff_t>(i);
    return -1;
}

// Alone on the folder, a commit with force or without keeps its journal
// (durable, and so is the commit) until a sync point has synced the files
// it wrote: the sync point syncs every file the kept journals wrote, then
// removes them, oldest first, and the fresh journals made ahead, with a
// sync of the folder after, so that no journal of the process is left.
TEST_F(TransactionTest, CommitsKeepTheirJournalsUntilASyncPointSyncsTheirFiles) {
    TDataTable& first = world->Open("T07_ABAS");
    TDataTable& second = world->Open("T09_OLEO");
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(first, 1);
    directory().CommitTransaction(false, true, false);
    directory().StartTransaction(false, {"T09_OLEO"});
    AppendRecord(second, 1);
    directory().CommitTransaction(true, true, false);
    const std::vector<std::string> kept = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(kept.size(), 2u);

    testing::TFileEventLog log;
    directory().SyncWrittenFiles();
    const auto events = log.Entries();
    const ptrdiff_t firstSynced =
        EventAt(events, TFileEvent::Sync, testing::TFileEventLog::Full(folder / "T07_ABAS.dat"));
    const ptrdiff_t secondSynced =
        EventAt(events, TFileEvent::Sync, testing::TFileEventLog::Full(folder / "T09_OLEO.dat"));
    const ptrdiff_t older = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(kept[0]));
    const ptrdiff_t newer = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(kept[1]));
    ptrdiff_t folderSynced = -1;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].Event == TFileEvent::SyncFolder) folderSynced = static_cast<ptrdiff_t>(i);
    ASSERT_GE(firstSynced, 0) << log.Text();
    ASSERT_GE(secondSynced, 0) << log.Text();
    EXPECT_LT(std::max(firstSynced, secondSynced), older) << log.Text();
    EXPECT_LT(older, newer) << log.Text();
    EXPECT_LT(newer, folderSynced) << log.Text();
    std::vector<std::string> left;
    OSJournalIO().List(folder.Path(), kJournalMask, left);
    EXPECT_TRUE(left.empty()) << left.size() << " journals left";
    world->Close(first);
    world->Close(second);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 1);
    EXPECT_EQ(CountSeenElsewhere("T09_OLEO"), 1);
}

// Alone on the folder, a commit, forced or not, syncs its journal and
// nothing else, and makes or removes no name: its journal was made ahead,
// with others, under one sync of the folder. Every kKept commits a sync
// point syncs the files and moves the kept journals to fresh names, under
// one sync of the folder, for the next commits to write over: after the
// first batch no journal is made or removed, and another process sees
// every commit.
TEST_F(TransactionTest, CommitsAloneSyncTheirJournalOnlyAndMakeNoName) {
    constexpr int kKept = 32;
    TDataTable& table = world->Open("T07_ABAS");
    int32_t key = 0;
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, ++key);
    directory().CommitTransaction(true, true, false);
    ASSERT_EQ(testing_files::JournalFiles(folder.Path()).size(), 1u);
    const auto allJournals = [&] {
        std::vector<std::string> names;
        OSJournalIO().List(folder.Path(), kJournalMask, names);
        return names.size();
    };
    const size_t made = allJournals();
    int lone = 0;
    for (int n = 2; n <= 3 * kKept + 2; ++n) {
        const bool forced = n % 3 != 0;
        testing::TFileEventLog log;
        directory().StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, ++key);
        directory().CommitTransaction(forced, true, false);
        const auto [syncs, names] = SyncsAndNameEvents(log);
        const size_t kept = testing_files::JournalFiles(folder.Path()).size();
        EXPECT_EQ(allJournals(), made) << "commit " << key << "\n" << log.Text();
        if (n % kKept == 0) {
            // The sync point: the table's file, then the folder.
            EXPECT_EQ(syncs, 3) << "commit " << key << "\n" << log.Text();
            EXPECT_EQ(names, kKept) << "commit " << key << "\n" << log.Text();
            EXPECT_EQ(kept, 0u) << "commit " << key;
        } else {
            lone += syncs == 1 && names == 0 ? 1 : 0;
            EXPECT_EQ(syncs, 1) << "commit " << key << (forced ? " forced\n" : "\n") << log.Text();
            EXPECT_EQ(names, 0) << "commit " << key << "\n" << log.Text();
            EXPECT_EQ(kept, size_t(n % kKept)) << "commit " << key;
        }
        if (n == kKept + 1) {
            EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), key);
        }
    }
    EXPECT_EQ(lone, 3 * kKept + 1 - 3);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), key);
    world->Close(table);
}

// Two databases of one process on the folder (as two sessions of the
// server) taking turns at commits, full or over the table alone, forced or
// not, write them to the process's journals: once they are made ahead, no
// commit makes, removes or renames a name, syncs the folder or settles the
// other database's journal, and each syncs its own journal only.
TEST_F(TransactionTest, DatabasesOfOneProcessTakingTurnsKeepTheirCommitsInTheProcesssJournals) {
    TableWorld second(folder.Path());
    TableWorld* worlds[] = {world.get(), &second};
    TDataTable* tables[] = {&world->Open("T07_ABAS"), &second.Open("T07_ABAS")};
    struct TCase {
        int Database;
        bool Full;
        bool Forced;
    };
    const TCase cases[] = {
        {0, false, true}, {1, false, true}, {0, true, true},   {1, true, true},  {0, false, false},
        {0, true, true},  {1, false, true}, {1, false, false}, {0, true, false}, {1, true, true},
    };
    int32_t key = 0;
    for (const TCase& c : cases) {
        testing::TFileEventLog log;
        TDataDirectory& directory = *worlds[c.Database]->directory;
        if (c.Full)
            directory.StartTransaction(false);
        else
            directory.StartTransaction(false, {"T07_ABAS"});
        AppendRecord(*tables[c.Database], ++key);
        directory.CommitTransaction(c.Forced, true, false);
        const auto [syncs, names] = SyncsAndNameEvents(log);
        if (key > 1) {
            EXPECT_EQ(syncs, 1) << "commit " << key << " of database " << c.Database << "\n" << log.Text();
            EXPECT_EQ(names, 0) << "commit " << key << " of database " << c.Database << "\n" << log.Text();
        }
        EXPECT_EQ(testing_files::JournalFiles(folder.Path()).size(), size_t(key)) << "after commit " << key;
    }
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), key);
    world->Close(*tables[0]);
    second.Close(*tables[1]);
}

// A commit made beside another writer's journal cannot keep its own: a
// forced one syncs its files and leaves its journal as the spare. Once the
// other writer is gone, the next commit keeps its journal, and first removes
// the spare, durably before it writes in place: the spare's older content
// would otherwise replay over what that commit writes and a sync point
// settles later.
TEST_F(TransactionTest, ACommitThatKeepsItsJournalRemovesTheSpareBeforeWritingInPlace) {
    TDataTable& table = world->Open("T07_ABAS");
    int32_t key = 0;
    {
        testing::TChildHolding child([&] {
            auto* other = new TableWorld(folder.Path());
            TDataTable& theirs = other->Open("T09_OLEO");
            other->directory->StartTransaction(false, {"T09_OLEO"});
            AppendRecord(theirs, 1);
            other->directory->CommitTransaction(false, true, false);
        });
        ASSERT_TRUE(child.Holding());
        directory().StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, ++key);
        directory().CommitTransaction(true, true, false);
    }
    // The commit settled the other writer's journal before writing, and
    // left its own as the spare; the other writer has gone since, leaving
    // only empty journals made ahead.
    const std::vector<std::string> before = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(before.size(), 1u);
    const std::string spare = before[0];
    ASSERT_EQ(JournalWriterPid(spare), ::getpid());

    testing::TFileEventLog log;
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, ++key);
    directory().CommitTransaction(true, true, false);
    const auto events = log.Entries();
    const ptrdiff_t removed = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(spare));
    // The first sync of the folder and the first write of the table after
    // the removal (the table's stamp is written when it is locked, before).
    const std::string data = testing::TFileEventLog::Full(folder / "T07_ABAS.dat");
    ptrdiff_t folderSynced = -1;
    ptrdiff_t written = -1;
    for (size_t i = static_cast<size_t>(std::max<ptrdiff_t>(removed, 0)); i < events.size(); ++i) {
        if (folderSynced < 0 && events[i].Event == TFileEvent::SyncFolder)
            folderSynced = static_cast<ptrdiff_t>(i);
        if (written < 0 && events[i].Event == TFileEvent::Write && events[i].Name == data)
            written = static_cast<ptrdiff_t>(i);
    }
    ASSERT_GE(removed, 0) << log.Text();
    EXPECT_LT(removed, folderSynced) << log.Text();
    EXPECT_LT(folderSynced, written) << log.Text();
    const std::vector<std::string> kept = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0], spare);
    world->Close(table);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), key);
    EXPECT_EQ(CountSeenElsewhere("T09_OLEO"), 1);
}

// The journal a forced commit leaves for the next one names the table's
// files: removing the table removes it first, durably, so that a power loss
// cannot bring its stale content back over whatever later takes the name.
TEST_F(TransactionTest, RemovingATableRemovesTheJournalKeptForReuseFirst) {
    TDataTable& table = world->Open("T07_ABAS");
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, 1);
    directory().CommitTransaction(true, true, false);
    world->Close(table);
    const std::vector<std::string> spare = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(spare.size(), 1u);

    testing::TFileEventLog log;
    directory().DeleteDataTable("T07_ABAS");
    const auto events = log.Entries();
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
    const ptrdiff_t removed = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(spare[0]));
    const ptrdiff_t folderSynced =
        EventAt(events, TFileEvent::SyncFolder, testing::TFileEventLog::Full(folder.Path()));
    const ptrdiff_t tableGone =
        EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(folder / "T07_ABAS.dat"));
    ASSERT_GE(removed, 0) << log.Text();
    EXPECT_LT(removed, folderSynced) << log.Text();
    EXPECT_LT(folderSynced, tableGone) << log.Text();
}

// Another process keeps the journal of its commit without force: a commit
// here that writes the same table first syncs the table's files and
// removes that journal, which could otherwise replay over it after a power
// loss. Opening the table does not wait for it.
TEST_F(TransactionTest, AnotherWritersKeptJournalIsSettledBeforeACommitWritesTheSameTable) {
    testing::TChildHolding child([&] {
        auto* other = new TableWorld(folder.Path());
        TDataTable& table = other->Open("T07_ABAS");
        other->directory->StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, 1);
        other->directory->CommitTransaction(false, true, false);
    });
    ASSERT_TRUE(child.Holding());
    const std::vector<std::string> kept = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(kept.size(), 1u);

    testing::TFileEventLog log;
    TDataTable& table = world->Open("T07_ABAS");
    EXPECT_EQ(table.RecordCount(), 1);
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, 2);
    directory().CommitTransaction(false, true, false);
    const auto events = log.Entries();
    const std::string data = testing::TFileEventLog::Full(folder / "T07_ABAS.dat");
    const ptrdiff_t synced = EventAt(events, TFileEvent::Sync, data);
    const ptrdiff_t removed = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(kept[0]));
    const ptrdiff_t written = EventAt(events, TFileEvent::Write, data);
    ASSERT_GE(synced, 0) << log.Text();
    EXPECT_LT(synced, removed) << log.Text();
    EXPECT_LT(removed, written) << log.Text();
    EXPECT_EQ(table.RecordCount(), 2);
    world->Close(table);
    child.Release();
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 2);
}

// The same for a full transaction: its start finds the kept journal under
// its lock and settles it before the lock is held again.
TEST_F(TransactionTest, AnotherWritersKeptJournalIsSettledBeforeAFullTransactionWritesTheSameTable) {
    testing::TChildHolding child([&] {
        auto* other = new TableWorld(folder.Path());
        TDataTable& table = other->Open("T07_ABAS");
        other->directory->StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, 1);
        other->directory->CommitTransaction(false, true, false);
    });
    ASSERT_TRUE(child.Holding());
    const std::vector<std::string> kept = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(kept.size(), 1u);

    testing::TFileEventLog log;
    TDataTable& table = world->Open("T07_ABAS");
    directory().StartTransaction(false);
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
    AppendRecord(table, 2);
    directory().CommitTransaction(false, true, false);
    const auto events = log.Entries();
    const std::string data = testing::TFileEventLog::Full(folder / "T07_ABAS.dat");
    const ptrdiff_t synced = EventAt(events, TFileEvent::Sync, data);
    const ptrdiff_t removed = EventAt(events, TFileEvent::Delete, testing::TFileEventLog::Full(kept[0]));
    const ptrdiff_t written = EventAt(events, TFileEvent::Write, data);
    ASSERT_GE(synced, 0) << log.Text();
    EXPECT_LT(synced, removed) << log.Text();
    EXPECT_LT(removed, written) << log.Text();
    world->Close(table);
    child.Release();
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 2);
}

// A reader that sees another writer's commit leaves the journal that
// writer keeps: the bytes are in place, and nothing is synced for it. Its
// own commit over the same table then settles it first.
TEST_F(TransactionTest, AReaderLeavesAnotherWritersKeptJournalAndItsOwnCommitSettlesIt) {
    TDataTable& table = world->Open("T07_ABAS");
    testing::TChildHolding child([&] {
        auto* other = new TableWorld(folder.Path());
        TDataTable& otherTable = other->Open("T07_ABAS");
        other->directory->StartTransaction(false, {"T07_ABAS"});
        AppendRecord(otherTable, 1);
        other->directory->CommitTransaction(false, true, false);
    });
    ASSERT_TRUE(child.Holding());
    const std::vector<std::string> kept = testing_files::JournalFiles(folder.Path());
    ASSERT_EQ(kept.size(), 1u);

    testing::TFileEventLog log;
    EXPECT_TRUE(table.ReadLockTable());
    EXPECT_EQ(table.RecordCount(), 1);
    table.ReadUnlockTable();
    for (const auto& event : log.Entries())
        EXPECT_NE(event.Event, TFileEvent::Sync) << log.Text();
    EXPECT_EQ(testing_files::JournalFiles(folder.Path()), kept);

    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, 2);
    directory().CommitTransaction(false, true, false);
    const std::vector<std::string> left = testing_files::JournalFiles(folder.Path());
    EXPECT_TRUE(std::find(left.begin(), left.end(), kept[0]) == left.end());
    world->Close(table);
    child.Release();
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 2);
}

// Writes Bytes into the file at Offset.
void PutBytesAt(const std::string& Name, int64_t Offset, const std::vector<uint8_t>& Bytes) {
    std::fstream file(Name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(Offset);
    file.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Counts the folder's listings.
class TListCountingJournalIO : public TOSJournalIO {
  public:
    bool List(const std::string& folder, const std::string& mask, std::vector<std::string>& names) override {
        ++Lists;
        return TOSJournalIO::List(folder, mask, names);
    }
    int Lists = 0;
};

// Commits learn of other writers' journals from the count in the lock file:
// with none about, no commit (full or restricted, forced or not) and no
// transaction start lists the folder. A writer that dies with its journal
// whole raises the count, so a database opened before it still finds and
// replays the journal at its next start, and lists no more afterwards.
TEST_F(TransactionTest, CommitsListTheFolderOnlyWhileTheCountShowsAnotherWritersJournal) {
    TListCountingJournalIO io;
    directory().SetJournalIO(&io);
    TDataTable& first = world->Open("T07_ABAS");
    TDataTable& second = world->Open("T09_OLEO");
    int32_t id = 0;
    for (const bool full : {true, false})
        for (const bool forced : {false, true}) {
            if (full)
                directory().StartTransaction(false);
            else
                directory().StartTransaction(false, {"T07_ABAS", "T09_OLEO"});
            AppendRecord(first, ++id);
            AppendRecord(second, id);
            directory().CommitTransaction(forced, true, false);
        }
    EXPECT_EQ(io.Lists, 0);
    // The other writer then finds no journal of this process to settle.
    directory().SyncWrittenFiles();

    const int crashed = InChildProcess([&] {
        TableWorld other(folder.Path());
        TDataTable& table = other.Open("T07_ABAS");
        testing_files::TCrashPointJournalIO crash(2);
        other.directory->SetJournalIO(&crash);
        other.directory->StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, 100);
        other.directory->CommitTransaction(true, true, false);
        return 0;
    });
    ASSERT_EQ(crashed, testing_files::kCrashExit);
    ASSERT_EQ(testing_files::JournalFiles(folder.Path()).size(), 1u);
    directory().StartTransaction(false);
    EXPECT_GT(io.Lists, 0);
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
    EXPECT_EQ(first.RecordCount(), 5);
    AppendRecord(second, ++id);
    directory().CommitTransaction(true, true, false);

    io.Lists = 0;
    directory().StartTransaction(false, {"T09_OLEO"});
    AppendRecord(second, ++id);
    directory().CommitTransaction(false, true, false);
    EXPECT_EQ(io.Lists, 0);
    directory().SetJournalIO(nullptr);
    world->Close(first);
    world->Close(second);
}

// Counts the looks for single journals.
class TExistsCountingJournalIO : public TOSJournalIO {
  public:
    bool Exists(const std::string& fileName) override {
        ++Looks;
        return TOSJournalIO::Exists(fileName);
    }
    int Looks = 0;
};

// Commits without force keep their journals: later commits look for them one
// by one only when another process has removed journals since the last look.
// Another process that settles them and then leaves a journal of its own,
// which takes their place in the count, is still found.
TEST_F(TransactionTest, KeptJournalsAreLookedForOnlyAfterAnotherProcessRemovedJournals) {
    TExistsCountingJournalIO io;
    directory().SetJournalIO(&io);
    TDataTable& table = world->Open("T07_ABAS");
    constexpr int kCommits = 8;
    for (int32_t id = 1; id <= kCommits; ++id) {
        directory().StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, id);
        directory().CommitTransaction(false, true, false);
    }
    ASSERT_EQ(testing_files::JournalFiles(folder.Path()).size(), size_t{kCommits});
    EXPECT_LE(io.Looks, 1);

    const int crashed = InChildProcess([&] {
        TableWorld other(folder.Path());
        TDataTable& otherTable = other.Open("T07_ABAS");
        // The start settles the kept journals: synced and removed.
        other.directory->StartTransaction(false, {"T07_ABAS"});
        if (!testing_files::JournalFiles(folder.Path()).empty()) return 1;
        testing_files::TCrashPointJournalIO crash(2);
        other.directory->SetJournalIO(&crash);
        AppendRecord(otherTable, 100);
        other.directory->CommitTransaction(true, true, false);
        return 0;
    });
    ASSERT_EQ(crashed, testing_files::kCrashExit);
    ASSERT_EQ(testing_files::JournalFiles(folder.Path()).size(), 1u);
    // Counted: that journal and the empty ones this process made ahead.
    std::vector<std::string> named;
    OSJournalIO().List(folder.Path(), kJournalMask, named);
    ASSERT_EQ(directory().Locks()->JournalCount(), static_cast<int64_t>(named.size()));
    directory().StartTransaction(false, {"T07_ABAS"});
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
    EXPECT_EQ(table.RecordCount(), kCommits + 1);
    AppendRecord(table, kCommits + 1);
    directory().CommitTransaction(true, true, false);
    directory().SetJournalIO(nullptr);
    world->Close(table);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), kCommits + 2);
}

// A count left too high (a writer died between counting its journal and
// making it) costs one look at the folder, which counts again; a count that
// cannot be read whole is no count, and the folder is listed.
TEST_F(TransactionTest, ACountThatIsTooHighOrDamagedIsCountedAgainByTheNextLook) {
    TListCountingJournalIO io;
    directory().SetJournalIO(&io);
    TDataTable& table = world->Open("T07_ABAS");
    const std::string lockFile = folder / "velqor.lck";
    int32_t id = 0;
    for (const std::vector<uint8_t>& record : {EncodeJournalCount(3), std::vector<uint8_t>(16, 0xAB)}) {
        PutBytesAt(lockFile, kJournalCountOffset, record);
        io.Lists = 0;
        directory().StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, ++id);
        directory().CommitTransaction(true, true, false);
        EXPECT_GT(io.Lists, 0);
        io.Lists = 0;
        directory().StartTransaction(false, {"T07_ABAS"});
        AppendRecord(table, ++id);
        directory().CommitTransaction(true, true, false);
        EXPECT_EQ(io.Lists, 0);
    }
    directory().SetJournalIO(nullptr);
    world->Close(table);
}

// A lock file removed under an open database leaves no count to trust: the
// folder is listed, so that no journal is passed over.
TEST_F(TransactionTest, ALockFileRemovedUnderAnOpenDatabaseLeavesNoCountToTrust) {
    EXPECT_EQ(directory().Locks()->JournalCount(), 0);
    EXPECT_FALSE(directory().OtherJournalsMayExist());
    std::filesystem::remove(folder / "velqor.lck");
    EXPECT_EQ(directory().Locks()->JournalCount(), -1);
    EXPECT_TRUE(directory().OtherJournalsMayExist());
}

TEST_F(TransactionTest, ARollbackRestoresContentAndRecordCount) {
    TDataTable& table = world->Open("T07_ABAS");
    const auto size = std::filesystem::file_size(folder / "T07_ABAS.dat");
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, 1);
    AppendRecord(table, 2);
    EXPECT_EQ(table.RecordCount(), 2);
    directory().RollbackTransaction(false);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.DataFile().GetNextFreeRecordNumber(), 1);
    EXPECT_EQ(std::filesystem::file_size(folder / "T07_ABAS.dat"), size);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 0);
    world->Close(table);
}

TEST_F(TransactionTest, AnExclusiveTableWritesNothingEarlyInsideATransaction) {
    TDataTable& table = world->Open("T07_ABAS", true);
    world->engine.SetMaxDataBufferCount(2);
    table.FreeBuffers(true, false, false);
    directory().StartTransaction(false, {"T07_ABAS"});
    // More blocks than the cache holds: it grows instead of writing.
    for (int32_t id = 1; id <= 20; ++id)
        AppendRecord(table, id);
    const auto size = std::filesystem::file_size(folder / "T07_ABAS.dat");
    directory().RollbackTransaction(false);
    EXPECT_EQ(std::filesystem::file_size(folder / "T07_ABAS.dat"), size);
    EXPECT_EQ(table.RecordCount(), 0);
    world->Close(table);
}

TEST_F(TransactionTest, RestrictedTransactionsOnOtherTablesRunSideBySideWhileAFullOneWaits) {
    directory().StartTransaction(false, {"T07_ABAS"});
    EXPECT_TRUE(directory().RestrictedTransaction());
    EXPECT_EQ(TransactionElsewhere({"T09_OLEO"}), 0);
    EXPECT_EQ(TransactionElsewhere({"T07_ABAS"}), VELQOR_TRANSLOCK % 100);
    EXPECT_EQ(TransactionElsewhere({}), VELQOR_TRANSLOCK % 100);
    directory().CommitTransaction(false, true, false);
    EXPECT_EQ(TransactionElsewhere({}), 0);
}

TEST_F(TransactionTest, AListedTableThatWasNotOpenIsHeldUntilTheEnd) {
    directory().StartTransaction(false, {"T09_OLEO"});
    EXPECT_EQ(directory().DataTableCount(), 1u);
    directory().CommitTransaction(false, true, false);
    EXPECT_EQ(directory().DataTableCount(), 0u);
}

TEST_F(TransactionTest, ACheckpointWritesAndKeepsTheTransactionOpen) {
    TDataTable& table = world->Open("T07_ABAS");
    directory().StartTransaction(false, {"T07_ABAS"});
    AppendRecord(table, 1);
    directory().CommitTransaction(false, false, false);
    EXPECT_TRUE(directory().InTransaction());
    EXPECT_TRUE(table.InTransaction());
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 1);
    AppendRecord(table, 2);
    directory().RollbackTransaction(false);
    // What the checkpoint wrote stays.
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(CountSeenElsewhere("T07_ABAS"), 1);
    world->Close(table);
}

TEST_F(TransactionTest, ARecordUnlockedInsideATransactionStaysLockedUntilItsEnd) {
    TDataTable& table = world->Open("T07_ABAS");
    directory().StartTransaction(false, {"T07_ABAS"});
    table.LockRecord(3);
    table.ReadUnlockTable();
    table.UnlockRecord(3);
    EXPECT_TRUE(table.CheckForTransactionRecordLock(3));
    const auto lockElsewhere = [&] {
        return InChildProcess([&] {
            TableWorld other(folder.Path());
            TDataTable& theirs = other.Open("T07_ABAS");
            return CodeOf([&] { theirs.LockRecord(3); }) == 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(lockElsewhere(), 1);
    // Locked again inside the transaction: no second byte is taken.
    table.LockRecord(3);
    table.ReadUnlockTable();
    table.UnlockRecord(3);
    directory().CommitTransaction(false, true, false);
    EXPECT_FALSE(table.RecordIsLocked(3));
    EXPECT_EQ(lockElsewhere(), 0);
    world->Close(table);
}

TEST_F(TransactionTest, TheEndOfATransactionReleasesEveryRecordItHeld) {
    TDataTable& table = world->Open("T07_ABAS");
    directory().StartTransaction(false, {"T07_ABAS"});
    for (int32_t record = 1; record <= 6; ++record) {
        table.LockRecord(record);
        table.ReadUnlockTable();
        table.UnlockRecord(record);
    }
    directory().CommitTransaction(false, true, false);
    // Every one of them can be locked elsewhere now, the first included.
    const int refused = InChildProcess([&] {
        TableWorld other(folder.Path());
        TDataTable& theirs = other.Open("T07_ABAS");
        int count = 0;
        for (int32_t record = 1; record <= 6; ++record)
            if (CodeOf([&] { theirs.LockRecord(record); }) != 0) ++count;
        return count;
    });
    EXPECT_EQ(refused, 0);
    world->Close(table);
}

TEST_F(TransactionTest, ARestrictedStartThatCannotOpenATableLeavesNoTransaction) {
    EXPECT_EQ(CodeOf([&] {
                  directory().StartTransaction(false, {"T07_ABAS", "T99_NADA"});
              }),
              VELQOR_OSENOENT);
    EXPECT_FALSE(directory().InTransaction());
    EXPECT_FALSE(directory().RestrictedTransaction());
    EXPECT_EQ(directory().DataTableCount(), 0u);
    EXPECT_EQ(TransactionElsewhere({}), 0);
}

TEST_F(TransactionTest, ARollbackRollsEveryTableBackEvenWhenOneCannotLetGo) {
    TDataTable& abas = world->Open("T07_ABAS");
    TDataTable& oleo = world->Open("T09_OLEO");
    directory().StartTransaction(false, {"T07_ABAS", "T09_OLEO"});
    AppendRecord(abas, 1);
    AppendRecord(oleo, 1);
    // The table that rolls back first (the last one listed) loses its
    // transaction byte behind its back: its release is refused.
    ASSERT_TRUE(directory().Locks()->UnlockRange(
        1, TableTransLockByte(world->engine.LockLayout(), oleo.DataTableLocks()->TableID())));
    EXPECT_EQ(CodeOf([&] { directory().RollbackTransaction(false); }), VELQOR_TRANSUNLOCK);
    EXPECT_FALSE(directory().InTransaction());
    EXPECT_FALSE(abas.InTransaction());
    EXPECT_FALSE(oleo.InTransaction());
    EXPECT_EQ(abas.RecordCount(), 0);
    EXPECT_EQ(oleo.RecordCount(), 0);
    EXPECT_EQ(TransactionElsewhere({}), 0);
    world->Close(abas);
    world->Close(oleo);
}

TEST_F(TransactionTest, TriggersReportEachStepUnlessSuppressed) {
    static std::vector<int> steps;
    steps.clear();
    world->engine.Hooks().SetTransactionTriggerCallback(
        nullptr, [](void*, uint8_t Type, TDataSession*, TDataDirectory*, const std::vector<std::string>&) {
            steps.push_back(Type);
            return true;
        });
    directory().StartTransaction(false);
    directory().StartTransaction(false);
    directory().CommitTransaction(false, true, false);
    directory().CommitTransaction(false, true, false);
    directory().StartTransaction(false, {"T07_ABAS"});
    directory().RollbackTransaction(false);
    directory().SetSuppressTriggers(true);
    directory().StartTransaction(false);
    directory().RollbackTransaction(false);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 2}));
}

TEST_F(TransactionTest, ReleasingAMarkedEntryNeverReleasesTheDatabaseLock) {
    // The last table ID's transaction byte starts where the database's
    // transaction range starts: the entry, only marked by the database
    // lock, must not release that range by its start.
    TDataDirectoryLocks& locks = *directory().Locks();
    TDataTableLocks last(locks, 4096, "Last");
    locks.TransLockDataDirectory();
    TLockStates marked;
    marked.Include(lsTransLocked);
    last.SetLockStates(marked);
    last.TransUnlock();
    EXPECT_EQ(TransactionElsewhere({}), VELQOR_TRANSLOCK % 100);
    locks.TransUnlockDataDirectory();
    EXPECT_EQ(TransactionElsewhere({}), 0);
}

} // namespace
} // namespace velqor
