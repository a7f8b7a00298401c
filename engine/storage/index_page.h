#pragma once
// One index page held in the block cache: the page header and the page's keys
// unpacked into fixed slots (see index_page_format.h), with the slot
// operations the B-tree builds on. KeyCounter counts slots from 1.
//
// A page read from the file is checked while it is unpacked; a damaged one
// is kept empty and marked damaged while it is cached, and every fetch of it
// through TIndexFile::GetPage raises 8965.

#include <cstdint>

#include "engine/storage/buffer.h"
#include "engine/storage/index_page_format.h"
#include "engine/support/bytes.h"

namespace velqor {

class TIndexFile;

class TPage : public TBuffer {
  public:
    explicit TPage(TIndexFile* Owner);

    void Copy(const TBuffer& BufferToCopy) override;
    // DefinitionPos 255 or 128: no index, the key settings are zero.
    void Initialize(uint8_t DefinitionPos) override;
    void Read(const uint8_t* ReadBuffer) override;
    void Write(uint8_t* WriteBuffer) override;

    uint8_t PageType() const { return FHeader.PageType; }
    void SetPageType(uint8_t Value);
    uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
    // Also sizes the buffer to that many slots.
    void SetNumberOfKeys(uint16_t Value);
    int32_t LeftNumber() const { return FHeader.LeftNumber; }
    void SetLeftNumber(int32_t Value);
    int32_t RightNumber() const { return FHeader.RightNumber; }
    void SetRightNumber(int32_t Value);
    uint16_t CompressedSize() const { return FHeader.CompressedSize; }
    const TPageHeader& Header() const { return FHeader; }

    uint16_t KeySize() const { return FSettings.KeySize; }
    bool KeyUnique() const { return FSettings.KeyUnique; }
    uint8_t KeyCompressionType() const { return FSettings.KeyCompressionType; }
    bool NoKeyStatistics() const { return FSettings.NoKeyStatistics; }
    const TPageKeySettings& Settings() const { return FSettings; }
    // The page was found damaged when it was read.
    bool Damaged() const { return FDamaged; }

    // Slots. GetKey and GetRecordNumber are inline: every step of a read
    // along the leaves asks for them several times.
    uint8_t* GetKey(int32_t KeyCounter) { return Slot(KeyCounter); }
    void InsertKey(const uint8_t* NewBuffer, int32_t& KeyCounter);
    void UpdateKey(const uint8_t* NewBuffer, int32_t KeyCounter);
    void DeleteKey(int32_t& KeyCounter);
    int32_t GetRecordNumber(int32_t KeyCounter) const {
        if (FHeader.NumberOfKeys == 0) return 0;
        return GetLE<int32_t>(Slot(KeyCounter) + SlotNumberOffset(FSettings.KeySize));
    }
    void SetRecordNumber(int32_t KeyCounter, int32_t Value);
    int32_t GetLowerKeyCount(int32_t KeyCounter) const;
    void SetLowerKeyCount(int32_t KeyCounter, int32_t Value);
    void IncLowerKeyCount(int32_t KeyCounter);
    void DecLowerKeyCount(int32_t KeyCounter);
    // Counts read from a page are checked before they are added: no index
    // holds more keys than the table has records (IndexKeyLimit), so a count below 0 or
    // above that, or a sum above it, is a damaged page (8965).
    int32_t BoundedLowerKeyCount(int32_t KeyCounter) const;
    int32_t TotalLowerKeyCount() const;
    int32_t GetPageKeyCount(int32_t KeyCounter) const;
    // Sequence, the number of an entry in the whole index, moved on by the
    // keys under the slots before KeyCounter, as a descent counts them.
    void AddPageKeyCount(int32_t KeyCounter, int32_t& Sequence) const;
    int32_t MaximumKeys() const;
    bool PageDataOverflowed() const;
    // Sizes the buffer to the whole page body (parameter pages).
    void AllocateBuffer();
    void UpdateCompressedSize(int32_t KeyCounter, bool Inserted, bool CountsOnly);
    void CalcCompressedSize();

  private:
    TIndexFile* IndexFile() const;
    int32_t BodySize() const;
    uint8_t* Slot(int32_t KeyCounter) {
        if (!ValidSlot(KeyCounter)) RaiseDamaged();
        return Buffer() + static_cast<size_t>(KeyCounter - 1) * SlotSize(FSettings.KeySize);
    }
    const uint8_t* Slot(int32_t KeyCounter) const { return const_cast<TPage*>(this)->Slot(KeyCounter); }
    bool ValidSlot(int32_t KeyCounter) const { return KeyCounter >= 1 && KeyCounter <= FHeader.NumberOfKeys; }
    bool CountsKeys() const { return IsInnerPage(FHeader.PageType) && !FSettings.NoKeyStatistics; }
    // The most keys an index of the table can hold.
    int32_t KeyCountLimit() const;
    int32_t SumLowerKeyCounts(int32_t Last) const;
    [[noreturn]] void RaiseDamaged() const;
    void MarkDamaged();

    TPageHeader FHeader;
    TPageKeySettings FSettings;
    bool FDamaged = false;
};

} // namespace velqor
