#pragma once
// The run of one scheduled event on a thread of its own, at a lower
// priority: the host's scheduled-event callback does the work and reports
// whether it completed; a completed run becomes the event's last run.
//
// The check that found the event due marked it in progress before making
// this thread; the run clears the mark when it ends, whatever happened. The
// server keeps every run thread and joins it, so that no run outlives the
// server or its configuration.

#include <atomic>
#include <string>
#include <thread>

namespace velqor {

class TDatabaseServer;

class TScheduledEventThread {
  public:
    // Starts the run; raises std::system_error when no thread can be made.
    TScheduledEventThread(TDatabaseServer& DataServer, std::string EventName);
    // Waits for the run to end.
    ~TScheduledEventThread();
    TScheduledEventThread(const TScheduledEventThread&) = delete;
    TScheduledEventThread& operator=(const TScheduledEventThread&) = delete;

    // The run has ended; joining the thread no longer waits for it.
    bool Finished() const { return FFinished; }

  private:
    void Execute();
    void Run(const std::string& Prefix);

    TDatabaseServer& FDataServer;
    const std::string FEventName;
    std::atomic<bool> FFinished{false};
    std::thread FThread; // last: the run starts once the rest is made
};

} // namespace velqor
