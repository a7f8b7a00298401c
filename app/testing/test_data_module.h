#pragma once
// Test support for the data module on the real engine: the ten tables
// installed in a program folder, the process standing in another working
// folder, the message recorder in place, and a data module whose database
// has been moved to the program's folder as the main window does at start.

#include "app/data/data_module.h"
#include "app/install/test_installed_tables.h"
#include "platform/ui/test_message_recorder.h"

#include <QDateTime>

#include <memory>

namespace quelmaro::testing {

inline TDMServices ServicesOn(const std::string& Folder) {
    TDMServices Result;
    Result.Now = [] { return QDateTime(QDate(2023, 1, 5), QTime(9, 30)); };
    Result.ProgramFolder = QString::fromStdString(Folder);
    Result.ProgramFile = Result.ProgramFolder + "/quelmaro";
    Result.StartProgram = [](const QString&, const QStringList&) { return true; };
    Result.ScreenSize = [] { return QSize(1280, 1024); };
    Result.Terminate = [] {};
    return Result;
}

class DataModuleOnTablesTest : public InstalledTablesTest {
  protected:
    DataModuleOnTablesTest() : Dialog(Recorder) {}

    void SetUp() override {
        InstalledTablesTest::SetUp();
        if (HasFatalFailure()) return;
        DM = std::make_unique<TDM>(ServicesOn(folder.Path()));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    }

    velqor::TMessageRecorder Recorder;
    velqor::TScopedMessageDialog Dialog;
    std::unique_ptr<TDM> DM;
};

} // namespace quelmaro::testing
