#include "engine/support/change_stamp.h"

#include <atomic>

namespace velqor {

uint64_t NextChangeStamp() {
    // Starts above 0, which no state is ever stamped with.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace velqor
