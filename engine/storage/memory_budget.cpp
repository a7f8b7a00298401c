/*
 * Counts bytes at each level with atomics instead of a mutex; a refusal further up makes every
 * level below undo its own addition.
 */
#include "engine/storage/memory_budget.h"

namespace velqor {

bool TMemoryBudget::Take(int64_t Bytes) {
    // Adding before testing lets concurrent takers see each other's bytes.
    const int64_t used = FUsed.fetch_add(Bytes) + Bytes;
    const int64_t limit = FLimit.load();
    if ((limit > 0 && used > limit) || (FParent != nullptr && !FParent->Take(Bytes))) {
        FUsed.fetch_sub(Bytes);
        return false;
    }
    return true;
}

void TMemoryBudget::Give(int64_t Bytes) {
    FUsed.fetch_sub(Bytes);
    if (FParent != nullptr) FParent->Give(Bytes);
}

} // namespace velqor
