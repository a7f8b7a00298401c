#pragma once
// Where each lock of a database folder lies in the folder's lock file. Every
// lock is a byte or a range far beyond the file's few bytes of content,
// counted downward from the engine's lock-byte layout, so that the ranges
// nest as the locks must exclude each other:
//
//   database read lock      one byte (a slot) of the database range
//   database write lock     the whole database range: every read slot
//   database trans lock     the transaction range: every table's trans byte
//   table trans byte        one byte per table, just below the trans top
//   table read lock         one byte (a slot) of the table's range
//   table write lock        the table's whole range: every read slot
//   transaction write lock  the ranges of all tables
//   table turn byte         one byte per table, below all of the above: the
//                           writer next in line for the table's trans byte
//
// Table IDs run from 1 to kMaxLockFileTables; an ID outside that span would
// land in another lock's bytes, so the callers never compute one.

#include <cstdint>

namespace velqor {

// The engine's lock-byte layout: the tops every byte lock counts down from
// and the lengths of the ranges. The engine computes it when it starts; lock
// code is given it, never the whole engine.
struct TLockLayout {
    int64_t FileLockByte = 0;
    int64_t FileLockRange = 0;
    int64_t TransLockByte = 0;
    int64_t TransLockRange = 0;
    int64_t ReadLockByte = 0;
    int64_t ReadLockRange = 0;
    int64_t WriteLockByte = 0;
    int64_t WriteLockRange = 0;
    int64_t TransWriteLockByte = 0;
    int64_t TransWriteLockRange = 0;
    int64_t RecordLockByte = 0;
    int64_t RecordLockRange = 0;
    int64_t SemaphoreLockByte = 0;
    int64_t SemaphoreLockRange = 0;

    bool operator==(const TLockLayout&) const = default;
};

// The layout whose locks count down from FileLockByte, for tables of at most
// MaximumNumRecords records.
TLockLayout MakeLockLayout(int64_t FileLockByte, int32_t MaximumNumRecords);

// Most tables a lock file lists: one transaction byte each.
constexpr int32_t kMaxLockFileTables = 4096;

// Read locks take one byte of a range by slot number, from 1 to this.
constexpr uint16_t kMaxLockSlot = 65534;

struct TLockRegion {
    int64_t Offset;
    int64_t Length;
};

// The byte of a slot in a range that starts at base.
constexpr int64_t SlotByte(int64_t base, uint16_t slot) {
    return base + slot - 1;
}

// Start of the database range: the read slots and the write lock.
int64_t DatabaseReadLockBase(const TLockLayout& layout);
TLockRegion DatabaseWriteLockRegion(const TLockLayout& layout);
TLockRegion DatabaseTransLockRegion(const TLockLayout& layout);
TLockRegion TransWriteLockRegion(const TLockLayout& layout);

int64_t TableTransLockByte(const TLockLayout& layout, int32_t tableID);
// Held by the one writer allowed to try the table's trans byte; see
// TDataTableLocks.
int64_t TableTurnByte(const TLockLayout& layout, int32_t tableID);
// The table's write range; its offset is also the base of its read slots.
TLockRegion TableWriteLockRegion(const TLockLayout& layout, int32_t tableID);

} // namespace velqor
