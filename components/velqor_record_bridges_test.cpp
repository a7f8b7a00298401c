// The record trigger and error bridges over the real engine: no wrapper
// without handlers; a before trigger changing what the engine stores, a
// BLOB read before an update; error handlers retrying,
// aborting and failing; a trigger's failure as engine error 11314 naming
// the table, and an SQL trigger's as 11316.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_record.h"
#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::EngineErrorOf;
using testing::EngineField;
using testing::EngineIndex;

// Gives each test an open table with a unique index on K, so a repeated K is the ready way to
// provoke an insert error.
class RecordBridgesTest : public testing::TableTest {
  protected:
    RecordBridgesTest() {
        CreateEngineTable(Directory(), "Notas",
                          {EngineField("K", dtInteger), EngineField("S", dtString, 20),
                           EngineField("Memo", dtBlob, 0, fsMemo)},
                          {EngineIndex("", {1}, {.Unique = true})});
        table = Table("Notas");
        table->Open();
    }
    // Handlers set by the tests capture locals of the test body by reference, and those are gone
    // by now. Every slot is therefore emptied; the loop relies on the trigger types being
    // consecutive from ttBeforeInsert to ttAfterDelete.
    ~RecordBridgesTest() override {
        table.reset();
        for (uint8_t type = ttBeforeInsert; type <= ttAfterDelete; ++type)
            Instance().SetRecordTrigger(static_cast<TTriggerType>(type), nullptr);
        Instance().SetOnInsertError(nullptr);
        Instance().SetOnUpdateError(nullptr);
        Instance().SetOnDeleteError(nullptr);
        Instance().SetSQLTrigger(nullptr);
    }

    // An empty Memo leaves the field untouched instead of storing an empty text. When Post throws,
    // the append is still pending and the calling test cancels it.
    void Insert(int32_t K, const std::string& S, const std::string& Memo = {}) {
        table->Append();
        table->FieldByName("K")->SetAsInteger(K);
        table->FieldByName("S")->SetAsString(S);
        if (!Memo.empty()) table->FieldByName("Memo")->SetAsString(Memo);
        table->Post();
    }

    // The S of every row in key order, read by a table of its own.
    std::vector<std::string> Stored(const std::string& Field = "S") {
        // A separate table keeps the position and any pending edit of the fixture's table out of
        // the result. Each row becomes the key, a colon and the field, such as "1:um".
        auto reader = Table("Notas");
        reader->Open();
        std::vector<std::string> values;
        for (reader->First(); !reader->Eof(); reader->Next())
            values.push_back(reader->FieldByName("K")->AsString() + ":" +
                             reader->FieldByName(Field)->AsString());
        return values;
    }

    std::unique_ptr<TVELQORTable> table;
};

// An insert, an update and a delete all run without handlers, and neither the cursor, the
// directory nor the session may have gained a callback object.
TEST_F(RecordBridgesTest, WithoutHandlersNoWrapperIsMade) {
    Insert(1, "um");
    table->Edit();
    table->FieldByName("S")->SetAsString("outro");
    table->Post();
    table->Delete();
    EXPECT_EQ(table->Handle()->CallbackRecordObject(), nullptr);
    EXPECT_EQ(Directory().CallbackDatabaseObject(), nullptr);
    EXPECT_EQ(Directory().DataSession().CallbackSessionObject(), nullptr);
}

TEST_F(RecordBridgesTest, ABeforeInsertTriggerChangesTheStoredRecord) {
    std::vector<std::string> seen;
    Instance().SetBeforeInsertTrigger([&](TVELQOREngineInstance*, TVELQORSession* Session,
                                          TVELQORDatabase* Database, const std::string& TableName,
                                          TVELQORRecord* Record) {
        EXPECT_TRUE(Session->AcquiredHandle());
        EXPECT_EQ(Database->DatabaseName(), "Frota");
        seen.push_back(TableName + " " + Record->FieldByName("S")->AsString());
        // The assignment writes into the engine's buffer at once, so "um" is stored as "um
        // (revisto)" without the handler posting anything.
        Record->FieldByName("S")->SetAsString(Record->FieldByName("S")->AsString() + " (revisto)");
    });
    Instance().SetAfterInsertTrigger(
        [&](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*, const std::string&,
            TVELQORRecord* Record) { seen.push_back("depois " + Record->FieldByName("S")->AsString()); });
    Insert(1, "um");
    Insert(2, "dois");
    // The order shows one before and one after call per row. The after handler already reads the
    // revised text because the bridge binds the record anew for it.
    EXPECT_EQ(seen, (std::vector<std::string>{"Notas um", "depois um (revisto)", "Notas dois",
                                              "depois dois (revisto)"}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1:um (revisto)", "2:dois (revisto)"}));
    EXPECT_NE(table->Handle()->CallbackRecordObject(), nullptr);
    // The wrapper goes when the cursor closes.
    table->Close();
    table->Open();
    EXPECT_EQ(table->Handle()->CallbackRecordObject(), nullptr);
}

// The BLOB of the record being updated is copied for the trigger, which
// reads the stored value, and the update still stores the new one.
TEST_F(RecordBridgesTest, ABeforeUpdateTriggerReadsTheRecordsBlob) {
    Insert(1, "um", "texto antigo");
    std::vector<std::string> seen;
    auto read = [&](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*, const std::string&,
                    TVELQORRecord* Record) {
        std::vector<uint8_t> bytes;
        // The bridge binds with physical fields, so FieldNo is the stored position, which is the
        // numbering GetBlobFieldData expects for this record.
        const int32_t size = Record->GetBlobFieldData(Record->FieldByName("Memo")->FieldNo(), bytes);
        // Only the first size bytes belong to the value, as the read never shrinks the vector. The
        // text after the slash comes through the field itself, so the two ways of reading are
        // compared.
        seen.push_back(std::string(bytes.begin(), bytes.begin() + size) + " / " +
                       Record->FieldByName("Memo")->AsString());
    };
    Instance().SetBeforeUpdateTrigger(read);
    Instance().SetBeforeDeleteTrigger(read);
    table->First();
    table->Edit();
    table->FieldByName("Memo")->SetAsString("texto novo");
    table->Post();
    EXPECT_EQ(Stored("Memo"), std::vector<std::string>{"1:texto novo"});
    table->Delete();
    // The first entry comes from the update, whose handler sees the value being posted, not "texto
    // antigo"; the second comes from the delete, which sees the value then stored.
    EXPECT_EQ(seen, (std::vector<std::string>{"texto novo / texto novo", "texto novo / texto novo"}));
    EXPECT_TRUE(Stored().empty());
}

// One handler serves all three answers: answer is changed between the attempts, and calls proves
// that the handler ran exactly once for each.
TEST_F(RecordBridgesTest, ErrorHandlersRetryAbortOrFail) {
    Insert(1, "um");
    TDataAction answer = TDataAction::daFail;
    int calls = 0;
    Instance().SetOnInsertError([&](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*,
                                    const std::string& TableName, TVELQORRecord* Record,
                                    const std::exception& E, TDataAction& Action) {
        ++calls;
        EXPECT_EQ(TableName, "Notas");
        EXPECT_EQ(Action, TDataAction::daFail);
        EXPECT_NE(std::string(E.what()).find("9729"), std::string::npos) << E.what();
        // Only the third attempt retries, and calls is already 3 by then, so K changes from the
        // duplicate 1 to 10 + 3 = 13.
        if (answer == TDataAction::daRetry) Record->FieldByName("K")->SetAsInteger(10 + calls);
        Action = answer;
    });

    // With daFail the engine's own error for the duplicate key reaches the caller unchanged.
    EXPECT_EQ(EngineErrorOf([&] { Insert(1, "falha"); }).ErrorCode, 9729);
    table->Cancel();
    EXPECT_EQ(calls, 1);

    answer = TDataAction::daAbort;
    table->Append();
    table->FieldByName("K")->SetAsInteger(1);
    table->FieldByName("S")->SetAsString("abortado");
    // For an abort the test asks only that Post throws, not for a particular error code; the row
    // must not be stored either way.
    EXPECT_THROW(table->Post(), std::exception);
    table->Cancel();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Stored(), std::vector<std::string>{"1:um"});

    answer = TDataAction::daRetry;
    // Insert returns normally here, since the corrected key no longer collides with row 1.
    Insert(1, "tentado de novo");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1:um", "13:tentado de novo"}));
}

// Covers both kinds of failure in a handler: an ordinary exception is wrapped as 11314 with its
// text kept, while an engine error raised by the handler keeps its own code.
TEST_F(RecordBridgesTest, ATriggersFailureArrivesAs11314NamingTheTable) {
    Instance().SetBeforeInsertTrigger([](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*,
                                         const std::string&,
                                         TVELQORRecord*) { throw std::runtime_error("linha recusada"); });
    const EVELQOREngineError e = EngineErrorOf([&] { Insert(1, "um"); });
    table->Cancel();
    EXPECT_EQ(e.ErrorCode, 11314);
    EXPECT_EQ(e.ErrorMessage, "linha recusada");
    EXPECT_NE(e.ErrorTableName.find("Notas"), std::string::npos) << e.ErrorTableName;
    // The throw in the before trigger also stops the insert, so no row is left behind.
    EXPECT_TRUE(Stored().empty());

    Instance().SetBeforeInsertTrigger([](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*,
                                         const std::string&, TVELQORRecord*) { RaiseEngineError(9729); });
    EXPECT_EQ(EngineErrorOf([&] { Insert(1, "um"); }).ErrorCode, 9729);
    table->Cancel();
}

// The statement goes through Execute because this handler is called for SQL statements, not for
// single records. The thrown text is found in ErrorMessage, while what() carries only the general
// wording for 11316.
TEST_F(RecordBridgesTest, AnSqlTriggersFailureArrivesAs11316) {
    Instance().SetSQLTrigger([](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*, TSQLStatementType,
                                const std::string&, double,
                                int32_t) { throw std::runtime_error("instrução vetada"); });
    const EVELQOREngineError e =
        EngineErrorOf([&] { database->Execute("INSERT INTO Notas (K, S) VALUES (5, 'x')"); });
    EXPECT_EQ(e.ErrorCode, 11316);
    EXPECT_STREQ(e.what(), "VELQOR Engine Error # 11316 An unknown error occurred");
    EXPECT_EQ(e.ErrorMessage, "instrução vetada");
}

} // namespace
} // namespace velqor
