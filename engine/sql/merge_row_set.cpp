#include "engine/sql/merge_row_set.h"

#include <algorithm>
#include <bit>

namespace velqor {

size_t TMergeRowSet::BytesPerRow() {
    // A row, a group of its own and two buckets for it.
    return sizeof(TRow) + sizeof(TGroup) + 2 * sizeof(int32_t);
}

void TMergeRowSet::Reserve(size_t Rows) {
    FRows.reserve(Rows);
    FGroups.reserve(Rows);
    const size_t buckets = std::bit_ceil(std::max<size_t>(16, 2 * Rows));
    if (buckets > FBuckets.size()) Rehash(buckets);
}

size_t TMergeRowSet::BucketOf(const TMD5Digest& Hash) const {
    // The digest's words are evenly spread already.
    return (Hash.A ^ (static_cast<size_t>(Hash.B) << 32)) & (FBuckets.size() - 1);
}

int32_t TMergeRowSet::FindGroup(const TMD5Digest& Hash) const {
    if (FBuckets.empty()) return -1;
    for (size_t bucket = BucketOf(Hash);; bucket = (bucket + 1) & (FBuckets.size() - 1)) {
        const int32_t group = FBuckets[bucket];
        if (group < 0 || FGroups[static_cast<size_t>(group)].Hash == Hash) return group;
    }
}

void TMergeRowSet::Rehash(size_t Buckets) {
    FBuckets.assign(Buckets, -1);
    for (size_t group = 0; group < FGroups.size(); ++group) {
        size_t bucket = BucketOf(FGroups[group].Hash);
        while (FBuckets[bucket] >= 0)
            bucket = (bucket + 1) & (FBuckets.size() - 1);
        FBuckets[bucket] = static_cast<int32_t>(group);
    }
}

void TMergeRowSet::Add(const TMD5Digest& Hash, int32_t Slot, int32_t RecordID) {
    if (2 * (FGroups.size() + 1) > FBuckets.size()) Rehash(std::max<size_t>(16, 2 * FBuckets.size()));
    const auto row = static_cast<int32_t>(FRows.size());
    FRows.push_back({Slot, RecordID, -1, -1, rsOpen});
    size_t bucket = BucketOf(Hash);
    while (FBuckets[bucket] >= 0 && !(FGroups[static_cast<size_t>(FBuckets[bucket])].Hash == Hash))
        bucket = (bucket + 1) & (FBuckets.size() - 1);
    TRow& added = FRows.back();
    if (FBuckets[bucket] < 0) {
        added.Group = static_cast<int32_t>(FGroups.size());
        FBuckets[bucket] = added.Group;
        FGroups.push_back({Hash, row, row, row, 1});
        return;
    }
    added.Group = FBuckets[bucket];
    TGroup& group = FGroups[static_cast<size_t>(added.Group)];
    ++group.Kept;
    if (FRows[static_cast<size_t>(group.Tail)].RecordID <= RecordID) {
        FRows[static_cast<size_t>(group.Tail)].Next = row;
        group.Tail = row;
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
        while (FRows[static_cast<size_t>(FRows[static_cast<size_t>(before)].Next)].RecordID <= RecordID)
            before = FRows[static_cast<size_t>(before)].Next;
        added.Next = FRows[static_cast<size_t>(before)].Next;
        FRows[static_cast<size_t>(before)].Next = row;
    }
    group.Open = group.Head;
}

bool TMergeRowSet::Contains(const TMD5Digest& Hash) const {
    const int32_t group = FindGroup(Hash);
    return group >= 0 && FGroups[static_cast<size_t>(group)].Kept > 0;
}

void TMergeRowSet::Drop(int32_t Row) {
    TRow& row = FRows[static_cast<size_t>(Row)];
    row.State = rsDropped;
    --FGroups[static_cast<size_t>(row.Group)].Kept;
}

int32_t TMergeRowSet::NextOpen(const TMD5Digest& Hash) {
    const int32_t found = FindGroup(Hash);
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
    RewindGroups();
}

void TMergeRowSet::RewindGroups() {
    for (TGroup& group : FGroups)
        group.Open = group.Head;
}

} // namespace velqor
