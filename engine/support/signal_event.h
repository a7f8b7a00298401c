#pragma once
// Auto-reset events: one thread waits, with a time-out, until another signals.
// A signal that finds no waiter stays set until the next wait takes it; a
// successful wait resets the event. Signals do not add up.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velqor {

// Results of a wait. Abandoned belongs to the operating-system events the
// callers were written for; these events never report it.
enum TWaitResult : uint32_t {
    wrAbandoned = 0,
    wrSignalled = 1,
    wrTimeOut = 2,
    wrFailed = 3,
};

class TSignalEvent {
  public:
    TSignalEvent() = default;
    TSignalEvent(const TSignalEvent&) = delete;
    TSignalEvent& operator=(const TSignalEvent&) = delete;

    void Signal();
    // Waits at most Milliseconds; wrSignalled (and the event is reset) or wrTimeOut.
    TWaitResult Wait(uint32_t Milliseconds);

  private:
    std::mutex FLock;
    std::condition_variable FCondition;
    bool FSignalled = false;
};

// A new event, not signalled.
TSignalEvent* NewSignalEvent();
// Sets the event; false when there is none.
bool SignalEvent(TSignalEvent* Event);
// Waits on the event; wrFailed when there is none.
TWaitResult WaitForSignal(TSignalEvent* Event, uint32_t Milliseconds);
// Frees the event (no thread may be waiting on it) and clears the reference.
void CloseSignalEvent(TSignalEvent*& Event);

} // namespace velqor
