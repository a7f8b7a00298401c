/*
 * Copies the rows a join target's filters pass into one buffer grouped by join value, so that
 * looking up a value touches only memory. Worthwhile judges the size beforehand; Load does not
 * check it again. Load reads and sorts the rows, then has the dense table built, and Find gives
 * positions that number rows and keys alike. The copies stay as read until the next Load or Clear.
 */
#include "engine/sql/kept_join_rows.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/cursor/data_cursor.h"

namespace velqor {

namespace {

// Past these the copies cost more memory than the seeks they save are worth.
constexpr int32_t kMostKeptRows = 4096;
constexpr size_t kMostKeptBytes = size_t{8} << 20;
// Values spread this much beyond four slots a row still get a slot each.
constexpr uint64_t kDenseSlack = 1024;

} // namespace

bool IntegerFieldBytes(const TRecordLayout& Layout, uint16_t FieldNum, const uint8_t* Record,
                       uint64_t& Value) {
    // Zeroed because a field narrower than eight bytes fills only part of it. No sign is extended:
    // on a little-endian machine a two-byte -1 becomes 65535, so equal numbers match only between
    // fields of one width.
    uint8_t bytes[sizeof(uint64_t)] = {};
    bool blank = false;
    Layout.GetPhysicalField(FieldNum, Record, bytes, blank);
    if (blank) return false;
    std::memcpy(&Value, bytes, sizeof Value);
    return true;
}

bool TKeptJoinRows::Worthwhile(const TDataCursor& Target, int32_t SourceRows) {
    if (Target.IsRemote()) return false;
    const int32_t passing = Target.RecordCount();
    return passing <= kMostKeptRows && passing <= SourceRows &&
           static_cast<size_t>(passing) * Target.RecordSize() <= kMostKeptBytes;
}

void TKeptJoinRows::Load(TDataCursor& Target, uint8_t IndexPos, uint16_t Field) {
    Clear();
    FRecordSize = Target.RecordSize();
    const uint8_t savedIndex = Target.IndexPos();
    Target.SetIndexPos(IndexPos);
    std::vector<uint8_t> read;
    std::vector<TKey> keys;
    std::vector<uint8_t> row(FRecordSize);
    Target.SetToBegin();
    while (Target.GetNextRecord(row.data()) == TDataCursor::NavOk) {
        if (row[0] != 0) continue;
        uint64_t value = 0;
        const bool present = IntegerFieldBytes(Target.Layout(), Field, row.data(), value);
        read.insert(read.end(), row.begin(), row.end());
        // NULLs all get 0, so they compare equal and keep the index's order; false sorts before
        // true, which puts them first.
        keys.emplace_back(present, present ? value : 0);
    }
    Target.SetIndexPos(savedIndex);
    // Stable: the rows of one value keep the index's order.
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    FRows.resize(read.size());
    FKeys.resize(keys.size());
    for (size_t i = 0; i < order.size(); ++i) {
        std::memcpy(FRows.data() + i * FRecordSize, read.data() + order[i] * FRecordSize, FRecordSize);
        FKeys[i] = keys[order[i]];
    }
    IndexDenseValues();
}

// Needs FKeys sorted. Keys NULL, 10, 12, 12 give the starts 1, 2, 2, 4: Find(12) returns [2, 4)
// and Find(11) the empty [2, 2).
void TKeptJoinRows::IndexDenseValues() {
    FDenseStarts.clear();
    const auto present = std::find_if(FKeys.begin(), FKeys.end(), [](const TKey& Key) { return Key.first; });
    FNullCount = static_cast<size_t>(present - FKeys.begin());
    if (present == FKeys.end()) return;
    FLeastValue = present->second;
    const uint64_t span = FKeys.back().second - FLeastValue;
    // Values compare unsigned, so a four-byte -1 beside 1 spans about 4 billion and is left to the
    // binary search.
    if (span > 4 * FKeys.size() + kDenseSlack) return;
    // FDenseStarts[v - least] is the first row holding v or a greater value.
    FDenseStarts.resize(static_cast<size_t>(span) + 2);
    size_t row = FNullCount;
    for (size_t slot = 0; slot < FDenseStarts.size(); ++slot) {
        while (row < FKeys.size() && FKeys[row].second - FLeastValue < slot)
            ++row;
        FDenseStarts[slot] = static_cast<uint32_t>(row);
    }
}

void TKeptJoinRows::Clear() {
    FRows = {};
    FKeys = {};
    FDenseStarts = {};
    // FLeastValue may stay stale, as Find reads it only when FDenseStarts is filled.
    FNullCount = 0;
}

std::pair<size_t, size_t> TKeptJoinRows::Find(bool Present, uint64_t Value) const {
    if (!Present) return {0, FNullCount};
    if (!FDenseStarts.empty()) {
        // The last slot only ends the greatest value's group, hence the minus one.
        if (Value < FLeastValue || Value - FLeastValue >= FDenseStarts.size() - 1) return {0, 0};
        const size_t slot = static_cast<size_t>(Value - FLeastValue);
        return {FDenseStarts[slot], FDenseStarts[slot + 1]};
    }
    const TKey key(true, Value);
    const auto [first, last] = std::equal_range(FKeys.begin(), FKeys.end(), key);
    return {static_cast<size_t>(first - FKeys.begin()), static_cast<size_t>(last - FKeys.begin())};
}

} // namespace velqor
