/*
 * Exercises the list of open tables a database directory keeps, and the files behind it, against
 * real temporary folders and, in one test, the in-memory database. A fixture builds an engine, a
 * session and a directory whose tables are test doubles with settable flags and counters, so a
 * test can put a table into a given state and read back what the directory did to it. The rules of
 * use are driven by a table of cases: each case prepares a state, performs one action, and then
 * compares the raised code, the list and the files. Single tests cover the rest: transactions,
 * failed opens, renames, read-only databases, name listing, reset and progress callbacks. A test
 * must call Open, or set the directory itself, before it uses the table helpers.
 */
#include "engine/storage/data_directory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/test_data_tables.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RaisedCode;
using testing::TempFolder;
using testing::TestDataTable;

// Members are destroyed in reverse order, so the session goes before the table factory it was
// given, the folder it works in and the engine instance it refers to. Keep that order when adding
// members.
class DataDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs against an empty path.
        ASSERT_FALSE(folder.Path().empty());
        engine.Initialize("velqor.lck");
        // The factory must be set before the first table is opened, because the helpers below cast
        // every table to TestDataTable.
        session.SetDataTableFactory(&factory);
    }

    TDataDirectory& Open(bool KeepTablesOpen = false) {
        directory = session.OpenDataDirectory("Data", folder.Path(), KeepTablesOpen, false, false);
        return *directory;
    }

    TestDataTable* OpenTable(const std::string& Name, bool Exclusive = false) {
        return static_cast<TestDataTable*>(
            directory->OpenDataTable(Name, "", Exclusive, false, false, false, false, true));
    }

    void CloseTable(IDataTable* Table) { directory->CloseDataTable(Table, true, false, false, false); }

    // Returns null when the name is not listed. The index cannot be used in that case: a failed
    // search still sets it, to the place where the name would be inserted.
    TestDataTable* Listed(const std::string& Name) const {
        size_t index = 0;
        if (!directory->FindTablePosition(Name, index)) return nullptr;
        return static_cast<TestDataTable*>(&directory->DataTable(index));
    }

    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete when this returns. No BLOB file is made.
    void MakeFiles(const std::string& Name) {
        std::ofstream(folder / (Name + ".dat")) << "d";
        std::ofstream(folder / (Name + ".idx")) << "i";
    }

    // One missing file of the two is enough for false.
    bool HasFiles(const std::string& Name) const {
        return std::filesystem::exists(folder / (Name + ".dat")) &&
               std::filesystem::exists(folder / (Name + ".idx"));
    }

    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    TempFolder folder;
    testing::TestDataTableFactory factory;
    TDataSession session{engine};
    // Set by Open and null until then; the pointer comes from the session and is not deleted here.
    TDataDirectory* directory = nullptr;
};

TEST_F(DataDirectoryTest, TablesStaySortedByNameIgnoringCaseAndBlanks) {
    Open();
    for (const char* name : {"delta", "Alpha", "charlie", "BRAVO"})
        OpenTable(name);
    // Stops the test before the loop below could index past the end of a shorter list.
    ASSERT_EQ(directory->DataTableCount(), 4u);
    const char* sorted[] = {"Alpha", "BRAVO", "charlie", "delta"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(directory->DataTable(i).TableName(), sorted[i]);
    // The odd start value shows that the search really writes the index. A hit gives the position,
    // so " CHARLIE " gives 2. A miss gives the insertion point: "Beta" falls between Alpha and
    // BRAVO and gives 1, "zulu" comes after all four and gives 4.
    size_t index = 99;
    EXPECT_TRUE(directory->FindTablePosition(" CHARLIE ", index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(directory->FindTablePosition("Beta", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(directory->FindTablePosition("zulu", index));
    EXPECT_EQ(index, 4u);
    // A second open shares the object.
    EXPECT_EQ(OpenTable("alpha"), Listed("Alpha"));
    EXPECT_EQ(Listed("Alpha")->UseCount(), 2);
    // Five opens made four objects, as the second open of Alpha only raised its use count.
    EXPECT_EQ(factory.made, 4);
}

// The state a table object is in before the action of a case.
enum class Held {
    None,                  // no object
    ByCursor,              // one cursor has it open, shared
    ByExclusiveCursor,     // one cursor has it open exclusively
    KeptOpen,              // no user, files kept open by the database
    ByTransaction,         // no user, held by the open transaction
    ByExclusiveTransaction // the same for a table opened exclusively
};

// CloseLast hands the prepared table to the close, so it fits only cases where a cursor still has
// the table open.
enum class Action { OpenShared, OpenExclusive, Create, Rename, Delete, CloseLast };

struct RuleCase {
    const char* what;
    Held held;
    // Must be true for KeptOpen; otherwise the close in Prepare would free the object instead of
    // keeping it.
    bool keepTablesOpen;
    Action action;
    // The error code the action must raise, or 0 when it must succeed.
    uint16_t code;
    bool listedAfter; // an object named T1 is still listed afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.what;
}

class DataDirectoryRulesTest : public DataDirectoryTest, public ::testing::WithParamInterface<RuleCase> {
  protected:
    // Brings T1 into the state of the case and returns its object, or null for Held::None. The
    // files are made in every case, so rename and delete have something to work on even without an
    // object.
    TestDataTable* Prepare(const RuleCase& c) {
        MakeFiles("T1");
        Open(c.keepTablesOpen);
        if (c.held == Held::None) return nullptr;
        const bool exclusive = c.held == Held::ByExclusiveCursor || c.held == Held::ByExclusiveTransaction;
        TestDataTable* table = OpenTable("T1", exclusive);
        // The flag has to be set before the close below, which would otherwise drop a table
        // without users from the list.
        if (c.held == Held::ByTransaction || c.held == Held::ByExclusiveTransaction)
            table->inTransaction = true;
        if (c.held == Held::KeptOpen || c.held == Held::ByTransaction ||
            c.held == Held::ByExclusiveTransaction)
            CloseTable(table);
        return table;
    }

    void Act(const RuleCase& c, TestDataTable* table) {
        switch (c.action) {
        case Action::OpenShared:
            OpenTable("T1");
            break;
        case Action::OpenExclusive:
            OpenTable("T1", true);
            break;
        case Action::Create:
            directory->CreateDataTable("T1", {}, false);
            break;
        case Action::Rename:
            directory->RenameDataTable("T1", *directory, "T2", false);
            break;
        case Action::Delete:
            directory->DeleteDataTable("T1");
            break;
        case Action::CloseLast:
            CloseTable(table);
            break;
        }
    }
};

// After a successful action the table pointer may refer to a freed object, for instance after
// Delete or CloseLast. From then on it is only compared with null; it is compared with the listed
// object only after a refusal.
TEST_P(DataDirectoryRulesTest, FollowsTheRulesOfUse) {
    const RuleCase& c = GetParam();
    TestDataTable* table = Prepare(c);
    if (table != nullptr) {
        // Confirms that the preparation left the object listed; without that the action would test
        // another state.
        ASSERT_EQ(Listed("T1"), table);
    }
    EXPECT_EQ(RaisedCode([&] { Act(c, table); }), c.code);
    EXPECT_EQ(Listed("T1") != nullptr, c.listedAfter);
    if (c.code != 0) {
        // A refusal changes nothing.
        EXPECT_TRUE(HasFiles("T1"));
        if (table != nullptr) {
            EXPECT_EQ(Listed("T1"), table);
        }
        return;
    }
    switch (c.action) {
    case Action::Rename:
        EXPECT_FALSE(HasFiles("T1"));
        EXPECT_TRUE(HasFiles("T2"));
        // A kept object follows its table to the new name, with its files closed. Where there was
        // no object before, the rename makes none.
        EXPECT_EQ(Listed("T2") != nullptr, table != nullptr);
        if (table != nullptr) {
            EXPECT_FALSE(Listed("T2")->open);
        }
        break;
    case Action::Delete:
        EXPECT_FALSE(HasFiles("T1"));
        break;
    case Action::Create:
        ASSERT_NE(Listed("T1"), nullptr);
        // Creating a table leaves it open exclusively with one user, whether or not a kept object
        // was there before.
        EXPECT_TRUE(Listed("T1")->exclusive);
        EXPECT_EQ(Listed("T1")->UseCount(), 1);
        break;
    default:
        break;
    }
}

// Each row's name becomes part of a test name, so it must be unique and made of letters and digits
// only. As an example, ExclusiveOpenOfAKeptTable opens T1 shared and closes it with tables kept
// open, then asks for an exclusive open: that raises 11013 and T1 stays listed. In the last row
// the table was opened exclusively, and it leaves the list on its last close although tables are
// kept open.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectoryRulesTest,
    ::testing::Values(
        RuleCase{"SharedOpenOfASharedTable", Held::ByCursor, false, Action::OpenShared, 0, true},
        RuleCase{"ExclusiveOpenOfATableInUse", Held::ByCursor, false, Action::OpenExclusive, 11013, true},
        RuleCase{"SharedOpenOfAnExclusiveTable", Held::ByExclusiveCursor, false, Action::OpenShared, 11013,
                 true},
        RuleCase{"SharedOpenOfAKeptTable", Held::KeptOpen, true, Action::OpenShared, 0, true},
        RuleCase{"ExclusiveOpenOfAKeptTable", Held::KeptOpen, true, Action::OpenExclusive, 11013, true},
        RuleCase{"SharedOpenOfATransactionTable", Held::ByTransaction, false, Action::OpenShared, 0, true},
        RuleCase{"ExclusiveOpenOfASharedTransactionTable", Held::ByTransaction, false, Action::OpenExclusive,
                 11013, true},
        RuleCase{"ExclusiveOpenOfAnExclusiveTransactionTable", Held::ByExclusiveTransaction, false,
                 Action::OpenExclusive, 0, true},
        RuleCase{"CreateOfATableInUse", Held::ByCursor, false, Action::Create, 11013, true},
        RuleCase{"RenameOfATableInUse", Held::ByCursor, false, Action::Rename, 11013, true},
        RuleCase{"DeleteOfATableInUse", Held::ByCursor, false, Action::Delete, 11013, true},
        RuleCase{"CreateOfATransactionTable", Held::ByTransaction, false, Action::Create, 11013, true},
        RuleCase{"RenameOfATransactionTable", Held::ByTransaction, false, Action::Rename, 11013, true},
        RuleCase{"DeleteOfATransactionTable", Held::ByTransaction, false, Action::Delete, 11013, true},
        RuleCase{"CreateOverAKeptTable", Held::KeptOpen, true, Action::Create, 0, true},
        RuleCase{"RenameOfAKeptTable", Held::KeptOpen, true, Action::Rename, 0, false},
        RuleCase{"DeleteOfAKeptTable", Held::KeptOpen, true, Action::Delete, 0, false},
        RuleCase{"CreateWithoutAnObject", Held::None, false, Action::Create, 0, true},
        RuleCase{"RenameWithoutAnObject", Held::None, false, Action::Rename, 0, false},
        RuleCase{"DeleteWithoutAnObject", Held::None, false, Action::Delete, 0, false},
        RuleCase{"CloseOfTheLastCursor", Held::ByCursor, false, Action::CloseLast, 0, false},
        RuleCase{"CloseOfTheLastCursorKeepingTablesOpen", Held::ByCursor, true, Action::CloseLast, 0, true},
        RuleCase{"CloseOfAnExclusiveTableKeepingTablesOpen", Held::ByExclusiveCursor, true, Action::CloseLast,
                 0, false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.what); });

TEST_F(DataDirectoryTest, KeptTablesKeepTheirFilesOpenBetweenCursors) {
    Open(true);
    TestDataTable* table = OpenTable("T1");
    CloseTable(table);
    EXPECT_EQ(Listed("T1"), table);
    EXPECT_TRUE(table->open);
    EXPECT_EQ(table->ClientUseCount(), 0);
    EXPECT_EQ(OpenTable("T1"), table);
    // The count is still 1 after two opens by cursors, so the second one reused the open files.
    EXPECT_EQ(table->fileOpens, 1);
    EXPECT_EQ(table->ClientUseCount(), 1);
}

TEST_F(DataDirectoryTest, CreatingOverAKeptTableClosesItsFilesFirst) {
    Open(true);
    TestDataTable* table = OpenTable("T1");
    CloseTable(table);
    directory->CreateDataTable("T1", {}, false);
    // Reads the old pointer after the create, which relies on the directory reusing the kept
    // object rather than replacing it.
    EXPECT_EQ(table->fileCloses, 1);
    EXPECT_TRUE(directory->KeepTablesOpen());
}

TEST_F(DataDirectoryTest, ATableHeldByTheTransactionStaysUntilItEnds) {
    Open();
    TestDataTable* table = OpenTable("T1");
    table->inTransaction = true;
    CloseTable(table);
    EXPECT_EQ(Listed("T1"), table);
    table->inTransaction = false; // the commit or rollback releases it
    // With the flag cleared and no users left, this call frees the object, so the table pointer
    // must not be used after it.
    directory->CloseUnusedTables();
    EXPECT_EQ(Listed("T1"), nullptr);
}

TEST_F(DataDirectoryTest, SystemOpensCountNoUse) {
    Open();
    // Differs from OpenTable in the seventh argument, which marks the system open that leaves both
    // counts at 0.
    IDataTable* table = directory->OpenDataTable("T1", "", false, false, false, false, true, true);
    EXPECT_EQ(table->UseCount(), 0);
    EXPECT_EQ(table->ClientUseCount(), 0);
    EXPECT_EQ(directory->OpenDataTable("T1", "", false, false, false, false, true, true), table);
    // A source table that is not the result set counts a user, not a client.
    directory->OpenDataTable("T1", "", false, false, false, true, false, true);
    EXPECT_EQ(table->UseCount(), 1);
    EXPECT_EQ(table->ClientUseCount(), 0);
    // The last argument pairs this close with a system open, as a restricted transaction does when
    // its start fails. The user counted above still has the table, so it stays listed.
    directory->CloseDataTable(table, true, false, false, true);
    EXPECT_EQ(Listed("T1"), table);
}

TEST_F(DataDirectoryTest, AFailedFirstOpenLeavesNoObject) {
    Open();
    // Marks each table to fail before the directory can open it, so the very first open raises and
    // the new object has to leave the list again.
    struct FailingFactory : IDataTableFactory {
        std::unique_ptr<IDataTable> NewDataTable(TDataDirectory& Owner, const std::string& Name) override {
            auto table = std::make_unique<TestDataTable>(Owner, Name);
            table->failOpen = true;
            return table;
        }
    } failing;
    session.SetDataTableFactory(&failing);
    EXPECT_EQ(RaisedCode([&] { OpenTable("T1"); }), 9217);
    EXPECT_FALSE(directory->HasOpenTables());
}

TEST_F(DataDirectoryTest, ClosingATableItDoesNotHoldRaises11010) {
    Open();
    // Names the directory as its owner but is never put in its list. Its error name differs from
    // its table name, so the check below shows which of the two is reported.
    TestDataTable stray(*directory, "Stray");
    stray.errorName = "Shown";
    TErrorContext context;
    EXPECT_EQ(RaisedCode([&] { CloseTable(&stray); }), 11010);
    EXPECT_EQ(engine.LastErrorTableName(), "Shown");
}

TEST_F(DataDirectoryTest, ARenameRefusedHalfwayLeavesTheTableWhole) {
    MakeFiles("T1");
    // Only the index name is taken while T2.dat is free, so the data file alone could be moved.
    // The checks below require that it is not left under the new name.
    std::ofstream(folder / "T2.idx") << "in the way";
    Open(true);
    TestDataTable* table = OpenTable("T1");
    CloseTable(table);
    EXPECT_EQ(RaisedCode([&] { directory->RenameDataTable("T1", *directory, "T2", false); }), 11013);
    EXPECT_TRUE(HasFiles("T1"));
    EXPECT_FALSE(std::filesystem::exists(folder / "T2.dat"));
    EXPECT_EQ(Listed("T1"), table);
    EXPECT_EQ(Listed("T2"), nullptr);
}

TEST_F(DataDirectoryTest, RenamingIntoAnotherDatabaseLeavesNoObjectBehind) {
    MakeFiles("T1");
    TempFolder other;
    Open(true);
    TDataDirectory* target = session.OpenDataDirectory("Other", other.Path(), false, false, false);
    // With tables kept open, this leaves an object without users, which a rename accepts.
    CloseTable(OpenTable("T1"));
    directory->RenameDataTable("T1", *target, "T9", false);
    EXPECT_FALSE(directory->HasOpenTables());
    EXPECT_TRUE(std::filesystem::exists(other / "T9.dat"));
}

TEST_F(DataDirectoryTest, AReadOnlyDatabaseRefusesCreateRenameAndDelete) {
    MakeFiles("T1");
    std::ofstream(folder / "velqor.lck") << "";
    // The lock file has the name given to the engine in SetUp. It must lose its write permission
    // before Open, since the directory is expected to come up read-only because of it.
    ASSERT_EQ(::chmod((folder / "velqor.lck").c_str(), 0444), 0);
    Open();
    ASSERT_TRUE(directory->ReadOnly());
    EXPECT_EQ(RaisedCode([&] { directory->CreateDataTable("T3", {}, false); }), 11013);
    EXPECT_EQ(engine.LastErrorTableName(), "T3");
    // The database is reported by its folder path, not by the name "Data" it was opened under.
    EXPECT_EQ(engine.LastErrorDatabaseName(), folder.Path());
    EXPECT_EQ(RaisedCode([&] { directory->RenameDataTable("T1", *directory, "T2", false); }), 11013);
    EXPECT_EQ(RaisedCode([&] { directory->DeleteDataTable("T1"); }), 11013);
    EXPECT_TRUE(HasFiles("T1"));
    // Opening still works, and the table object learns it is read-only.
    EXPECT_TRUE(OpenTable("T1")->readOnly);
}

TEST_F(DataDirectoryTest, TempNamesSkipTablesThatExist) {
    Open();
    std::ofstream(folder / "123450.dat") << "";
    // The name is built from the first five digits and a counter: 123456789 gives 12345, then 0,
    // and as 123450.dat exists the counter moves on to 1. A sign is dropped and a short number is
    // used whole, so -98 gives 980. A table that is open under that name is skipped as well.
    EXPECT_EQ(directory->GetTempDataTableName(123456789), "123451.dat");
    EXPECT_EQ(directory->GetTempDataTableName(-98), "980.dat");
    OpenTable("980");
    EXPECT_EQ(directory->GetTempDataTableName(-98), "981.dat");
}

TEST_F(DataDirectoryTest, TableExistsInTheListOrOnDisk) {
    Open();
    MakeFiles("OnDisk");
    OpenTable("Listed");
    // With the second argument true only the list is searched, which is why OnDisk is not found
    // below until it is false. Case and a data extension in the name make no difference.
    EXPECT_TRUE(directory->DataTableExists("LISTED", true, false));
    EXPECT_TRUE(directory->DataTableExists("listed.dat", true, false));
    EXPECT_FALSE(directory->DataTableExists("OnDisk", true, false));
    EXPECT_TRUE(directory->DataTableExists("OnDisk", false, false));
    EXPECT_TRUE(directory->DataTableExists("OnDisk.dat", false, false));
    EXPECT_FALSE(directory->DataTableExists("Missing", false, false));
}

TEST_F(DataDirectoryTest, ListsTheTablesOfAFolder) {
    Open();
    MakeFiles("Alpha");
    std::ofstream(folder / "beta.DAT") << "";
    std::ofstream(folder / "notes.txt") << "";
    std::filesystem::create_directory(folder / "sub");
    std::ofstream(folder / "sub/Gamma.dat") << "";
    // The leftover entry shows that the listing replaces what the vector held.
    std::vector<std::string> names{"stale"};
    directory->ListTableNames(names, false);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta"}));
}

TEST_F(DataDirectoryTest, ListsOnlyTheTopTablesOfTheInMemoryDatabase) {
    directory = session.OpenDataDirectory("Memory", "", false, false, false);
    for (const char* name : {"Zeta", "alpha"})
        directory->CreateDataTable(name, {}, false);
    TBaseFile* file = nullptr;
    // Made directly in the file registry under a name with a folder part, so that the listing has
    // something below the top level to leave out.
    const int32_t handle = engine.FileRegistry().CreateFile("sub/Stray.dat", true, file, false, false);
    ASSERT_GE(handle, 0);
    engine.FileRegistry().CloseFile(file, true, handle);
    std::vector<std::string> names;
    directory->ListTableNames(names, false);
    // The test does not rely on the order of the listing. Sorting compares bytes, which puts the
    // capital Z before the small a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha"}));
}

TEST_F(DataDirectoryTest, ResetAndCallbacksReachStatementsAndCursors) {
    Open();
    testing::TestCalls statementCalls, cursorCalls, otherCalls;
    auto* statement = new testing::TestStatement(statementCalls);
    auto* cursor = new testing::TestCursor(cursorCalls, 7);
    directory->AddQueryStatement(statement);
    directory->AddDataCursor(cursor);
    TestDataTable* table = OpenTable("T1");
    directory->SetCallbackDatabaseObject(std::make_unique<TAttachedObject>());

    directory->Reset(false);
    // Without the flag a reset reaches statements but neither cursors nor tables; in both forms
    // the callback object is meant to be gone afterwards, which is checked here for the first.
    EXPECT_EQ(statementCalls.resets, 1);
    EXPECT_EQ(cursorCalls.resets, 0);
    EXPECT_EQ(table->resets, 0);
    EXPECT_EQ(directory->CallbackDatabaseObject(), nullptr);
    directory->Reset(true);
    EXPECT_EQ(cursorCalls.resets, 1);
    EXPECT_EQ(table->resets, 1);
    EXPECT_FALSE(directory->Resetting());

    int data = 0;
    directory->CheckCallbacks(&data);
    EXPECT_EQ(statementCalls.clientData, &data);
    EXPECT_EQ(cursorCalls.clientData, &data);
    EXPECT_EQ(directory->FindCursorByRemoteID(7), cursor);
    EXPECT_EQ(directory->FindCursorByRemoteID(8), nullptr);

    directory->RemoveDataCursor(cursor);
    directory->RemoveQueryStatement(statement);
    // Removing a statement a second time must do nothing.
    directory->RemoveQueryStatement(statement);
    EXPECT_EQ(directory->DataCursorCount(), 0u);
    EXPECT_EQ(directory->QueryStatementCount(), 0u);
    // The test owns both objects and deletes them only after they have left the directory's lists,
    // so no list is left with a dangling pointer.
    delete cursor;
    delete statement;
}

struct Reported {
    std::vector<std::pair<std::string, uint16_t>> steps;
    std::vector<std::string> lines;
};

// The data pointer is the one registered with the callback, or the one CheckCallbacks put in its
// place, and must point to a Reported.
bool RecordStep(void* data, const std::string& step, uint16_t percent) {
    static_cast<Reported*>(data)->steps.emplace_back(step, percent);
    return true;
}

bool RecordLine(void* data, const std::string& line) {
    static_cast<Reported*>(data)->lines.push_back(line);
    return true;
}

TEST_F(DataDirectoryTest, SteppedProgressNamesTheTableAndItsFile) {
    Open();
    directory->DoSteppedProgress("/x/T1.dat", 10); // no hook: nothing
    Reported reported;
    directory->SetSteppedProgressCallback(&reported, RecordStep);
    directory->SetLogCallback(&reported, RecordLine);
    directory->DoSteppedProgress("/x/T1.dat", 10);
    directory->DoSteppedProgress("/x/T1.IDX", 20);
    directory->DoSteppedProgress("T1.blb", 30);
    directory->DoSteppedProgress("/x/velqor.lck", 40);
    // The only dot is in the folder's name, so the file itself has no extension. Like the lock
    // file before it, it reports nothing, and five calls give three steps.
    directory->DoSteppedProgress("/x.dat/noext", 50);
    directory->DoLog("line");
    EXPECT_EQ(reported.steps, (std::vector<std::pair<std::string, uint16_t>>{
                                  {"T1 (data)", 10}, {"T1 (indexes)", 20}, {"T1 (BLOBs)", 30}}));
    EXPECT_EQ(reported.lines, std::vector<std::string>{"line"});
    Reported other;
    // Swaps the data pointer handed to the callback while the function stays the same, so the next
    // step is recorded in the other object.
    directory->CheckCallbacks(&other);
    directory->DoSteppedProgress("T2.dat", 60);
    EXPECT_EQ(other.steps.size(), 1u);
}

} // namespace
} // namespace velqor
