#pragma once

#include "engine/storage/data_directory.h"
#include "engine/storage/progress_callbacks.h"

namespace velqor {

// Installs a database's progress and log reports for the length of one call
// (a backup or a restore) and takes them away when the call ends, however it
// ends.
class TDirectoryReportHooks {
  public:
    TDirectoryReportHooks(TDataDirectory& Directory, void* ClientData, pSteppedProgressCallback Progress,
                          pLogCallback Log)
        : FDirectory(Directory) {
        FDirectory.SetSteppedProgressCallback(ClientData, Progress);
        FDirectory.SetLogCallback(ClientData, Log);
    }
    ~TDirectoryReportHooks() {
        FDirectory.SetSteppedProgressCallback(nullptr, nullptr);
        FDirectory.SetLogCallback(nullptr, nullptr);
    }
    TDirectoryReportHooks(const TDirectoryReportHooks&) = delete;
    TDirectoryReportHooks& operator=(const TDirectoryReportHooks&) = delete;

  private:
    TDataDirectory& FDirectory;
};

} // namespace velqor
