// The data module's components on the installed tables, with the working
// folder elsewhere: the session, the database and every dataset bound to
// each other in the program's folder, two modules side by side, and the
// main window's data read through them.
#include "app/data/data_module.h"

#include "app/testing/test_data_module.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "engine/support/engine_error.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quelmaro::testing {
namespace {

using DataModuleComponentsTest = DataModuleOnTablesTest;

TEST_F(DataModuleComponentsTest, EverythingIsBoundToSession1AndDatabase1InTheProgramsFolder) {
    EXPECT_TRUE(DM->Session1->Active());
    EXPECT_TRUE(DM->Session1->ForceBufferFlush());
    EXPECT_TRUE(DM->Session1->AutoSessionName());
    EXPECT_EQ(DM->Session1->PrivateDir(), folder.Path());
    EXPECT_TRUE(DM->Database1->Connected());
    EXPECT_EQ(DM->Database1->DatabaseName(), "Database1");
    EXPECT_EQ(DM->Database1->Directory(), folder.Path());
    EXPECT_EQ(DM->Database1->SessionName(), DM->Session1->SessionName());
    EXPECT_EQ(DM->T03_Config->TableName(), "T03_CONF");
    for (velqor::TVELQORDBDataSet* DataSet :
         std::initializer_list<velqor::TVELQORDBDataSet*>{DM->T03_Config}) {
        EXPECT_EQ(DataSet->SessionName(), DM->Session1->SessionName()) << DataSet->Name();
        EXPECT_EQ(DataSet->DatabaseName(), "Database1") << DataSet->Name();
    }
    // The folder's lock file is the program folder's; nothing lands where
    // the process stands.
    EXPECT_TRUE(std::filesystem::exists(folder / "velqor.lck"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));

    EXPECT_EQ(DM->DSquery0->DataSet(), DM->Query0);
    EXPECT_EQ(DM->DSconfig->DataSet(), DM->T03_Config);

    DM->T03_Config->Open();
    EXPECT_EQ(DM->T03_Config->Database(), DM->Database1);
    EXPECT_EQ(DM->T03_Config->RecordCount(), 1);
    DM->T03_Config->Close();
    // Each scratch query reads the program's folder.
    for (velqor::TVELQORQuery* Query : {DM->Query0, DM->Query1, DM->Query2}) {
        Query->SQL().SetText("Select T01_Usuario From T01_USUA");
        Query->Open();
        EXPECT_EQ(Query->Database(), DM->Database1);
        EXPECT_EQ(Query->FieldByName("T01_Usuario")->AsString(), "ADMIN");
        Query->Close();
    }
    // The canned results of a query go to the program's folder, and go.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

TEST_F(DataModuleComponentsTest, TheActionsDeniedToAUserAreItsRowsOfT02Aces) {
    for (const char* Sql :
         {"INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao) VALUES (7, 'Exclus\xE3o de Ve\xED"
          "culos')",
          "INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao) VALUES (1, 'Backup')",
          "INSERT INTO T02_ACES (T02_NumUsuario, T02_Acao) VALUES (7, 'Restaura\xE7\xE3o')"})
        RunSql(*DM->Database1, Sql);
    EXPECT_EQ(DM->Dados().AcoesNegadas(7), (std::vector<QString>{"Exclusão de Veículos", "Restauração"}));
    EXPECT_EQ(DM->Dados().AcoesNegadas(1), (std::vector<QString>{"Backup"}));
    EXPECT_TRUE(DM->Dados().AcoesNegadas(2).empty());
    EXPECT_FALSE(DM->Query0->Active());
}

TEST_F(DataModuleComponentsTest, TwoModulesWorkSideBySide) {
    TDM Other(ServicesOn(folder.Path()));
    Other.Dados().AbreBanco(QString::fromStdString(folder.Path()));
    EXPECT_NE(Other.Session1->SessionName(), DM->Session1->SessionName());
    EXPECT_EQ(Other.Dados().LeConfiguracao().MarSup, 10);
    EXPECT_EQ(DM->Dados().LeConfiguracao().MarSup, 10);
}

TEST_F(DataModuleComponentsTest, TheSettingsAreReadFromT03Conf) {
    TConfiguracao Lida = DM->Dados().LeConfiguracao();
    EXPECT_FALSE(Lida.PedeSenha);
    EXPECT_EQ(Lida.MarSup, 10);
    EXPECT_TRUE(Lida.Relatorio);
    EXPECT_EQ(Lida.Rodape, "");
    EXPECT_FALSE(DM->T03_Config->Active()) << "the settings table closes after reading";

    DM->T03_Config->Open();
    DM->T03_Config->Edit();
    DM->T03_Config->FieldByName("T03_PedeSenha")->SetAsBoolean(true);
    DM->T03_Config->FieldByName("T03_MarSup")->SetAsInteger(25);
    DM->T03_Config->FieldByName("T03_Rodape")->SetAsString("Frota S\xE3o Jo\xE3o");
    DM->T03_Config->FieldByName("T03_ArqFoto")->SetAsString("fundo.jpg");
    DM->T03_Config->FieldByName("T03_PastaBackup")->SetAsString("/mnt/c\xF3pias");
    DM->T03_Config->FieldByName("T03_Relatorio")->SetAsBoolean(false);
    DM->T03_Config->Post();
    DM->T03_Config->Close();

    Lida = DM->Dados().LeConfiguracao();
    EXPECT_TRUE(Lida.PedeSenha);
    EXPECT_EQ(Lida.MarSup, 25);
    EXPECT_EQ(Lida.Rodape, "Frota São João");
    EXPECT_EQ(Lida.ArqFoto, "fundo.jpg");
    EXPECT_EQ(Lida.PastaBackup, "/mnt/cópias");
    EXPECT_FALSE(Lida.Relatorio);
}

TEST_F(DataModuleComponentsTest, ClosingTheDatabaseReleasesTheFolder) {
    DM->Dados().FechaBanco();
    EXPECT_FALSE(DM->Database1->Connected());
    // Another folder, as a restore or a test would use.
    velqor::testing::TempFolder Empty;
    DM->Dados().AbreBanco(QString::fromStdString(Empty.Path()));
    EXPECT_EQ(DM->Database1->Directory(), Empty.Path());
    EXPECT_EQ(DM->Session1->PrivateDir(), Empty.Path());
    // A folder without the tables cannot give settings.
    EXPECT_THROW(DM->Dados().LeConfiguracao(), velqor::EVELQOREngineError);
}

} // namespace
} // namespace quelmaro::testing
