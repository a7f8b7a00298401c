/*
 * Implements the auto-reset event with a flag, a mutex and a condition variable. The free
 * functions add the handling of a null event.
 */
#include "engine/support/signal_event.h"

#include <chrono>

namespace velqor {

void TSignalEvent::Signal() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        FSignalled = true;
    }
    // Waking one waiter is enough, because the first wait to see the flag clears it.
    FCondition.notify_one();
}

TWaitResult TSignalEvent::Wait(uint32_t Milliseconds) {
    std::unique_lock<std::mutex> guard(FLock);
    // The predicate catches a signal set before the wait and ignores spurious wake-ups.
    if (!FCondition.wait_for(guard, std::chrono::milliseconds(Milliseconds), [this] { return FSignalled; }))
        return wrTimeOut;
    FSignalled = false;
    return wrSignalled;
}

TSignalEvent* NewSignalEvent() {
    return new TSignalEvent;
}

bool SignalEvent(TSignalEvent* Event) {
    if (Event == nullptr) return false;
    Event->Signal();
    return true;
}

TWaitResult WaitForSignal(TSignalEvent* Event, uint32_t Milliseconds) {
    if (Event == nullptr) return wrFailed;
    return Event->Wait(Milliseconds);
}

void CloseSignalEvent(TSignalEvent*& Event) {
    delete Event;
    Event = nullptr;
}

} // namespace velqor
