#pragma once
// What a header repair reports through: one line per finding, in the order
// the checks run.

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

namespace velqor {

using THeaderRepairLog = std::function<void(const std::string& Line)>;

// The ending a finding's text takes in a repair (not in a verify).
inline std::string RepairEnding(bool VerifyOnly, const char* Ending) {
    return VerifyOnly ? "" : Ending;
}

// A page or block number is valid when it is 0, or, when the file has
// pages or blocks (NextEnding is not 1), between 1 and NextEnding - 1.
constexpr bool ValidChainNumber(int32_t Number, int32_t NextEnding) {
    return Number == 0 || (NextEnding != 1 && Number >= 1 && Number < NextEnding);
}

// The records, pages or blocks a file holds by its header: NextEnding - 1.
// A damaged NextEnding of the smallest int32 stays the smallest instead of
// overflowing; any count below 0 tells the block cache that no block is new.
constexpr int32_t BlocksBeforeEnding(int32_t NextEnding) {
    return NextEnding == INT32_MIN ? INT32_MIN : NextEnding - 1;
}

} // namespace velqor
