#include "engine/support/thread_timer.h"

#include <algorithm>
#include <atomic>

namespace velqor {

struct TTimerThread::TState {
    TSignalEvent FEvent;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    TThreadTimer* FTimer;
    uint32_t FInterval;
    TNotifyEvent FOnTimer;
};

TTimerThread::TTimerThread(TThreadTimer* Timer, uint32_t Interval, TNotifyEvent OnTimer)
    : FState(std::make_shared<TState>()) {
    FState->FTimer = Timer;
    FState->FInterval = Interval;
    FState->FOnTimer = std::move(OnTimer);
    FThread = std::thread(Execute, FState);
}

TTimerThread::~TTimerThread() {
    Stop();
    if (!FThread.joinable()) return;
    if (IsCurrentThread())
        FThread.detach();
    else
        FThread.join();
}

void TTimerThread::Stop() {
    FState->FTerminated = true;
    FState->FEvent.Signal();
}

TThreadTimer* TTimerThread::Timer() const {
    return FState->FTimer;
}

uint32_t TTimerThread::Interval() const {
    return FState->FInterval;
}

bool TTimerThread::Finished() const {
    return FState->FFinished;
}

void TTimerThread::Execute(std::shared_ptr<TState> State) {
    // Only State is touched here: once stopped, the thread may be running
    // after its timer and its TTimerThread are gone.
    while (!State->FTerminated) {
        if (State->FEvent.Wait(State->FInterval) != wrTimeOut) break;
        if (State->FTerminated) break;
        if (!State->FOnTimer) continue;
        try {
            State->FOnTimer(State->FTimer);
        } catch (...) {
            // A failed run must not end the process; the next interval runs again.
        }
    }
    State->FFinished = true;
}

TThreadTimer::~TThreadTimer() {
    TThreads stopped;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FDestroying = true;
        if (FThread) stopped.push_back(std::move(FThread));
        for (auto& t : FRetired)
            stopped.push_back(std::move(t));
        FRetired.clear();
        for (auto& t : stopped)
            t->Stop();
    }
    // Waits for every thread but the one running this destructor from its
    // handler, which ends by itself.
    stopped.clear();
}

bool TThreadTimer::Enabled() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FEnabled;
}

void TThreadTimer::SetEnabled(bool Value) {
    ChangeAndRestart([&] {
        if (Value == FEnabled) return false;
        FEnabled = Value;
        return true;
    });
}

uint32_t TThreadTimer::Interval() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FInterval;
}

void TThreadTimer::SetInterval(uint32_t Value) {
    ChangeAndRestart([&] {
        if (Value == FInterval) return false;
        FInterval = Value;
        return true;
    });
}

TNotifyEvent TThreadTimer::OnTimer() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FOnTimer;
}

void TThreadTimer::SetOnTimer(TNotifyEvent Value) {
    ChangeAndRestart([&] {
        FOnTimer = std::move(Value);
        return true;
    });
}

bool TThreadTimer::HasThread() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FThread != nullptr;
}

// With FLock held: stops the running thread and starts a new one when the
// settings call for it. Threads to wait for go to Stopped, to be joined once
// FLock is released (their handlers may need it).
//
// A handler that changes its own timer waits for none of the timer's threads:
// another of them may be a handler waiting for it. They stay in FRetired,
// still under FLock so that destruction always finds them, and are waited
// for by the next change from outside a handler, or by destruction. Threads
// that have already ended are the exception: waiting for them is safe.
void TThreadTimer::Restart(TThreads& Stopped) {
    TThreads old;
    old.swap(FRetired);
    if (FThread) old.push_back(std::move(FThread));
    const bool fromHandler =
        std::any_of(old.begin(), old.end(), [](const auto& t) { return t->IsCurrentThread(); });
    for (auto& t : old) {
        t->Stop();
        (!fromHandler || t->Finished() ? Stopped : FRetired).push_back(std::move(t));
    }
    if (!FDestroying && FEnabled && FInterval > 0 && FOnTimer)
        FThread = std::make_unique<TTimerThread>(this, FInterval, FOnTimer);
}

} // namespace velqor
