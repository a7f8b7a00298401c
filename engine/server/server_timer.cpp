// A timer on a thread of its own.

#include "engine/server/server_timer.h"

#include <algorithm>

namespace velqor {

// Runs an event on a worker thread that sleeps on a condition variable until a steady-clock
// deadline. SetInterval and Stop set flags under the shared mutex and wake it. Stop also joins the
// thread, so the event itself must not call it.
TServerTimer::TServerTimer(int32_t IntervalMs, std::function<void()> Event)
    : FEvent(std::move(Event)), FIntervalMs(std::max(IntervalMs, kMinIntervalMs)) {
    FThread = std::thread([this] { Run(); });
}

TServerTimer::~TServerTimer() {
    Stop();
}

void TServerTimer::SetInterval(int32_t IntervalMs) {
    std::lock_guard lock(FSection);
    FIntervalMs = std::max(IntervalMs, kMinIntervalMs);
    FRestart = true;
    FChanged.notify_all();
}

int32_t TServerTimer::Interval() const {
    std::lock_guard lock(FSection);
    return FIntervalMs;
}

void TServerTimer::Stop() {
    {
        std::lock_guard lock(FSection);
        FStopping = true;
        FChanged.notify_all();
    }
    if (FThread.joinable()) FThread.join();
}

void TServerTimer::Run() {
    std::unique_lock lock(FSection);
    while (!FStopping) {
        FRestart = false;
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(FIntervalMs);
        FChanged.wait_until(lock, due, [this] { return FStopping || FRestart; });
        if (FStopping) break;
        if (FRestart) continue;
        // Unlocked, so that the event may call SetInterval; the next pass clears the restart flag
        // but reads the new interval.
        lock.unlock();
        FEvent();
        lock.lock();
    }
}

} // namespace velqor
