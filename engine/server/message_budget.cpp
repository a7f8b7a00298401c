// The server-wide budget of messages in flight.

#include "engine/server/message_budget.h"

#include "engine/server/wire_frame.h"

namespace velqor {

bool TMessageBudget::Take(size_t Bytes) {
    const auto bytes = static_cast<int64_t>(Bytes);
    // When another thread changes FFree first, the failed exchange reloads free, so the test for
    // enough bytes runs again on the new value.
    int64_t free = FFree.load();
    do {
        if (free < bytes) return false;
    } while (!FFree.compare_exchange_weak(free, free - bytes));
    return true;
}

void TMessageBudget::Give(size_t Bytes) {
    FFree += static_cast<int64_t>(Bytes);
}

void TMessageBudget::SetTotal(int64_t Bytes) {
    // Adds only the difference from the old total. Lowering 100 to 50 with 80 held leaves -30
    // free, and Take refuses until enough is given back.
    FFree += Bytes - FTotal.exchange(Bytes);
}

bool TBudgetHold::GrowTo(size_t Bytes) {
    if (FBudget == nullptr) return true;
    const size_t wanted = Bytes > kWireChunkSize ? Bytes - kWireChunkSize : 0;
    // A smaller size gives nothing back; the hold shrinks only in Release.
    if (wanted <= FHeld) return true;
    if (!FBudget->Take(wanted - FHeld)) return false;
    FHeld = wanted;
    return true;
}

size_t TBudgetHold::GrowUpTo(size_t Bytes) {
    if (FBudget == nullptr || GrowTo(Bytes)) return Bytes;
    // Less than asked for: as much as is free now.
    const int64_t free = FBudget->Free();
    // Others may take bytes between the two calls; then Take fails and the size returned rests on
    // the earlier hold.
    if (free > 0 && FBudget->Take(static_cast<size_t>(free))) FHeld += static_cast<size_t>(free);
    return FHeld + kWireChunkSize;
}

void TBudgetHold::Bind(TMessageBudget* Budget) {
    // Must come before the switch, so that the bytes return to the budget they were taken from.
    Release();
    FBudget = Budget;
}

void TBudgetHold::Release() {
    if (FBudget != nullptr && FHeld > 0) FBudget->Give(FHeld);
    FHeld = 0;
}

} // namespace velqor
