#pragma once
// A bound on the bytes that in-memory files hold. Budgets nest: a session's
// budget stands inside the server's, and bytes are taken from every level or
// from none, so that no level ever passes its limit.

#include <atomic>
#include <cstdint>
#include <memory>

namespace velqor {

class TMemoryBudget {
  public:
    // Limit 0 or less: this level has no bound of its own.
    explicit TMemoryBudget(int64_t Limit = 0, std::shared_ptr<TMemoryBudget> Parent = nullptr)
        : FLimit(Limit), FParent(std::move(Parent)) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    // Takes Bytes here and in every budget this one stands in; false, taking
    // nothing, when any of them would pass its limit.
    bool Take(int64_t Bytes);
    // Gives back Bytes taken before.
    void Give(int64_t Bytes);

    int64_t Used() const { return FUsed.load(); }
    int64_t Limit() const { return FLimit.load(); }
    // A lower limit takes nothing away: only what is taken later is refused.
    void SetLimit(int64_t Limit) { FLimit.store(Limit); }

  private:
    std::atomic<int64_t> FUsed{0};
    std::atomic<int64_t> FLimit;
    const std::shared_ptr<TMemoryBudget> FParent;
};

} // namespace velqor
