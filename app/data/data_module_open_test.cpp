// AbreTabela: a client dataset opened on an SQL text through its provider,
// in the order the rows come, back on the saved row when asked; a failure
// answers false without a word and leaves no hourglass.
#include "app/data/data_module.h"

#include "app/testing/test_main_window.h"
#include "platform/data/database_errors.h"
#include "platform/data/test_provider_dataset.h"

#include <QGuiApplication>

namespace quelmaro::testing {
namespace {

class AbreTabelaTest : public MainWindowTest {
  protected:
    AbreTabelaTest() : DM(Services(), Dados), Chain(5) {
        Chain.Client->IndexDefs().Add("PorNome", "NAME", {velqor::ixDescending});
    }
    TDM DM;
    velqor::TProviderChain Chain;
};

TEST_F(AbreTabelaTest, OpensOnTheTextInTheOrderTheRowsCome) {
    Chain.Client->Open();
    Chain.Client->SetIndexName("PorNome");
    ASSERT_EQ(Chain.Ids(), "5 4 3 2 1");
    EXPECT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T WHERE ID > 0", false));
    EXPECT_EQ(Chain.Query->CommandText, "SELECT * FROM T WHERE ID > 0");
    EXPECT_EQ(Chain.Client->IndexName(), "");
    EXPECT_EQ(Chain.Ids(), "1 2 3 4 5");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(AbreTabelaTest, ReturnsToTheSavedRowOnlyWhenAskedAndWhileItExists) {
    ASSERT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", false));
    EXPECT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", true)) << "no saved row";
    EXPECT_EQ(Chain.Client->FieldByName("ID")->AsInteger(), 1);
    Chain.Client->Locate("ID", velqor::Variant(int32_t{3}), {});
    DM.vPonteiroDM = Chain.Client->GetBookmark();

    EXPECT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", false));
    EXPECT_EQ(Chain.Client->FieldByName("ID")->AsInteger(), 1);
    EXPECT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", true));
    EXPECT_EQ(Chain.Client->FieldByName("ID")->AsInteger(), 3);

    // The row is gone from the new set: the set opens on its first row.
    Chain.Query->Table.Locate("ID", velqor::Variant(int32_t{3}), {});
    Chain.Query->Table.Delete();
    EXPECT_TRUE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", true));
    EXPECT_EQ(Chain.Client->FieldByName("ID")->AsInteger(), 1);
}

TEST_F(AbreTabelaTest, AFailureAnswersFalseSilentlyWithoutTheHourglass) {
    Chain.Query->BeforeOpen = [](velqor::TDataSet*) { velqor::DatabaseError("the statement was refused"); };
    EXPECT_FALSE(DM.AbreTabela(*Chain.Client, "SELECT * FROM T", false));
    EXPECT_FALSE(Chain.Client->Active());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Recorder.Messages.empty());
    // A client without its provider fails the same way.
    velqor::TClientDataSet Orphan;
    Orphan.SetProviderName("NoSuchProvider");
    EXPECT_FALSE(DM.AbreTabela(Orphan, "SELECT * FROM T", false));
}

} // namespace
} // namespace quelmaro::testing
