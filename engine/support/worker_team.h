#pragma once
// A few threads that share numbered pieces of work with the thread that asks
// for it. The team keeps its threads from construction to destruction, so
// what a thread keeps for itself between calls (a thread-local stream or
// buffer) serves every run.
//
// Run(Count, Work) calls Work(i) once for every i in [0, Count), on the
// caller and the helpers in any order, and returns when all calls have
// ended. The first exception a call throws is thrown again by Run; the
// pieces not yet begun by then are dropped. Work must be safe to call from
// several threads at once for different i.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velqor {

class TWorkerTeam {
  public:
    // Helpers: threads besides the caller's; 0 runs every piece on the caller.
    explicit TWorkerTeam(int32_t Helpers);
    ~TWorkerTeam();
    TWorkerTeam(const TWorkerTeam&) = delete;
    TWorkerTeam& operator=(const TWorkerTeam&) = delete;

    // The threads that work in a run: the helpers and the caller.
    int32_t Size() const { return static_cast<int32_t>(FThreads.size()) + 1; }

    void Run(int32_t Count, const std::function<void(int32_t)>& Work);

  private:
    void Serve();
    void TakePieces();

    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FDone;
    const std::function<void(int32_t)>* FWork = nullptr;
    int32_t FCount = 0;
    int32_t FNext = 0;
    int32_t FBusy = 0;
    uint64_t FRound = 0;
    bool FStop = false;
    std::exception_ptr FError;
    std::vector<std::thread> FThreads;
};

// The processors this process may run on (its affinity mask), at least 1.
int32_t UsableProcessorCount();

} // namespace velqor
