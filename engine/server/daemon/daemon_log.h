#pragma once
// The log of velqor-server: every record the server hands over is appended
// whole (416 bytes) to the log file, where records are numbered from 1 in
// the order written, and a line of text goes to stderr. A rotated file
// starts numbering again from 1.

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/storage/server_notify_callbacks.h"

namespace velqor {

class TDataEngine;

class TDaemonLog {
  public:
    // Opens (or creates) the file for appending; raises std::runtime_error
    // when it cannot.
    explicit TDaemonLog(const std::string& FileName);
    ~TDaemonLog();
    TDaemonLog(const TDaemonLog&) = delete;
    TDaemonLog& operator=(const TDaemonLog&) = delete;

    // Opens the file name again (after a log rotation moved the file away);
    // the old file stays open until then. False, with the old file kept,
    // when it cannot.
    bool Reopen();

    void Append(const TDataLogRecord& Record);
    int32_t Count() const;
    // Record Number (from 1); false when there is none.
    bool Read(int32_t Number, TDataLogRecord& Record) const;

    // Installs the three log callbacks on the engine.
    void Attach(TDataEngine& Engine);
    // The text line of a record, as stderr shows it.
    static std::string TextLine(const TDataLogRecord& Record);

  private:
    mutable std::mutex FSection;
    std::string FFileName;
    int FDescriptor = -1;
};

} // namespace velqor
