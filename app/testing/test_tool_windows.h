#pragma once
// Test support for the tool windows: a data module over fake main-window
// data, on a program folder with the ten tables installed, the settings
// table T03_CONF on its database "Database1", and the message recorder in
// place.

#include "app/data/data_module.h"
#include "app/install/test_installed_tables.h"
#include "app/testing/test_main_window.h"
#include "app/testing/test_missing_table.h"
#include "app/tools/style_window.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/ui/test_message_recorder.h"

#include <memory>

namespace quelmaro::testing {

// The data module's database and settings table on one folder, for as
// long as it lives.
struct TModuloConfiguracao {
    explicit TModuloConfiguracao(const std::string& Pasta) {
        Database1.SetDatabaseName("Database1");
        Database1.SetDirectory(Pasta);
        Database1.Open();
        T03_Config.SetDatabaseName("Database1");
        T03_Config.SetTableName("T03_CONF");
        Query0.SetDatabaseName("Database1");
    }
    TBancoConfiguracao Banco() { return {Database1, T03_Config, Query0}; }

    velqor::TVELQORDatabase Database1;
    velqor::TVELQORTable T03_Config;
    velqor::TVELQORQuery Query0;
};

class ToolWindowTest : public InstalledTablesTest {
  protected:
    ToolWindowTest() : Dialog(Recorder) {}

    void SetUp() override {
        InstalledTablesTest::SetUp();
        TDMServices Services;
        Services.ProgramFolder = QString::fromStdString(folder.Path());
        Services.ProgramFile = Services.ProgramFolder + "/quelmaro";
        DM = std::make_unique<TDM>(std::move(Services), Dados);
        DM->vVersao = "3.3";
        DM->vDataVersao = "Jan/2023";
        DM->vCabecalho = "Quelmaro 3.3";
        Modulo = std::make_unique<TModuloConfiguracao>(folder.Path());
    }
    void TearDown() override {
        Modulo.reset();
        DM.reset();
    }

    velqor::TMessageRecorder Recorder;
    velqor::TScopedMessageDialog Dialog;
    TDadosFalsos Dados;
    std::unique_ptr<TDM> DM;
    std::unique_ptr<TModuloConfiguracao> Modulo;
};

} // namespace quelmaro::testing
