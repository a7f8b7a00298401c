#pragma once
// A small join target's rows, read once per execution through the index of
// the join's integer column: the rows that hold one value come out in the
// order a key range of that index reads them, without a seek. Only live
// records that pass the target's filters are kept.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velqor {

class TDataCursor;
class TRecordLayout;

// An integer field's bytes as one number; false for NULL.
bool IntegerFieldBytes(const TRecordLayout& Layout, uint16_t FieldNum, const uint8_t* Record,
                       uint64_t& Value);

class TKeptJoinRows {
  public:
    // Whether the target's filtered records are few enough to keep for
    // SourceRows seeks: reading them costs about a seek each, and their
    // copies stay within a few megabytes.
    static bool Worthwhile(const TDataCursor& Target, int32_t SourceRows);
    // Reads every record the target's filters pass through its index at
    // IndexPos, keyed by Field's value; the cursor's index is put back.
    void Load(TDataCursor& Target, uint8_t IndexPos, uint16_t Field);
    void Clear();
    // The positions [first, last) of the rows whose field holds Value's
    // bytes, or is NULL when not Present.
    std::pair<size_t, size_t> Find(bool Present, uint64_t Value) const;
    const uint8_t* Row(size_t Pos) const { return FRows.data() + Pos * FRecordSize; }
    // Every row, grouped by value, one after another.
    const uint8_t* Rows() const { return FRows.data(); }

  private:
    // Values that lie close together are found by their offset from the
    // least one instead of a binary search.
    void IndexDenseValues();

    size_t FRecordSize = 0;
    std::vector<uint8_t> FRows;             // grouped by value, each group in the index's order
    using TKey = std::pair<bool, uint64_t>; // present, the field's bytes
    std::vector<TKey> FKeys;                // the rows' keys, ascending
    size_t FNullCount = 0;                  // the NULL keys lead
    uint64_t FLeastValue = 0;
    std::vector<uint32_t> FDenseStarts; // empty when the values lie far apart
};

} // namespace velqor
