#pragma once
// A timer on a thread of its own: calls its event every interval until it
// stops or goes. Changing the interval starts the wait again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace velqor {

class TServerTimer {
  public:
    // Intervals below this are raised to it: an interval of 0 would stop
    // the timer (or spin it).
    static constexpr int32_t kMinIntervalMs = 1000;

    TServerTimer(int32_t IntervalMs, std::function<void()> Event);
    ~TServerTimer();
    TServerTimer(const TServerTimer&) = delete;
    TServerTimer& operator=(const TServerTimer&) = delete;

    void SetInterval(int32_t IntervalMs);
    int32_t Interval() const;
    // Stops the thread; the event is not called again once this returns.
    void Stop();

  private:
    void Run();

    std::function<void()> FEvent;
    mutable std::mutex FSection;
    std::condition_variable FChanged;
    int32_t FIntervalMs;
    bool FRestart = false;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace velqor
