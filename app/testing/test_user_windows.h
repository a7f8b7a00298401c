#pragma once
// Test support for the user, login, password and rights windows: the record
// windows' fixture (installed folder, data module on it, message recorder)
// whose data module records each end of the program it is asked for, with
// the number of messages shown by then.

#include "app/testing/test_record_windows.h"

#include <vector>

namespace quelmaro::testing {

class UserWindowsTest : public RecordWindowsTest {
  protected:
    void SetUp() override {
        RecordWindowsTest::SetUp();
        if (HasFatalFailure()) return;
        TDMServices Services = ServicesOn(folder.Path());
        Services.Terminate = [this] { Fins.push_back(Recorder.Messages.size()); };
        DM = std::make_unique<TDM>(std::move(Services));
        DM->Dados().AbreBanco(QString::fromStdString(folder.Path()));
    }

    // One entry per end of the program asked: the messages shown by then.
    std::vector<size_t> Fins;
};

} // namespace quelmaro::testing
