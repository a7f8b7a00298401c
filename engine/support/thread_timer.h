#pragma once
// An interval timer that needs no message loop: while it is enabled, has an
// interval above 0 and a handler, a thread of its own waits for the interval
// and calls the handler, over and over. The handler runs on that thread and
// does its own locking.
//
// Lifetime: changing a setting or destroying the timer stops its thread and
// waits until the thread has ended, so a handler call never outlives the
// timer and none begins after the change. A handler may change or destroy its
// own timer: its thread cannot wait for itself, so it is only told to stop,
// and it ends once the handler returns without touching the timer again
// (after a change, destroying the timer later still waits for it). A handler
// must not wait for a thread that is changing or destroying its timer; that
// thread is waiting for the handler.

#include "engine/support/signal_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velqor {

class TThreadTimer;

// Called with the timer as sender. An exception it throws is dropped; the
// timer goes on.
using TNotifyEvent = std::function<void(TThreadTimer* Sender)>;

// The thread of one run of a timer, with a copy of the handler and interval
// it was started with.
class TTimerThread {
  public:
    TTimerThread(TThreadTimer* Timer, uint32_t Interval, TNotifyEvent OnTimer);
    // Stops the thread and waits for it to end, unless called on the thread
    // itself: then the thread ends on its own.
    ~TTimerThread();
    TTimerThread(const TTimerThread&) = delete;
    TTimerThread& operator=(const TTimerThread&) = delete;

    // Tells the thread to end: it makes no handler call after this returns,
    // though a call already running completes.
    void Stop();
    bool IsCurrentThread() const { return FThread.get_id() == std::this_thread::get_id(); }
    // Whether the thread has left its loop: it calls nothing any more.
    bool Finished() const;

    TThreadTimer* Timer() const;
    uint32_t Interval() const;

  private:
    struct TState;
    static void Execute(std::shared_ptr<TState> State);

    std::shared_ptr<TState> FState; // shared with the thread, which may outlive this object
    std::thread FThread;
};

class TThreadTimer {
  public:
    TThreadTimer() = default;
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    bool Enabled() const;
    void SetEnabled(bool Value);
    // Milliseconds; 0 stops the timer.
    uint32_t Interval() const;
    void SetInterval(uint32_t Value);
    TNotifyEvent OnTimer() const;
    // Restarts the timer even when the handler is the same.
    void SetOnTimer(TNotifyEvent Value);

    // Whether a timer thread is running.
    bool HasThread() const;

  private:
    using TThreads = std::vector<std::unique_ptr<TTimerThread>>;

    void Restart(TThreads& Stopped);
    // Applies a change under FLock and restarts the timer when the change
    // asks for it; the stopped threads are waited for outside FLock.
    template <typename Change> void ChangeAndRestart(Change change) {
        TThreads stopped;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (!change()) return;
            Restart(stopped);
        }
        stopped.clear();
    }

    mutable std::mutex FLock; // guards everything below
    uint32_t FInterval = 1000;
    std::unique_ptr<TTimerThread> FThread;
    TNotifyEvent FOnTimer;
    bool FEnabled = false;
    bool FDestroying = false;
    // Stopped threads not yet waited for, because the stop came from a handler.
    TThreads FRetired;
};

} // namespace velqor
