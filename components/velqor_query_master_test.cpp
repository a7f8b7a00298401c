// A query that takes its parameters from a master's fields: reopened when
// the master moves, left alone while the master is edited, and never made
// its own master.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_queries.h"
#include "platform/data/data_source.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::QueryTest;

// Checks how a detail query follows the master behind its data source. The fixture links master,
// source and detail so that :Codigo, with no value of its own, is filled from the master's field
// of that name: Veiculo 1 gives 35 and 40 litros, Veiculo 2 gives 50. The tests then move, close
// or relink the datasets and look at the detail's rows and state.
class QueryMasterTest : public QueryTest {
  protected:
    QueryMasterTest() {
        Run("CREATE TABLE Abastecimento (Veiculo INTEGER, Litros FLOAT)");
        Run("INSERT INTO Abastecimento (Veiculo, Litros) VALUES (1, 40)");
        Run("INSERT INTO Abastecimento (Veiculo, Litros) VALUES (1, 35)");
        Run("INSERT INTO Abastecimento (Veiculo, Litros) VALUES (2, 50)");
        master = Query("SELECT Codigo, Placa FROM Veiculo ORDER BY Codigo");
        source.SetDataSet(master.get());
        detail = Query("SELECT Veiculo, Litros FROM Abastecimento WHERE Veiculo = :Codigo ORDER BY Litros");
        detail->SetDataSource(&source);
    }
    ~QueryMasterTest() override {
        // Taken apart from the far end: the detail that listens to the source goes first, then the
        // source lets go of the master, which is still alive here.
        detail.reset();
        source.SetDataSet(nullptr);
    }

    std::unique_ptr<TVELQORQuery> master;
    TDataSource source;
    std::unique_ptr<TVELQORQuery> detail;
};

TEST_F(QueryMasterTest, TheDetailIsReopenedWhenItsMasterScrolls) {
    master->Open();
    detail->Open();
    EXPECT_EQ(Column(*detail, "Litros"), (std::vector<std::string>{"35", "40"}));
    int32_t opens = 0;
    // Set after the first Open, so only the reopening caused by the one move to Codigo 2 is
    // counted.
    detail->AfterOpen = [&](TDataSet*) { ++opens; };
    master->Next();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(Column(*detail, "Litros"), std::vector<std::string>{"50"});
    master->First();
    EXPECT_EQ(Column(*detail, "Litros"), (std::vector<std::string>{"35", "40"}));
    // The parameter stays unbound: every move gives it the master's value.
    EXPECT_FALSE(detail->ParamByName("Codigo")->Bound());

    std::vector<TField*> masterFields, detailFields;
    detail->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master->FieldByName("Codigo"));
    // The link runs through a parameter, so no field of the detail takes part in it.
    EXPECT_TRUE(detailFields.empty());

    master->Close();
    EXPECT_TRUE(detail->Active());
}

TEST_F(QueryMasterTest, ABoundParameterKeepsItsOwnValue) {
    master->Open();
    detail->ParamByName("Codigo")->SetAsInteger(2);
    detail->Open();
    // The master stands on Codigo 1, whose rows are 35 and 40, so the 50 can only come from the
    // bound 2.
    EXPECT_EQ(Column(*detail, "Litros"), std::vector<std::string>{"50"});
    master->Next();
    EXPECT_EQ(Column(*detail, "Litros"), std::vector<std::string>{"50"});
}

TEST_F(QueryMasterTest, AParameterWithoutAMasterFieldFails) {
    master->Open();
    // The master offers Codigo and Placa only, so :Numero has no field to take its value from.
    detail->SetSQL("SELECT Litros FROM Abastecimento WHERE Veiculo = :Numero");
    EXPECT_EQ(DatabaseErrorOf([&] { detail->Open(); }), "Field 'Numero' not found");
    EXPECT_FALSE(detail->Active());
    EXPECT_EQ(detail->DBFlags(), 0);
}

TEST_F(QueryMasterTest, AQueryIsNeverItsOwnMaster) {
    TDataSource own;
    own.SetDataSet(detail.get());
    EXPECT_NE(
        DatabaseErrorOf([&] { detail->SetDataSource(&own); }).find("Circular data links are not allowed"),
        std::string::npos);
    TDataSource followsDetail;
    followsDetail.SetDataSet(detail.get());
    auto third = Query("SELECT Codigo FROM Veiculo WHERE Codigo = :Veiculo");
    third->SetDataSource(&followsDetail);
    TDataSource ofThird;
    ofThird.SetDataSet(third.get());
    // A longer ring: third follows detail and detail follows master, so master following third
    // would close it. This needs detail to be still linked to master after the refusal above.
    EXPECT_NE(
        DatabaseErrorOf([&] { master->SetDataSource(&ofThird); }).find("Circular data links are not allowed"),
        std::string::npos);
    EXPECT_EQ(master->DataSource(), nullptr);
    third.reset();
}

} // namespace
} // namespace velqor
