#pragma once
// The bytes that messages in flight may hold server-wide. A connection's
// first 64 KiB of a message are its own (every request of the everyday
// road fits there, so a crowd of large messages cannot stop a login); what a
// message grows beyond that, as its bytes arrive or as its body inflates,
// is taken from the budget and given back when the message is done.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velqor {

class TMessageBudget {
  public:
    explicit TMessageBudget(int64_t Bytes) : FFree(Bytes), FTotal(Bytes) {}
    TMessageBudget(const TMessageBudget&) = delete;
    TMessageBudget& operator=(const TMessageBudget&) = delete;

    // Takes Bytes; false, with nothing taken, when fewer are free.
    bool Take(size_t Bytes);
    void Give(size_t Bytes);
    int64_t Free() const { return FFree.load(); }
    int64_t Total() const { return FTotal.load(); }
    // A new total; what is held now stays held.
    void SetTotal(int64_t Bytes);

  private:
    std::atomic<int64_t> FFree;
    std::atomic<int64_t> FTotal;
};

// What one message holds of a budget; gives it all back when it goes.
class TBudgetHold {
  public:
    // Budget nil: no bound.
    explicit TBudgetHold(TMessageBudget* Budget = nullptr) : FBudget(Budget) {}
    ~TBudgetHold() { Release(); }
    TBudgetHold(const TBudgetHold&) = delete;
    TBudgetHold& operator=(const TBudgetHold&) = delete;

    // Gives back what is held and draws from Budget from now on.
    void Bind(TMessageBudget* Budget);
    // Holds room for a buffer of Bytes (the first 64 KiB free); false, with
    // the hold unchanged, when the budget has not enough.
    bool GrowTo(size_t Bytes);
    // Holds room for a buffer of as many of Bytes as the budget allows and
    // returns that size (at least 64 KiB, or Bytes when smaller).
    size_t GrowUpTo(size_t Bytes);
    void Release();

  private:
    TMessageBudget* FBudget;
    size_t FHeld = 0;
};

} // namespace velqor
