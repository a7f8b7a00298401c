// The provider support of the table over the real engine: the provider's
// transactions holding the database between their start and end, the table
// and key a provider writes to, update errors and changes a handler applies.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "components/test_tables.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/memory_dataset.h"
#include "platform/data/update_delta.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::CreateKeyedTable;
using testing::DatabaseErrorOf;
using testing::EngineField;
using testing::EngineIndex;

// GoogleTest builds this fixture anew for each test, so the keyed table exists before a test body
// runs. The database object and the Table helper come from the base fixture.
class ProviderSupportTest : public testing::TableTest {
  protected:
    ProviderSupportTest() { CreateKeyedTable(Directory(), "Chaves"); }
};

TEST_F(ProviderSupportTest, ATransactionHoldsTheDatabaseFromItsStartToItsEnd) {
    auto table = Table("Chaves");
    EXPECT_FALSE(table->PSInTransaction());
    table->PSStartTransaction();
    // DBFlags is a bit mask with the flag's number as the shift. Comparing the whole mask shows
    // that the provider's flag is the only one set, so it alone makes Database() non-null on a
    // table that was never opened.
    EXPECT_EQ(table->DBFlags(), 1u << TVELQORDBDataSet::dbfProvider);
    ASSERT_NE(table->Database(), nullptr);
    EXPECT_TRUE(database->InTransaction());
    EXPECT_TRUE(table->PSInTransaction());

    table->PSEndTransaction(true);
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_FALSE(database->InTransaction());

    // An open table keeps its own flag when the transaction ends.
    table->Open();
    // Between these two calls the mask carries the opened and the provider bits. The end may clear
    // only the provider's, or the open table would lose its hold on the database.
    table->PSStartTransaction();
    table->PSEndTransaction(false);
    EXPECT_EQ(table->DBFlags(), 1u << TVELQORDBDataSet::dbfOpened);
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(ProviderSupportTest, FailedStartsAndEndsLeaveNoFlagBehind) {
    auto table = Table("Chaves");
    database->StartTransaction();
    // The transaction was started on the database itself, so the table's own start collides with
    // it. The provider flag has to be taken back on this failure, since no matching end would
    // follow to clear it.
    EXPECT_EQ(DatabaseErrorOf([&] { table->PSStartTransaction(); }),
              "Database 'Frota' already has an active transaction");
    EXPECT_EQ(table->DBFlags(), 0);
    // The answer reflects the database's transaction, whoever started it: it is true although the
    // table's own start has just failed.
    EXPECT_TRUE(table->PSInTransaction());

    database->Rollback();
    table->PSStartTransaction();
    // Rolling back behind the table's back leaves its provider flag set with no transaction to
    // end, which makes PSEndTransaction raise.
    database->Rollback();
    EXPECT_EQ(DatabaseErrorOf([&] { table->PSEndTransaction(true); }),
              "Database 'Frota' has no active transaction");
    // The flag is gone even though the end raised, so an error cannot keep the database held.
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(table->Database(), nullptr);
}

TEST_F(ProviderSupportTest, InTransactionIsFalseForAMissingSessionOrDatabase) {
    // With a transaction running on the fixture's database, a false answer below can only come
    // from a name that does not resolve, and it comes without an exception.
    database->StartTransaction();
    auto table = Table("Chaves");
    table->SetSessionName("Nenhuma");
    EXPECT_FALSE(table->PSInTransaction());
    table->SetSessionName("");
    table->SetDatabaseName("Outra");
    EXPECT_FALSE(table->PSInTransaction());
    database->Rollback();
}

TEST_F(ProviderSupportTest, TheKeyIsTheFirstUniqueIndexWithinTheFields) {
    // The automatic primary index orders by the record ID; a closed table
    // without persistent fields takes any unique index.
    CreateEngineTable(Directory(), "SemChave", {EngineField("A", dtInteger), EngineField("B", dtString, 10)});
    // Index fields are given by 1-based number: {1, 2} is A and B, {3} is C. Both indexes are
    // unique, so their order decides when both qualify.
    CreateEngineTable(
        Directory(), "Composta",
        {EngineField("A", dtInteger), EngineField("B", dtString, 10), EngineField("C", dtInteger)},
        {EngineIndex("", {1, 2}, {.Unique = true}), EngineIndex("PorC", {3}, {.Unique = true})});
    // With persistent fields A and C, the index on A and B drops out because B is missing, and the
    // one on C is chosen. With B alone neither index is covered, so the key is empty. SemChave
    // with A and B is empty too, since RecordID is not among those fields.
    struct TCase {
        std::string Table;
        std::string Fields; // persistent fields; empty: none
        std::string Keys;
    } cases[] = {
        {"Chaves", "", "K"},     {"SemChave", "", "RecordID"}, {"SemChave", "A;B", ""},
        {"Composta", "", "A;B"}, {"Composta", "A;C", "C"},     {"Composta", "B", ""},
        {"Ausente", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Table + " / " + c.Fields);
        auto table = Table(c.Table);
        if (!c.Fields.empty()) {
            // The definitions must be loaded before Find can look a name up. The missing table has
            // no persistent fields in its case, so it never gets here.
            table->FieldDefs().Update();
            // Splits the names at semicolons. For "A;C", start 0 finds the separator at 1 and
            // gives "A"; start 2 finds none, so end becomes the length 3 and gives "C"; start 4
            // ends the loop.
            for (size_t start = 0; start <= c.Fields.size();) {
                const size_t end = std::min(c.Fields.find(';', start), c.Fields.size());
                table->FieldDefs().Find(c.Fields.substr(start, end - start))->CreateField(table.get());
                start = end + 1;
            }
        }
        EXPECT_EQ(table->PSGetKeyFields(), c.Keys);
        // Looking up the key leaves no reference on the database, even when the table does not
        // exist.
        EXPECT_EQ(table->DBFlags(), 0);
    }
}

TEST_F(ProviderSupportTest, ACommandTextNamesTheTable) {
    auto table = Table("Chaves");
    table->PSSetCommandText("");
    EXPECT_EQ(table->PSGetTableName(), "Chaves");
    table->PSSetCommandText("Outra");
    EXPECT_EQ(table->TableName(), "Outra");
    EXPECT_EQ(table->PSGetTableName(), "Outra");
    EXPECT_TRUE(table->PSIsSQLSupported());
    EXPECT_FALSE(table->PSIsSQLBased());
    EXPECT_EQ(table->PSGetQuoteChar(), "\"");
}

TEST_F(ProviderSupportTest, AnEngineErrorBecomesAnUpdateErrorWithItsCode) {
    auto table = Table("Chaves");
    table->Open();
    table->Append();
    table->FieldByName("K")->SetAsInteger(1);
    table->Post();
    // A second row with the same K breaks the unique key, so the Post inside the try block must
    // raise.
    table->Append();
    table->FieldByName("K")->SetAsInteger(1);
    try {
        table->Post();
        FAIL() << "a duplicate key was stored";
    } catch (const std::exception& e) {
        // Without a previous error the chain starts at 0. Passing the first error to the second
        // call below carries its code over as PreviousError.
        const EUpdateError first = table->PSGetUpdateException(e, nullptr);
        EXPECT_EQ(first.ErrorCode(), 9729);
        EXPECT_EQ(first.PreviousError(), 0);
        EXPECT_EQ(first.Message(), e.what());
        EXPECT_EQ(first.Context(), "");
        EXPECT_TRUE(first.OriginalException());
        const EUpdateError second = table->PSGetUpdateException(e, &first);
        EXPECT_EQ(second.PreviousError(), 9729);
    }
    // The rejected row is still pending after the failed Post, so it is discarded here.
    table->Cancel();
    // An exception that does not come from the engine has no code to offer: the result is 0 with
    // the message kept.
    const std::runtime_error other("outra falha");
    const EUpdateError plain = table->PSGetUpdateException(other, nullptr);
    EXPECT_EQ(plain.ErrorCode(), 0);
    EXPECT_EQ(plain.Message(), "outra falha");
}

TEST_F(ProviderSupportTest, OnUpdateRecordAppliesAChangeOnlyWhenItSaysSo) {
    auto table = Table("Chaves");
    TMemoryDataSet delta;
    EXPECT_FALSE(table->PSUpdateRecord(TUpdateKind::ukInsert, &delta));
    // The handler captures this variable by reference, so changing it later changes the answer
    // without installing a new handler.
    TUpdateAction answer = TUpdateAction::uaApplied;
    TDataSet* seen = nullptr;
    // Starts at a kind that is not passed below, so the later check proves that the handler
    // received the kind.
    TUpdateKind seenKind = TUpdateKind::ukModify;
    table->OnUpdateRecord = [&](TDataSet* DataSet, TUpdateKind Kind, TUpdateAction& Action) {
        EXPECT_EQ(Action, TUpdateAction::uaFail);
        seen = DataSet;
        seenKind = Kind;
        Action = answer;
    };
    EXPECT_TRUE(table->PSUpdateRecord(TUpdateKind::ukDelete, &delta));
    EXPECT_EQ(seen, &delta);
    EXPECT_EQ(seenKind, TUpdateKind::ukDelete);
    answer = TUpdateAction::uaSkip;
    EXPECT_FALSE(table->PSUpdateRecord(TUpdateKind::ukInsert, &delta));
}

// Gives SQL for changed rows only.
class TModifySQL : public TVELQORDataSetUpdateObject {
  public:
    TVELQORDBDataSet* GetDataSet() const override { return FDataSet; }
    void SetDataSet(TVELQORDBDataSet* Value) override { FDataSet = Value; }
    // An empty text means no statement for that kind. The test below still expects its inserted
    // row to be stored, so inserts do not depend on this object.
    std::string GetSQL(TUpdateKind UpdateKind) const override {
        return UpdateKind == TUpdateKind::ukModify ? Modify : "";
    }
    std::string Modify;

  private:
    TVELQORDBDataSet* FDataSet = nullptr;
};

TEST_F(ProviderSupportTest, AnUpdateObjectWritesTheChangesItHasSQLFor) {
    TModifySQL update;
    // Declared after the update object and therefore destroyed before it, so the table's pointer
    // to that object stays valid while the owner and its components go away.
    TComponent owner;
    auto* table = new TVELQORTable(&owner);
    table->SetDatabaseName("Frota");
    table->SetTableName("Chaves");
    table->Open();
    for (int k = 1; k <= 3; ++k) {
        table->Append();
        table->FieldByName("K")->SetAsInteger(k);
        table->FieldByName("S")->SetAsString("linha " + std::to_string(k));
        table->Post();
    }
    table->Close();
    // The prefix OLD_ asks for the value before the edit, in either letter case. Testing the old S
    // as well as the key makes the statement miss a row that someone else has changed.
    update.Modify = "UPDATE Chaves SET S = :S WHERE K = :OLD_K AND S = :old_S";
    table->SetUpdateObject(&update);
    auto* provider = new TDataSetProvider(&owner);
    provider->SetName("Provedor");
    provider->SetDataSet(table);
    std::vector<std::string> errors;
    provider->OnUpdateError = [&](TDataSetProvider*, TUpdateDelta*, const EUpdateError& E, TUpdateKind) {
        errors.push_back(E.Message());
    };
    auto* client = new TClientDataSet(&owner);
    client->SetProviderName("Provedor");
    client->Open();

    ASSERT_TRUE(client->Locate("K", Variant(1), {}));
    client->Edit();
    client->FieldByName("S")->SetAsString("primeira");
    client->Post();
    client->Append();
    client->FieldByName("K")->SetAsInteger(4);
    client->FieldByName("S")->SetAsString("linha 4");
    client->Post();
    EXPECT_EQ(client->ApplyUpdates(0), 0);
    EXPECT_TRUE(errors.empty());

    // The row changed meanwhile: the update object's statement finds none.
    {
        // Row 2 goes from "linha 2" to "mudada" after the client has read it, so the client's old
        // value of S no longer matches the stored one.
        auto other = Table("Chaves");
        other->Open();
        ASSERT_TRUE(other->FindKey({Variant(2)}));
        other->Edit();
        other->FieldByName("S")->SetAsString("mudada");
        other->Post();
    }
    ASSERT_TRUE(client->Locate("K", Variant(2), {}));
    client->Edit();
    client->FieldByName("S")->SetAsString("segunda");
    client->Post();
    // The statement looks for K = 2 with S = "linha 2" and matches no row, which counts as one
    // error and reaches the handler.
    EXPECT_EQ(client->ApplyUpdates(0), 1);
    EXPECT_EQ(errors, std::vector<std::string>{"Record not found or changed by another user"});

    // A newly opened table reads what was really stored, not the client's copy, where row 2 says
    // "segunda".
    auto check = Table("Chaves");
    check->Open();
    std::vector<std::string> rows;
    for (check->First(); !check->Eof(); check->Next())
        rows.push_back(check->FieldByName("S")->AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"primeira", "mudada", "linha 3", "linha 4"}));
}

} // namespace
} // namespace velqor
