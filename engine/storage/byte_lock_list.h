#pragma once
// The byte-range locks a file object holds in the process: a list sorted by
// start that refuses any overlap and removes a lock by its exact start.
//
// The ranges lie in one flat run of blocks, so that taking a lock allocates
// nothing but a new block now and then. Record locks come in record order,
// whose bytes count down from the top of their range: a lock at either end
// of the list is added and removed without moving the others; one in the
// middle moves the nearer side.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace velqor {

// Bytes First .. Last, both included.
struct TByteSpan {
    int64_t First;
    int64_t Last;
};

class TByteLockList {
  public:
    // False for an empty or negative range, one running past the largest
    // offset, or one overlapping a lock in the list.
    bool Add(int64_t offset, int64_t length);
    // Removes the lock starting at offset; its length, or -1 when none.
    int64_t Remove(int64_t offset);
    // Removes the one-byte locks at offsets (ascending), only when every one
    // of them is there. Spans then holds the fewest ranges that cover them
    // and no lock left in the list: each one release between processes.
    bool RemoveBytes(const std::vector<int64_t>& offsets, std::vector<TByteSpan>& spans);
    // Replaces the lock starting at offset by one-byte locks at keep
    // (ascending, inside it, at least one); its last byte, or -1 (nothing
    // changed) when there is no such lock or keep is not so.
    int64_t Narrow(int64_t offset, const std::vector<int64_t>& keep);
    size_t Count() const { return FLocks.size(); }

  private:
    struct TRange {
        int64_t Start;
        int64_t End; // the last byte
    };
    using TRanges = std::deque<TRange>;
    // The first lock that starts at offset or after it.
    TRanges::iterator FirstFrom(int64_t offset);

    TRanges FLocks;
};

} // namespace velqor
