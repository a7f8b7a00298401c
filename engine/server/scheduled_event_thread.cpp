// The run of one scheduled event.

#include "engine/server/scheduled_event_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"

namespace velqor {

namespace {

// One step below the process's priority, for the calling thread alone
// (Linux keeps a nice value per thread). Failing leaves it as it is.
void LowerThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) setpriority(PRIO_PROCESS, thread, nice + 1);
}

} // namespace

TScheduledEventThread::TScheduledEventThread(TDatabaseServer& DataServer, std::string EventName)
    : FDataServer(DataServer), FEventName(std::move(EventName)) {
    FThread = std::thread([this] { Execute(); });
}

TScheduledEventThread::~TScheduledEventThread() {
    if (FThread.joinable()) FThread.join();
}

void TScheduledEventThread::Execute() {
    LowerThreadPriority();
    const std::string prefix = "Scheduled event " + FEventName;
    try {
        FDataServer.EventRunStarting(FEventName);
        FDataServer.LogEvent(lcInformation, leScheduledEvent, prefix + " started");
        Run(prefix);
    } catch (...) {
        // Only the log itself failing comes here; nothing is left to tell.
    }
    FDataServer.Config().ModifyEventInProgress(FEventName, false);
    FFinished = true;
}

void TScheduledEventThread::Run(const std::string& Prefix) {
    try {
        bool completed = false;
        FDataServer.Engine().ServerScheduledEvent(FEventName, completed);
        if (completed) {
            // A failure to write the file is the configuration's to log; the
            // last run is kept in memory.
            FDataServer.Config().ModifyEventLastRun(FEventName);
            FDataServer.LogEvent(lcInformation, leScheduledEvent, Prefix + " completed");
        } else {
            FDataServer.LogEvent(lcWarning, leScheduledEvent, Prefix + " did not complete");
        }
    } catch (const std::exception& e) {
        FDataServer.LogEvent(lcError, leScheduledEvent, Prefix + " error [" + e.what() + "]");
    } catch (...) {
        FDataServer.LogEvent(lcError, leScheduledEvent, Prefix + " error [unknown failure]");
    }
}

} // namespace velqor
