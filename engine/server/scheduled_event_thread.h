#pragma once
// The run of one scheduled event on a thread of its own, at a lower
// priority: the host's scheduled-event callback does the work and reports
// whether it completed; a completed run becomes the event's last run.
//
// The check that found the event due marked it in progress for this run
// before making this thread; the run ends its own mark when it ends,
// whatever happened, and only its own: the event may have been deleted and
// added again under its name meanwhile. The server keeps every run thread
// and waits for it, so that no run outlives the server or its
// configuration; only a host callback that does not return is left behind
// after a bounded wait, and its thread then touches nothing of the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace velqor {

class TDatabaseServer;

class TScheduledEventThread {
  public:
    // Starts run Run of EventName; raises std::system_error when no thread
    // can be made.
    TScheduledEventThread(TDatabaseServer& DataServer, std::string EventName, uint64_t Run);
    // Waits for the run to end, unless it was left behind.
    ~TScheduledEventThread();
    TScheduledEventThread(const TScheduledEventThread&) = delete;
    TScheduledEventThread& operator=(const TScheduledEventThread&) = delete;

    const std::string& EventName() const;
    // The run has ended; joining the thread no longer waits for it.
    bool Finished() const;
    // Waits for the run to end. A run still inside the host's callback
    // after Bound is left behind: false, and its thread is let go.
    bool WaitFor(std::chrono::milliseconds Bound);

    // What the run and the server share; the run's thread keeps it as long
    // as it lives.
    struct TRun;

  private:
    std::shared_ptr<TRun> FRun;
    std::thread FThread; // last: the run starts once the rest is made
};

} // namespace velqor
