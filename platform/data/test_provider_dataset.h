#pragma once
// For tests: a dataset that answers a provider the way a database-bound
// dataset does, without a database. Opening shows the rows of Table; the
// statements a provider runs are recorded with their parameter values, with
// the transaction calls, and answered by OnExecute (one row affected when
// unset) or, for a result set, by OnSelect.

#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"
#include "platform/data/params.h"

#include <functional>
#include <string>
#include <vector>

namespace velqor {

struct TRecordedStatement {
    std::string SQL;
    std::vector<Variant> Values;
};

class TFakeSqlDataSet : public TMemoryDataSet {
  public:
    explicit TFakeSqlDataSet(TComponent* AOwner = nullptr) : TMemoryDataSet(AOwner) {}

    // The rows the dataset shows when it opens.
    TMemoryDataSet Table;
    std::string TableName = "T";
    std::string KeyFields;
    std::string CommandText;
    // "START", "COMMIT", "ROLLBACK" and each statement's text, in order.
    std::vector<std::string> Log;
    std::vector<TRecordedStatement> Statements;
    bool InTransaction = false;
    // Applies a change itself when this answers true.
    std::function<bool(TUpdateKind, TDataSet*)> OnUpdateRecord;
    std::function<int32_t(const TRecordedStatement&)> OnExecute;
    // Answers a new dataset (the caller frees it) for a statement that asks for one.
    std::function<TDataSet*(const TRecordedStatement&)> OnSelect;

    int32_t PSExecuteStatement(std::string_view SQL, TParams* Params, TDataSet** ResultSet) override {
        TRecordedStatement statement{std::string(SQL), {}};
        if (Params)
            for (int32_t i = 0; i < Params->Count(); ++i)
                statement.Values.push_back((*Params)[i]->Value());
        Log.push_back(statement.SQL);
        Statements.push_back(statement);
        if (ResultSet) {
            *ResultSet = OnSelect ? OnSelect(statement) : nullptr;
            return 0;
        }
        return OnExecute ? OnExecute(statement) : 1;
    }
    std::string PSGetQuoteChar() override { return "\""; }
    void PSStartTransaction() override {
        Log.push_back("START");
        InTransaction = true;
    }
    void PSEndTransaction(bool Commit) override {
        Log.push_back(Commit ? "COMMIT" : "ROLLBACK");
        InTransaction = false;
    }
    bool PSInTransaction() override { return InTransaction; }
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    bool PSUpdateRecord(TUpdateKind Kind, TDataSet* Delta) override {
        return OnUpdateRecord && OnUpdateRecord(Kind, Delta);
    }
    void PSSetCommandText(std::string_view Text) override { CommandText = Text; }
    std::string PSGetTableName() override { return TableName; }
    std::string PSGetKeyFields() override { return KeyFields; }

    // The statements only (no transaction calls), joined by new lines.
    std::string StatementText() const {
        std::string text;
        for (const TRecordedStatement& s : Statements)
            text += (text.empty() ? "" : "\n") + s.SQL;
        return text;
    }

  protected:
    void InternalOpen() override {
        FieldDefs().Clear();
        for (const TField* field : Table.Fields())
            FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
        TMemoryDataSet::InternalOpen();
        AppendRowsFrom(&Table);
    }
};

// A window's chain: the fake dataset, a provider on it that allows command
// texts and refreshes, and a client dataset bound to the provider by name;
// all owned by Owner. Table has ID (integer), NAME (text of 20) and PRICE
// (float), rows ID 1 .. Rows, NAME "row <ID>", PRICE ID x 1.5; after
// opening, ID is flagged in update and in key.
struct TProviderChain {
    TComponent Owner;
    TFakeSqlDataSet* Query;
    TDataSetProvider* Provider;
    TClientDataSet* Client;

    explicit TProviderChain(int Rows) {
        Query = new TFakeSqlDataSet(&Owner);
        Query->SetName("Query1");
        TMemoryDataSet& table = Query->Table;
        table.FieldDefs().Add("ID", ftInteger, 0, false);
        table.FieldDefs().Add("NAME", ftString, 20, false);
        table.FieldDefs().Add("PRICE", ftFloat, 0, false);
        table.Open();
        for (int i = 1; i <= Rows; ++i)
            AddRow(i, "row " + std::to_string(i), i * 1.5);
        Query->AfterOpen = [](TDataSet* DataSet) {
            DataSet->FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
        };
        Provider = new TDataSetProvider(&Owner);
        Provider->SetName("DSprovider1");
        Provider->SetDataSet(Query);
        Provider->SetOptions({poAutoRefresh, poAllowCommandText});
        Client = new TClientDataSet(&Owner);
        Client->SetName("ClientDS1");
        Client->SetProviderName("DSprovider1");
        Client->SetCommandText("SELECT * FROM T");
    }

    // Appends a row to the table the query shows.
    void AddRow(int Id, const std::string& Name, double Price) {
        TMemoryDataSet& table = Query->Table;
        table.Append();
        table.FieldByName("ID")->SetAsInteger(Id);
        table.FieldByName("NAME")->SetAsString(Name);
        table.FieldByName("PRICE")->SetAsFloat(Price);
        table.Post();
    }

    // The client's IDs in its order, joined by blanks.
    std::string Ids() {
        std::string text;
        for (Client->First(); !Client->Eof(); Client->Next())
            text += (text.empty() ? "" : " ") + Client->FieldByName("ID")->AsString();
        return text;
    }
};

} // namespace velqor
