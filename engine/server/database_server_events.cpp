// The database server's scheduled events: the minute check and the run
// threads it starts.

#include <algorithm>
#include <chrono>
#include <exception>

#include "engine/server/database_server.h"
#include "engine/server/event_schedule.h"
#include "engine/server/scheduled_event_thread.h"

namespace velqor {

void TDatabaseServer::CheckScheduledEvents() {
    std::vector<std::string> names;
    FConfiguration.GetEventList(names);
    const double now = LocalNow();
    const auto isDue = [now](const TServerEventFields& Fields, double LastRun) {
        return IsScheduledEventDue(Fields, LastRun, now);
    };
    // The mark is set under the configuration's section before the run
    // thread exists: a thread slow to start cannot be overtaken by the next
    // check. A deleted event is no longer claimed; one added again under
    // the name of a run still going waits for that run's end.
    for (const std::string& name : names) {
        if (EventRunning(name)) continue;
        if (const uint64_t run = FConfiguration.ClaimEventRun(name, now, isDue))
            StartScheduledEvent(name, run);
    }
}

void TDatabaseServer::StartScheduledEvent(const std::string& EventName, uint64_t Run) {
    std::lock_guard lock(FEventRunsSection);
    // The runs that have ended are joined here, so the list holds only the
    // ones that run and a few that are ending.
    FEventRuns.remove_if([](const std::unique_ptr<TScheduledEventThread>& Each) { return Each->Finished(); });
    try {
        FEventRuns.push_back(std::make_unique<TScheduledEventThread>(*this, EventName, Run));
    } catch (const std::exception& e) {
        FConfiguration.EndEventRun(EventName, Run, false);
        LogEvent(lcError, leScheduledEvent, "Scheduled event " + EventName + " error [" + e.what() + "]");
    }
}

bool TDatabaseServer::EventRunning(const std::string& EventName) {
    // Names compare as the configuration's list compares them.
    const TConfigNameLess less;
    std::lock_guard lock(FEventRunsSection);
    for (const std::unique_ptr<TScheduledEventThread>& run : FEventRuns)
        if (!less(run->EventName(), EventName) && !less(EventName, run->EventName()) && !run->Finished())
            return true;
    return false;
}

void TDatabaseServer::WaitForEventRuns() {
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(FEventRunsSection);
        wait = FEventRunStopWait;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::unique_ptr<TScheduledEventThread> run;
        {
            std::lock_guard lock(FEventRunsSection);
            if (FEventRuns.empty()) return;
            run = std::move(FEventRuns.front());
            FEventRuns.pop_front();
        }
        // Waited for outside the section, so that a check may start runs
        // meanwhile.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!run->WaitFor(std::max(left, std::chrono::milliseconds(0))))
            LogEvent(lcError, leScheduledEvent, "Scheduled event " + run->EventName() + " did not end");
    }
}

void TDatabaseServer::SetEventRunStopWait(std::chrono::milliseconds Wait) {
    std::lock_guard lock(FEventRunsSection);
    FEventRunStopWait = Wait;
}

void TDatabaseServer::SetLocalClock(TServerLocalClock Clock) {
    std::lock_guard lock(FClockSection);
    FLocalClock = std::move(Clock);
}

double TDatabaseServer::LocalNow() const {
    TServerLocalClock clock;
    {
        std::lock_guard lock(FClockSection);
        clock = FLocalClock;
    }
    return clock ? clock() : ServerLocalNow();
}

void TDatabaseServer::SetEventRunStarting(std::function<void(const std::string& EventName)> Hook) {
    std::lock_guard lock(FClockSection);
    FEventRunStarting = std::move(Hook);
}

void TDatabaseServer::EventRunStarting(const std::string& EventName) const {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(FClockSection);
        hook = FEventRunStarting;
    }
    if (hook) hook(EventName);
}

} // namespace velqor
