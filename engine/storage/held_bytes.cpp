/*
 * Serves reads, writes, cuts and seeks out of one byte vector. Read, Write, Truncate and Seek all
 * work from the shared FPosition, while ReadAt takes a place of its own and changes nothing.
 */
#include "engine/storage/held_bytes.h"

#include <algorithm>
#include <cstring>

namespace velqor {

int32_t THeldBytes::ReadAt(int64_t Position, void* Buffer, int32_t Count) const {
    if (Count <= 0 || Position < 0 || Position >= Size()) return 0;
    // The check above keeps the difference positive. With 10 bytes held, 8 asked for at 7 gives 3.
    const auto count = static_cast<int32_t>(std::min<int64_t>(Count, Size() - Position));
    std::memcpy(Buffer, FBytes.data() + Position, static_cast<size_t>(count));
    return count;
}

int32_t THeldBytes::Read(void* Buffer, int32_t Count) {
    const int32_t count = ReadAt(FPosition, Buffer, Count);
    FPosition += count;
    return count;
}

int32_t THeldBytes::Write(const void* Buffer, int32_t Count) {
    if (Count < 0) return -1;
    const int64_t end = FPosition + Count;
    if (end > Size()) FBytes.resize(static_cast<size_t>(end));
    if (Count > 0) std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

void THeldBytes::Truncate() {
    FBytes.resize(static_cast<size_t>(FPosition));
}

int64_t THeldBytes::Seek(int32_t Origin, int64_t Distance) {
    const int64_t from = Origin == 0 ? 0 : Origin == 1 ? FPosition : Size();
    if (from + Distance < 0) return -1;
    // The new position may lie past the end, as nothing grows here.
    FPosition = from + Distance;
    return FPosition;
}

} // namespace velqor
