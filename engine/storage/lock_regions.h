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
//
// Table IDs run from 1 to kMaxLockFileTables; an ID outside that span would
// land in another lock's bytes, so the callers never compute one.

#include <cstdint>

namespace velqor {

class TDataEngine;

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
int64_t DatabaseReadLockBase(const TDataEngine& engine);
TLockRegion DatabaseWriteLockRegion(const TDataEngine& engine);
TLockRegion DatabaseTransLockRegion(const TDataEngine& engine);
TLockRegion TransWriteLockRegion(const TDataEngine& engine);

int64_t TableTransLockByte(const TDataEngine& engine, int32_t tableID);
// The table's write range; its offset is also the base of its read slots.
TLockRegion TableWriteLockRegion(const TDataEngine& engine, int32_t tableID);

} // namespace velqor
