/*
 * Matches rows by image through an open-addressed hash table laid over plain vectors that refer to
 * each other by index. Adding a row finds or creates its group, and the look-ups reach a group's
 * chain through the same probe. Dropping a row changes only its state and its group's count, so
 * row and group numbers hold until the set is cleared. The bulk drops hand back the slots of the
 * rows they removed and rewind the groups for the next operation.
 */
#include "engine/sql/merge_row_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velqor {

size_t TMergeRowSet::BytesPerRow(size_t ImageSize) {
    // A row, a group of its own with its image and two buckets for it.
    return sizeof(TRow) + sizeof(TGroup) + ImageSize + 2 * sizeof(TBucket);
}

void TMergeRowSet::Clear(size_t ImageSize) {
    FImageSize = ImageSize;
    FRows.clear();
    FGroups.clear();
    FImages.clear();
    // The buckets keep their number but must all be freed, since their group numbers point into
    // the vectors just emptied.
    std::fill(FBuckets.begin(), FBuckets.end(), TBucket{0, -1});
}

void TMergeRowSet::Reserve(size_t Rows) {
    FRows.reserve(Rows);
    FGroups.reserve(Rows);
    FImages.reserve(Rows * FImageSize);
    // The mask in the probes needs a power of two: 100 rows ask for 200 buckets and get 256.
    const size_t buckets = std::bit_ceil(std::max<size_t>(16, 2 * Rows));
    if (buckets > FBuckets.size()) Rehash(buckets);
}

// Probes linearly and needs a non-empty table; it ends because at least half the buckets are free.
size_t TMergeRowSet::FindBucket(uint64_t Hash, const uint8_t* Image) const {
    const size_t mask = FBuckets.size() - 1;
    const uint32_t tag = TagOf(Hash);
    for (size_t bucket = static_cast<size_t>(Hash) & mask;; bucket = (bucket + 1) & mask) {
        const TBucket& entry = FBuckets[bucket];
        if (entry.Group < 0) return bucket;
        if (entry.Tag == tag && std::memcmp(GroupImage(entry.Group), Image, FImageSize) == 0) return bucket;
    }
}

int32_t TMergeRowSet::FindGroup(uint64_t Hash, const uint8_t* Image) const {
    if (FBuckets.empty()) return -1;
    return FBuckets[FindBucket(Hash, Image)].Group;
}

// Places groups by their stored hashes without comparing images, as no two groups share one.
void TMergeRowSet::Rehash(size_t Buckets) {
    FBuckets.assign(Buckets, TBucket{0, -1});
    const size_t mask = FBuckets.size() - 1;
    for (size_t group = 0; group < FGroups.size(); ++group) {
        const uint64_t hash = FGroups[group].Hash;
        size_t bucket = static_cast<size_t>(hash) & mask;
        while (FBuckets[bucket].Group >= 0)
            bucket = (bucket + 1) & mask;
        FBuckets[bucket] = {TagOf(hash), static_cast<int32_t>(group)};
    }
}

void TMergeRowSet::Add(uint64_t Hash, const uint8_t* Image, int32_t Slot, int32_t RecordID) {
    // Growth comes before the probe, whose bucket number it would invalidate. With 16 buckets, the
    // ninth group makes 18 > 16 and doubles them to 32.
    if (2 * (FGroups.size() + 1) > FBuckets.size()) Rehash(std::max<size_t>(16, 2 * FBuckets.size()));
    const auto row = static_cast<int32_t>(FRows.size());
    FRows.push_back({Slot, RecordID, -1, -1, rsOpen});
    const size_t bucket = FindBucket(Hash, Image);
    TRow& added = FRows.back();
    if (FBuckets[bucket].Group < 0) {
        added.Group = static_cast<int32_t>(FGroups.size());
        FBuckets[bucket] = {TagOf(Hash), added.Group};
        FGroups.push_back({row, row, row, 1, Hash});
        FImages.insert(FImages.end(), Image, Image + FImageSize);
        return;
    }
    added.Group = FBuckets[bucket].Group;
    TGroup& group = FGroups[static_cast<size_t>(added.Group)];
    ++group.Kept;
    if (FRows[static_cast<size_t>(group.Tail)].RecordID <= RecordID) {
        FRows[static_cast<size_t>(group.Tail)].Next = row;
        group.Tail = row;
        // A negative Open means the chain was searched to its end, so the new row is its first
        // open one.
        if (group.Open < 0) group.Open = row;
        return;
    }
    // Out of order: linked in its place, and the group searched for open
    // rows from its head again.
    if (RecordID < FRows[static_cast<size_t>(group.Head)].RecordID) {
        added.Next = group.Head;
        group.Head = row;
    } else {
        int32_t before = group.Head;
        // The tail's record ID is known to be greater, so the walk stops before the chain ends.
        // Adding 25 to 10, 20, 30 stops at 20 and links 25 after it.
        while (FRows[static_cast<size_t>(FRows[static_cast<size_t>(before)].Next)].RecordID <= RecordID)
            before = FRows[static_cast<size_t>(before)].Next;
        added.Next = FRows[static_cast<size_t>(before)].Next;
        FRows[static_cast<size_t>(before)].Next = row;
    }
    group.Open = group.Head;
}

bool TMergeRowSet::Contains(uint64_t Hash, const uint8_t* Image) const {
    const int32_t group = FindGroup(Hash, Image);
    return group >= 0 && FGroups[static_cast<size_t>(group)].Kept > 0;
}

// The row stays linked in its chain; dropping it twice would count Kept down twice.
void TMergeRowSet::Drop(int32_t Row) {
    TRow& row = FRows[static_cast<size_t>(Row)];
    row.State = rsDropped;
    --FGroups[static_cast<size_t>(row.Group)].Kept;
}

// Moves Open past taken and dropped rows but marks nothing, so a repeated call returns the same
// row until it is taken or dropped.
int32_t TMergeRowSet::NextOpen(uint64_t Hash, const uint8_t* Image) {
    const int32_t found = FindGroup(Hash, Image);
    if (found < 0) return -1;
    TGroup& group = FGroups[static_cast<size_t>(found)];
    while (group.Open >= 0 && FRows[static_cast<size_t>(group.Open)].State != rsOpen)
        group.Open = FRows[static_cast<size_t>(group.Open)].Next;
    return group.Open;
}

void TMergeRowSet::DropDuplicates(std::vector<int32_t>& Slots) {
    Slots.clear();
    for (TGroup& group : FGroups) {
        if (group.Kept < 2) continue;
        // The lowest slot can be anywhere in a chain ordered by record ID, hence two passes: slots
        // 8, 3, 5 keep 3 and report 5, 8.
        int32_t kept = -1;
        for (int32_t row = group.Head; row >= 0; row = FRows[static_cast<size_t>(row)].Next)
            if (FRows[static_cast<size_t>(row)].State != rsDropped &&
                (kept < 0 || FRows[static_cast<size_t>(row)].Slot < FRows[static_cast<size_t>(kept)].Slot))
                kept = row;
        for (int32_t row = group.Head; row >= 0; row = FRows[static_cast<size_t>(row)].Next) {
            TRow& entry = FRows[static_cast<size_t>(row)];
            if (row == kept || entry.State == rsDropped) continue;
            entry.State = rsDropped;
            Slots.push_back(entry.Slot);
            --group.Kept;
        }
    }
    std::sort(Slots.begin(), Slots.end());
    RewindGroups();
}

void TMergeRowSet::DropUntaken(std::vector<int32_t>& Slots) {
    Slots.clear();
    for (TRow& row : FRows) {
        if (row.State == rsOpen) {
            row.State = rsDropped;
            Slots.push_back(row.Slot);
            --FGroups[static_cast<size_t>(row.Group)].Kept;
        } else if (row.State == rsTaken) {
            row.State = rsOpen;
        }
    }
    std::sort(Slots.begin(), Slots.end());
    // Open may have moved past taken rows that are open again; without the rewind NextOpen would
    // miss them.
    RewindGroups();
}

void TMergeRowSet::RewindGroups() {
    for (TGroup& group : FGroups)
        group.Open = group.Head;
}

} // namespace velqor
