// One waiter at a time per transaction lock (transaction_gate.h).

#include "engine/server/transaction_gate.h"

#include <algorithm>

namespace velqor {

bool TTransactionGate::Enter(const std::string& Key, TClock::time_point Deadline) {
    std::unique_lock lock(FLock);
    TLine& line = FLines[Key];
    if (!line.Busy && line.Waiters.empty()) {
        line.Busy = true;
        return true;
    }
    // Each waiter sleeps on its own condition: a turn ends by waking the
    // next in line alone.
    TWaiter self;
    line.Waiters.push_back(&self);
    const bool given = self.Turn.wait_until(lock, Deadline, [&] { return self.Given; });
    if (given) return true;
    // Timed out: out of the line, which another waiter or nobody heads now.
    TLine& still = FLines[Key];
    still.Waiters.erase(std::find(still.Waiters.begin(), still.Waiters.end(), &self));
    if (!still.Busy && still.Waiters.empty()) FLines.erase(Key);
    return false;
}

void TTransactionGate::Leave(const std::string& Key) {
    std::lock_guard lock(FLock);
    const auto found = FLines.find(Key);
    if (found == FLines.end()) return;
    TLine& line = found->second;
    if (line.Waiters.empty()) {
        FLines.erase(found);
        return;
    }
    // The turn passes straight to the first waiter: nobody arriving in
    // between can take it.
    TWaiter* next = line.Waiters.front();
    line.Waiters.pop_front();
    next->Given = true;
    next->Turn.notify_one();
}

size_t TTransactionGate::Waiting(const std::string& Key) const {
    std::lock_guard lock(FLock);
    const auto found = FLines.find(Key);
    return found == FLines.end() ? 0 : found->second.Waiters.size();
}

} // namespace velqor
