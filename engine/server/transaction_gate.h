#pragma once
// The server's sessions wait for a transaction lock one at a time per lock:
// the first in line tries for the lock, the others sleep in turn until it
// is through. A waiter in the engine's retry loop wakes at every pause and
// at every release of a lock in the process, a lookup's included; a crowd
// of them waiting for one database would keep the server's cores busy with
// refused tries and hold every other request back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace velqor {

class TTransactionGate {
  public:
    using TClock = std::chrono::steady_clock;

    // Waits for the turn at Key until Deadline; false when the turn did not
    // come by then (nothing held).
    bool Enter(const std::string& Key, TClock::time_point Deadline);
    // Ends the turn that Enter gave and hands it to the next in line.
    void Leave(const std::string& Key);
    // Waiting and served entries, for tests.
    size_t Waiting(const std::string& Key) const;

  private:
    struct TWaiter {
        std::condition_variable Turn;
        bool Given = false;
    };
    struct TLine {
        bool Busy = false;
        std::deque<TWaiter*> Waiters;
    };

    mutable std::mutex FLock;
    std::map<std::string, TLine> FLines;
};

// A turn at a gate for a scope; Entered() false when it did not come.
class TGateTurn {
  public:
    TGateTurn(TTransactionGate& Gate, std::string Key, TTransactionGate::TClock::time_point Deadline)
        : FGate(Gate), FKey(std::move(Key)), FEntered(FGate.Enter(FKey, Deadline)) {}
    ~TGateTurn() {
        if (FEntered) FGate.Leave(FKey);
    }
    TGateTurn(const TGateTurn&) = delete;
    TGateTurn& operator=(const TGateTurn&) = delete;
    bool Entered() const { return FEntered; }

  private:
    TTransactionGate& FGate;
    std::string FKey;
    bool FEntered;
};

} // namespace velqor
