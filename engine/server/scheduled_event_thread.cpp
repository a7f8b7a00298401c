// The run of one scheduled event.

#include "engine/server/scheduled_event_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "engine/server/database_server.h"
#include "engine/storage/data_engine.h"

namespace velqor {

struct TScheduledEventThread::TRun {
    TRun(TDatabaseServer& Server, std::string Name, uint64_t Run)
        : DataServer(Server), EventName(std::move(Name)), Number(Run) {}

    TDatabaseServer& DataServer;
    const std::string EventName;
    const uint64_t Number;

    std::mutex Section; // guards the three below
    std::condition_variable Changed;
    bool InCallback = false;
    bool LeftBehind = false;
    bool Finished = false;

    void EnterCallback() {
        std::lock_guard lock(Section);
        InCallback = true;
    }
    // Marks the host's callback returned; false when the run was left
    // behind meanwhile, and the server may be gone.
    bool LeaveCallback() {
        std::lock_guard lock(Section);
        InCallback = false;
        return !LeftBehind;
    }
    void Finish() {
        std::lock_guard lock(Section);
        Finished = true;
        Changed.notify_all();
    }
};

namespace {

// One step below the process's priority, for the calling thread alone
// (Linux keeps a nice value per thread). Failing leaves it as it is.
void LowerThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) setpriority(PRIO_PROCESS, thread, nice + 1);
}

// The host's callback; false when the run was left behind while in it.
bool CallHost(TScheduledEventThread::TRun& Run, bool& Completed, std::string& Failure) {
    TDataEngine& engine = Run.DataServer.Engine();
    Run.EnterCallback();
    try {
        engine.ServerScheduledEvent(Run.EventName, Completed);
    } catch (const std::exception& e) {
        Failure = e.what();
    } catch (...) {
        Failure = "unknown failure";
    }
    return Run.LeaveCallback();
}

// The run: false when it was left behind and must touch nothing more.
bool Execute(TScheduledEventThread::TRun& Run) {
    TDatabaseServer& server = Run.DataServer;
    const std::string prefix = "Scheduled event " + Run.EventName;
    try {
        server.EventRunStarting(Run.EventName);
        server.LogEvent(lcInformation, leScheduledEvent, prefix + " started");
        bool completed = false;
        std::string failure;
        if (!CallHost(Run, completed, failure)) return false;
        try {
            if (!failure.empty()) {
                server.LogEvent(lcError, leScheduledEvent, prefix + " error [" + failure + "]");
            } else if (completed) {
                // A failure to write the file is the configuration's to log;
                // the last run is kept in memory.
                server.Config().EndEventRun(Run.EventName, Run.Number, true);
                server.LogEvent(lcInformation, leScheduledEvent, prefix + " completed");
            } else {
                server.LogEvent(lcWarning, leScheduledEvent, prefix + " did not complete");
            }
        } catch (const std::exception& e) {
            server.LogEvent(lcError, leScheduledEvent, prefix + " error [" + e.what() + "]");
        }
    } catch (...) {
        // Only the log itself failing comes here; nothing is left to tell.
    }
    server.Config().EndEventRun(Run.EventName, Run.Number, false);
    return true;
}

} // namespace

TScheduledEventThread::TScheduledEventThread(TDatabaseServer& DataServer, std::string EventName, uint64_t Run)
    : FRun(std::make_shared<TRun>(DataServer, std::move(EventName), Run)) {
    FThread = std::thread([run = FRun] {
        LowerThreadPriority();
        if (Execute(*run)) run->Finish();
    });
}

TScheduledEventThread::~TScheduledEventThread() {
    if (FThread.joinable()) FThread.join();
}

const std::string& TScheduledEventThread::EventName() const {
    return FRun->EventName;
}

bool TScheduledEventThread::Finished() const {
    std::lock_guard lock(FRun->Section);
    return FRun->Finished;
}

bool TScheduledEventThread::WaitFor(std::chrono::milliseconds Bound) {
    std::unique_lock lock(FRun->Section);
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    // Outside the host's callback the run is ours and short: it is waited
    // for whole; only the callback is given up on.
    while (!FRun->Finished) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline && FRun->InCallback) break;
        FRun->Changed.wait_until(lock, now >= deadline ? now + std::chrono::milliseconds(10) : deadline);
    }
    if (FRun->Finished) return true;
    FRun->LeftBehind = true;
    lock.unlock();
    FThread.detach();
    return false;
}

} // namespace velqor
