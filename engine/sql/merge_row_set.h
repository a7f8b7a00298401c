#pragma once
// The rows of a result table as UNION, INTERSECT and EXCEPT match them in
// memory: each row by its canonical image (a 64-bit hash of it finds the
// candidates, a comparison of the images decides), its slot in the table
// and its record ID. Equal rows form a group, which keeps the image once,
// chained in record ID order, the order in which a non-unique index on the
// row hash would hand them out. A row is open, taken (matched by the
// INTERSECT under way) or dropped (deleted from the table).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velqor {

class TMergeRowSet {
  public:
    // Every image holds ImageSize bytes.
    explicit TMergeRowSet(size_t ImageSize) : FImageSize(ImageSize) {}

    // What one row costs, for the bound on a merge's memory.
    static size_t BytesPerRow(size_t ImageSize);

    // Empties the set for images of another size, keeping its memory for
    // the next execution's rows.
    void Clear(size_t ImageSize);
    void Reserve(size_t Rows);
    // Rows added in record ID order chain without a walk. Hash is the
    // image's hash; rows of equal hash but another image stay apart.
    void Add(uint64_t Hash, const uint8_t* Image, int32_t Slot, int32_t RecordID);
    // True when a row of that image is in the table.
    bool Contains(uint64_t Hash, const uint8_t* Image) const;
    // The open row of the image's group with the lowest record ID; -1 when
    // none.
    int32_t NextOpen(uint64_t Hash, const uint8_t* Image);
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
        int32_t Head;
        int32_t Tail;
        // No open row comes before this one in the chain.
        int32_t Open;
        // Rows not dropped.
        int32_t Kept;
        uint64_t Hash;
    };
    // A bucket: the high half of the group's hash beside its number, so
    // that a probe compares almost no image whose hash differs; eight bytes,
    // so that more of the table stays in the processor's caches.
    struct TBucket {
        uint32_t Tag;
        int32_t Group; // -1 where free
    };
    static uint32_t TagOf(uint64_t Hash) { return static_cast<uint32_t>(Hash >> 32); }

    // The bucket of the image's group, or the free bucket where it would go.
    size_t FindBucket(uint64_t Hash, const uint8_t* Image) const;
    int32_t FindGroup(uint64_t Hash, const uint8_t* Image) const;
    const uint8_t* GroupImage(int32_t Group) const {
        return FImages.data() + static_cast<size_t>(Group) * FImageSize;
    }
    void Rehash(size_t Buckets);
    void RewindGroups();

    size_t FImageSize;
    std::vector<TRow> FRows;
    std::vector<TGroup> FGroups;
    // The groups' images, one after another in group order.
    std::vector<uint8_t> FImages;
    // A power of two at least twice the groups.
    std::vector<TBucket> FBuckets;
};

} // namespace velqor
