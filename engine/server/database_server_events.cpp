// The database server's scheduled events: the minute check and the run
// threads it starts.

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
    // check. A deleted event is no longer claimed.
    for (const std::string& name : names)
        if (FConfiguration.ClaimEventRun(name, now, isDue)) StartScheduledEvent(name);
}

void TDatabaseServer::StartScheduledEvent(const std::string& EventName) {
    std::lock_guard lock(FEventRunsSection);
    // The runs that have ended are joined here, so the list holds only the
    // ones that run and a few that are ending.
    FEventRuns.remove_if([](const std::unique_ptr<TScheduledEventThread>& Run) { return Run->Finished(); });
    try {
        FEventRuns.push_back(std::make_unique<TScheduledEventThread>(*this, EventName));
    } catch (const std::exception& e) {
        FConfiguration.ModifyEventInProgress(EventName, false);
        LogEvent(lcError, leScheduledEvent, "Scheduled event " + EventName + " error [" + e.what() + "]");
    }
}

void TDatabaseServer::WaitForEventRuns() {
    for (;;) {
        std::unique_ptr<TScheduledEventThread> run;
        {
            std::lock_guard lock(FEventRunsSection);
            if (FEventRuns.empty()) return;
            run = std::move(FEventRuns.front());
            FEventRuns.pop_front();
        }
        // Joined outside the section, so that a check may start runs meanwhile.
        run.reset();
    }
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
