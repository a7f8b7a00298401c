#pragma once
// The rows of a result table as UNION, INTERSECT and EXCEPT match them in
// memory: each row by the hash of its canonical image (rows of equal hash
// are equal rows), its slot in the table and its record ID. Equal rows form
// a group chained in record ID order, the order in which a non-unique index
// on the hash would hand them out. A row is open, taken (matched by the
// INTERSECT under way) or dropped (deleted from the table).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/support/md5.h"

namespace velqor {

class TMergeRowSet {
  public:
    // What one row costs, for the bound on a merge's memory.
    static size_t BytesPerRow();

    void Reserve(size_t Rows);
    // Rows added in record ID order chain without a walk.
    void Add(const TMD5Digest& Hash, int32_t Slot, int32_t RecordID);
    // True when a row of Hash is in the table.
    bool Contains(const TMD5Digest& Hash) const;
    // The open row of Hash's group with the lowest record ID; -1 when none.
    int32_t NextOpen(const TMD5Digest& Hash);
    void Take(int32_t Row) { FRows[static_cast<size_t>(Row)].State = rsTaken; }
    void Drop(int32_t Row);
    int32_t Slot(int32_t Row) const { return FRows[static_cast<size_t>(Row)].Slot; }

    // Drops every row of a group but its lowest slot and puts their slots
    // into Slots in ascending order.
    void DropDuplicates(std::vector<int32_t>& Slots);
    // Drops the rows not taken, puts their slots into Slots in ascending
    // order and opens the taken rows again.
    void DropUntaken(std::vector<int32_t>& Slots);

  private:
    enum TRowState : uint8_t { rsOpen, rsTaken, rsDropped };
    struct TRow {
        int32_t Slot;
        int32_t RecordID;
        int32_t Next;
        int32_t Group;
        TRowState State;
    };
    struct TGroup {
        TMD5Digest Hash;
        int32_t Head;
        int32_t Tail;
        // No open row comes before this one in the chain.
        int32_t Open;
        // Rows not dropped.
        int32_t Kept;
    };

    int32_t FindGroup(const TMD5Digest& Hash) const;
    size_t BucketOf(const TMD5Digest& Hash) const;
    void Rehash(size_t Buckets);
    void RewindGroups();

    std::vector<TRow> FRows;
    std::vector<TGroup> FGroups;
    // Group numbers, -1 where free; a power of two at least twice the
    // groups.
    std::vector<int32_t> FBuckets;
};

} // namespace velqor
