#pragma once
// The rows of an in-memory dataset: fixed-size row images in list order, each
// with an identity that outlives moves and never comes back after a delete,
// and a side table for the variable-size values (BLOBs and memos) that a row
// refers to by index.
//
// Row images live in blocks that never move, so a pointer to a row stays
// valid until that row is deleted; the slots of deleted rows are reused.
// Appending a row costs one copy of its image, nothing else.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TRowStore {
  public:
    static constexpr uint32_t NoRow = 0;

    explicit TRowStore(size_t RowSize = 0);
    TRowStore(const TRowStore&) = delete;
    TRowStore& operator=(const TRowStore&) = delete;

    // Forgets every row and value and takes a new row size.
    void Reset(size_t RowSize);

    size_t RowSize() const { return FRowSize; }
    size_t Count() const { return FOrder.size(); }
    // A number that tells this store from every other in the process.
    uint32_t Serial() const { return FSerial; }

    // The row at Position (0-based) and its identity.
    uint8_t* Row(size_t Position) { return FOrder[Position].Data; }
    const uint8_t* Row(size_t Position) const { return FOrder[Position].Data; }
    uint32_t IdAt(size_t Position) const { return FOrder[Position].Id; }

    // A number no store of the process has had or will have.
    static uint32_t NewSerial();

    // Adds a copy of Image at Position (Count() appends); answers its identity.
    uint32_t Insert(size_t Position, const uint8_t* Image);
    uint32_t Append(const uint8_t* Image) { return Insert(FOrder.size(), Image); }
    // Overwrites the row at Position with Image.
    void Update(size_t Position, const uint8_t* Image);
    void Delete(size_t Position);
    // The identity the last Insert gave.
    uint32_t LastId() const { return FNextId - 1; }
    // Puts the rows in a new order: position i takes the row that stood at
    // Order[i] (a permutation of the positions).
    void Permute(const std::vector<size_t>& Order);

    // The position of the row with identity Id, looking at Hint first; false
    // for an identity that never was or whose row is deleted.
    bool Find(uint32_t Id, size_t Hint, size_t& Position) const;

    // Variable-size values: Store answers an index (from 1) that a row keeps.
    uint32_t StoreValue(std::string_view Bytes);
    std::string_view Value(uint32_t Index) const;

  private:
    struct TEntry {
        uint32_t Id;
        uint8_t* Data;
    };
    uint8_t* NewSlot();

    size_t FRowSize = 0;
    uint32_t FSerial;
    uint32_t FNextId = 1;
    std::vector<TEntry> FOrder;
    std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
    size_t FBlockUsed = 0;
    std::vector<uint8_t*> FFreeSlots;
    std::vector<std::string> FValues;
};

} // namespace velqor
