/*
 * Lays the database, transaction and table locks out downward from one top byte and answers where
 * a given lock lies. MakeLockLayout fixes tops and lengths; the other functions subtract from
 * them, keep no state and check no table ID.
 */
#include "engine/storage/lock_regions.h"

namespace velqor {

TLockLayout MakeLockLayout(int64_t FileLockByte, int32_t MaximumNumRecords) {
    TLockLayout l;
    l.FileLockByte = FileLockByte;
    l.RecordLockByte = FileLockByte;
    l.FileLockRange = 65535;
    l.TransLockRange = 4096;
    l.ReadLockRange = 65535;
    l.WriteLockRange = 65535;
    // One 65535-byte range for each of the 4096 table IDs, 268431360 bytes in all, so the bottom
    // of this range is also the bottom of table 4096's range.
    l.TransWriteLockRange = l.TransLockRange * 65535;
    l.RecordLockRange = MaximumNumRecords;
    l.TransLockByte = l.FileLockByte - l.FileLockRange;
    l.ReadLockByte = l.TransLockByte - l.TransLockRange;
    l.WriteLockByte = l.ReadLockByte;
    l.TransWriteLockByte = l.ReadLockByte;
    l.SemaphoreLockByte = l.RecordLockByte - l.RecordLockRange;
    l.SemaphoreLockRange = 1024;
    return l;
}

int64_t DatabaseReadLockBase(const TLockLayout& layout) {
    return layout.FileLockByte - layout.FileLockRange;
}

TLockRegion DatabaseWriteLockRegion(const TLockLayout& layout) {
    return {DatabaseReadLockBase(layout), layout.FileLockRange};
}

TLockRegion DatabaseTransLockRegion(const TLockLayout& layout) {
    return {layout.TransLockByte - layout.TransLockRange, layout.TransLockRange};
}

TLockRegion TransWriteLockRegion(const TLockLayout& layout) {
    return {layout.TransWriteLockByte - layout.TransWriteLockRange, layout.TransWriteLockRange};
}

int64_t TableTransLockByte(const TLockLayout& layout, int32_t tableID) {
    return layout.TransLockByte - tableID;
}

int64_t TableTurnByte(const TLockLayout& layout, int32_t tableID) {
    return layout.TransWriteLockByte - layout.TransWriteLockRange - tableID;
}

TLockRegion TableWriteLockRegion(const TLockLayout& layout, int32_t tableID) {
    // IDs start at 1, so table 1 ends just below WriteLockByte: 0xFFFEF000 - 65535 gives
    // 0xFFFDF001 as its first byte and 0xFFFEEFFF as its last.
    return {layout.WriteLockByte - static_cast<int64_t>(tableID) * layout.WriteLockRange,
            layout.WriteLockRange};
}

} // namespace velqor
