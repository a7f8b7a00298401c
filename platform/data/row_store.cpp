/*
 * Keeps row images in blocks of 1024 slots and their order in a separate list of identity and
 * pointer pairs. Insert copies an image into a slot and lists it; Delete and Permute touch the
 * list alone, so the images stay where they are. Positions are not checked, so callers must pass
 * valid ones.
 */
#include "platform/data/row_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace velqor {

namespace {

constexpr size_t RowsPerBlock = 1024;

} // namespace

uint32_t TRowStore::NewSerial() {
    static std::atomic<uint32_t> serial{0};
    return ++serial;
}

TRowStore::TRowStore(size_t RowSize) : FRowSize(RowSize), FSerial(NewSerial()) {}

// Identities start again at 1 here, so an identity kept from before may match a new row; the fresh
// serial is what tells the two apart. Row pointers handed out earlier die with the blocks.
void TRowStore::Reset(size_t RowSize) {
    FRowSize = RowSize;
    FSerial = NewSerial();
    FNextId = 1;
    FOrder.clear();
    FBlocks.clear();
    FBlockUsed = 0;
    FFreeSlots.clear();
    FValues.clear();
}

uint8_t* TRowStore::NewSlot() {
    if (!FFreeSlots.empty()) {
        uint8_t* slot = FFreeSlots.back();
        FFreeSlots.pop_back();
        return slot;
    }
    // A row size of 0 still needs distinct slots.
    const size_t size = std::max<size_t>(FRowSize, 1);
    if (FBlocks.empty() || FBlockUsed == RowsPerBlock) {
        // Every slot is written whole by Insert before anyone reads it.
        FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(size * RowsPerBlock));
        FBlockUsed = 0;
    }
    // With a row size of 10 and 3 slots used, the new slot starts at byte 30 of the last block.
    return FBlocks.back().get() + size * FBlockUsed++;
}

uint32_t TRowStore::Insert(size_t Position, const uint8_t* Image) {
    uint8_t* slot = NewSlot();
    std::memcpy(slot, Image, FRowSize);
    const uint32_t id = FNextId++;
    FOrder.insert(FOrder.begin() + static_cast<ptrdiff_t>(Position), TEntry{id, slot});
    return id;
}

void TRowStore::Update(size_t Position, const uint8_t* Image) {
    std::memcpy(FOrder[Position].Data, Image, FRowSize);
}

void TRowStore::Delete(size_t Position) {
    FFreeSlots.push_back(FOrder[Position].Data);
    FOrder.erase(FOrder.begin() + static_cast<ptrdiff_t>(Position));
}

// With rows A, B, C and Order {2, 0, 1} the result is C, A, B. Identities travel with their rows.
void TRowStore::Permute(const std::vector<size_t>& Order) {
    std::vector<TEntry> entries;
    entries.reserve(FOrder.size());
    for (size_t position : Order)
        entries.push_back(FOrder[position]);
    FOrder = std::move(entries);
}

bool TRowStore::Find(uint32_t Id, size_t Hint, size_t& Position) const {
    if (Id == NoRow) return false;
    if (Hint < FOrder.size() && FOrder[Hint].Id == Id) {
        Position = Hint;
        return true;
    }
    // A stale hint costs a scan of the whole list, as rows may stand in any order of identity.
    for (size_t i = 0; i < FOrder.size(); ++i)
        if (FOrder[i].Id == Id) {
            Position = i;
            return true;
        }
    return false;
}

uint32_t TRowStore::StoreValue(std::string_view Bytes) {
    FValues.emplace_back(Bytes);
    return static_cast<uint32_t>(FValues.size());
}

std::string_view TRowStore::Value(uint32_t Index) const {
    // Index 0 means no value and reads as empty, as does an index past the end.
    if (Index == 0 || Index > FValues.size()) return {};
    return FValues[Index - 1];
}

} // namespace velqor
