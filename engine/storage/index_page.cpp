/*
 * Holds one index page in memory as an array of fixed-size slots and converts it from and to its
 * packed form on disk. Read deciphers, decodes and checks a block before unpacking it; Write packs
 * the slots and then enciphers. Slots are numbered from 1, and their layout follows from the key
 * settings that Initialize copies, so Initialize must come first. Inserting, updating and deleting
 * keys mark the page dirty but leave the packed size alone. The caller must refresh it with
 * UpdateCompressedSize or CalcCompressedSize before PageDataOverflowed can judge a compressed
 * leaf.
 */
#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/index_definition.h"
#include "engine/storage/index_file.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

TPage::TPage(TIndexFile* Owner) : TBuffer(Owner) {}

TIndexFile* TPage::IndexFile() const {
    // The cast holds because the constructor accepts no other kind of file.
    return static_cast<TIndexFile*>(BufferedFile());
}

int32_t TPage::BodySize() const {
    return IndexFile()->BufferSize();
}

void TPage::RaiseDamaged() const {
    RaiseTableError(*IndexFile()->Owner(), VELQOR_INDEXCORRUPT);
}

// Read never raises: a block cache may refresh this page while reading
// another one, and that read must not fail for it.
void TPage::MarkDamaged() {
    FDamaged = true;
    FHeader = TPageHeader{};
    SetSize(0);
    // The emptied state is not a change to be saved, so it must not leave the page marked for
    // writing.
    SetIsDirty(false);
}

void TPage::Copy(const TBuffer& BufferToCopy) {
    // The argument must be a TPage. The key settings are copied with the slots, since the offsets
    // within a slot depend on the key size.
    const auto& source = static_cast<const TPage&>(BufferToCopy);
    SetSize(source.Size());
    TBuffer::Copy(BufferToCopy);
    FHeader = source.FHeader;
    FSettings = source.FSettings;
    FDamaged = source.FDamaged;
}

void TPage::Initialize(uint8_t DefinitionPos) {
    TBuffer::Initialize(DefinitionPos);
    FHeader = TPageHeader{};
    FDamaged = false;
    FSettings = TPageKeySettings{};
    // These positions have no index definition, so the page keeps default key settings.
    if (DefinitionPos == 255 || DefinitionPos == 128 || DefinitionPos >= IndexSlotCount) return;
    const TIndexDefinition& d = IndexFile()->GetIndexDefinition(DefinitionPos);
    // The settings are copies: a later change to the definition reaches this page only through
    // another Initialize.
    FSettings.KeySize = d.KeySize;
    FSettings.KeyUnique = d.KeyUnique;
    FSettings.KeyCompressionType = d.KeyCompressionType;
    FSettings.NoKeyStatistics = d.NoKeyStatistics;
}

void TPage::Read(const uint8_t* ReadBuffer) {
    // The flag skips one read: it is cleared here, and the next call loads the page again.
    if (ReadFlag()) {
        SetReadFlag(false);
        return;
    }
    // A page in use or with unsaved changes keeps its content, which a reload would overwrite.
    if (UseCount() > 0 || IsDirty()) return;
    TIndexFile& file = *IndexFile();
    const int32_t pageSize = file.IOBlockSize();
    const int32_t body = BodySize();
    // Read in place unless it must be deciphered first.
    const uint8_t* page = ReadBuffer;
    std::vector<uint8_t> deciphered;
    if (file.Owner()->IsEncrypted()) {
        deciphered.assign(ReadBuffer, ReadBuffer + pageSize);
        file.Owner()->Decrypt(deciphered.data(), pageSize);
        page = deciphered.data();
    }
    DecodePageHeader(std::span<const uint8_t, PageHeaderSize>(page, PageHeaderSize), FHeader);
    const std::span<const uint8_t> bytes(page + PageHeaderSize, static_cast<size_t>(body));

    if (FHeader.PageType > ptParameters || !file.ValidPageNumber(FHeader.LeftNumber) ||
        !file.ValidPageNumber(FHeader.RightNumber))
        return MarkDamaged();
    // A parameters page has no slots; its body is kept as raw bytes.
    if (FHeader.PageType == ptParameters) {
        AllocateBuffer();
        std::copy(bytes.begin(), bytes.end(), Buffer());
    } else {
        // Bound the count by the smallest entry before sizing anything by it.
        const bool packed = IsCompressedLeaf(FSettings, FHeader.PageType);
        // For a key size of 9 an entry takes at least 17 bytes with a count and 13 without. In a
        // body of 1011 bytes, 77 entries of 13 pass (1001) and 78 do not (1014).
        const int32_t smallest = packed ? 5 : FSettings.KeySize + (CountsKeys() ? 8 : 4);
        if (int64_t(FHeader.NumberOfKeys) * smallest > body) return MarkDamaged();
        SetSize(FHeader.NumberOfKeys * SlotSize(FSettings.KeySize));
        if (!UnpackPageBody(FSettings, FHeader.PageType, FHeader.NumberOfKeys, bytes,
                            std::span<uint8_t>(Buffer(), static_cast<size_t>(Size()))))
            return MarkDamaged();
        // The stored size is not trusted: the entries give it.
        CalcCompressedSize();
    }
    // A good read lifts the damage mark left by an earlier bad one.
    FDamaged = false;
    SetIsDirty(false);
}

void TPage::Write(uint8_t* WriteBuffer) {
    TIndexFile& file = *IndexFile();
    const int32_t pageSize = file.IOBlockSize();
    EncodePageHeader(FHeader, std::span<uint8_t, PageHeaderSize>(WriteBuffer, PageHeaderSize));
    const std::span<uint8_t> body(WriteBuffer + PageHeaderSize, static_cast<size_t>(BodySize()));
    const std::span<const uint8_t> slots(Buffer(), static_cast<size_t>(Size()));
    // Keys that do not fit the page are never written over its end.
    if (PackPageBody(FSettings, FHeader.PageType, FHeader.NumberOfKeys, slots, body) < 0) RaiseDamaged();
    // Enciphering comes last and covers the header too, mirroring Read, which deciphers the whole
    // block before decoding the header.
    if (file.Owner()->IsEncrypted()) file.Owner()->Encrypt(WriteBuffer, pageSize);
    SetWriteFlag(false);
    SetIsDirty(false);
}

void TPage::SetPageType(uint8_t Value) {
    if (FHeader.PageType == Value) return;
    FHeader.PageType = Value;
    SetIsDirty(true);
}

void TPage::SetNumberOfKeys(uint16_t Value) {
    // Set before the comparison, so that the size fits the slot layout even when the count does
    // not change.
    SetSize(Value * SlotSize(FSettings.KeySize));
    if (FHeader.NumberOfKeys == Value) return;
    FHeader.NumberOfKeys = Value;
    SetIsDirty(true);
}

void TPage::SetLeftNumber(int32_t Value) {
    if (FHeader.LeftNumber == Value) return;
    FHeader.LeftNumber = Value;
    SetIsDirty(true);
}

void TPage::SetRightNumber(int32_t Value) {
    if (FHeader.RightNumber == Value) return;
    FHeader.RightNumber = Value;
    SetIsDirty(true);
}

// Inserts after slot KeyCounter, where 0 means in front, and moves KeyCounter to the new slot.
// With 3 keys and KeyCounter 1, slots 2 and 3 move up and the new key becomes slot 2. NewBuffer
// must not point into this page, whose slots move before the key is copied.
void TPage::InsertKey(const uint8_t* NewBuffer, int32_t& KeyCounter) {
    const int32_t n = FHeader.NumberOfKeys;
    // At 65535 keys one more would wrap the 16-bit count to 0.
    if (KeyCounter < 0 || KeyCounter > n || n == UINT16_MAX) RaiseDamaged();
    const int32_t ss = SlotSize(FSettings.KeySize);
    // Slots grow by doubling: an insert does not move the whole page each time.
    if ((n + 1) * ss > BufferSize()) Reserve(std::max((n + 1) * ss, 2 * BufferSize()));
    SetSize((n + 1) * ss);
    uint8_t* at = Buffer() + static_cast<size_t>(KeyCounter) * ss;
    std::memmove(at + ss, at, static_cast<size_t>(n - KeyCounter) * ss);
    // Clears the record number and the count, which the caller sets afterwards.
    std::memset(at, 0, static_cast<size_t>(ss));
    std::memcpy(at, NewBuffer, FSettings.KeySize);
    FHeader.NumberOfKeys = static_cast<uint16_t>(n + 1);
    ++KeyCounter;
    SetIsDirty(true);
}

// Replaces only the key bytes; the slot's record number and count stay.
void TPage::UpdateKey(const uint8_t* NewBuffer, int32_t KeyCounter) {
    std::memcpy(Slot(KeyCounter), NewBuffer, FSettings.KeySize);
    SetIsDirty(true);
}

void TPage::DeleteKey(int32_t& KeyCounter) {
    uint8_t* at = Slot(KeyCounter);
    const int32_t n = FHeader.NumberOfKeys;
    const int32_t ss = SlotSize(FSettings.KeySize);
    std::memmove(at, at + ss, static_cast<size_t>(n - KeyCounter) * ss);
    FHeader.NumberOfKeys = static_cast<uint16_t>(n - 1);
    SetSize((n - 1) * ss);
    // Stays on the same position, which now holds the next key, unless the last one went: deleting
    // slot 3 of 3 gives 2, and deleting the only key gives 0.
    KeyCounter = std::min(KeyCounter, n - 1);
    SetIsDirty(true);
}

void TPage::SetRecordNumber(int32_t KeyCounter, int32_t Value) {
    if (FHeader.NumberOfKeys == 0) return;
    PutLE<int32_t>(Slot(KeyCounter) + SlotNumberOffset(FSettings.KeySize), Value);
    SetIsDirty(true);
}

int32_t TPage::GetLowerKeyCount(int32_t KeyCounter) const {
    if (FHeader.NumberOfKeys == 0) return 0;
    // An entry outside an inner page stands for one key, so no stored count is read.
    if (!IsInnerPage(FHeader.PageType)) return 1;
    return GetLE<int32_t>(Slot(KeyCounter) + SlotLowerKeyCountOffset(FSettings.KeySize));
}

void TPage::SetLowerKeyCount(int32_t KeyCounter, int32_t Value) {
    if (!CountsKeys() || FHeader.NumberOfKeys == 0) return;
    PutLE<int32_t>(Slot(KeyCounter) + SlotLowerKeyCountOffset(FSettings.KeySize), Value);
    SetIsDirty(true);
}

void TPage::IncLowerKeyCount(int32_t KeyCounter) {
    if (CountsKeys() && FHeader.NumberOfKeys > 0)
        SetLowerKeyCount(KeyCounter, BoundedLowerKeyCount(KeyCounter) + 1);
}

void TPage::DecLowerKeyCount(int32_t KeyCounter) {
    if (CountsKeys() && FHeader.NumberOfKeys > 0)
        SetLowerKeyCount(KeyCounter, BoundedLowerKeyCount(KeyCounter) - 1);
}

int32_t TPage::KeyCountLimit() const {
    // A negative limit becomes 0, so that a count above 0 is then treated as damage.
    return std::max(IndexFile()->Owner()->IndexKeyLimit(), 0);
}

int32_t TPage::BoundedLowerKeyCount(int32_t KeyCounter) const {
    const int32_t count = GetLowerKeyCount(KeyCounter);
    // Checked before the count is raised or lowered, so a damaged value is not carried on.
    if (count < 0 || count > KeyCountLimit()) RaiseDamaged();
    return count;
}

int32_t TPage::SumLowerKeyCounts(int32_t Last) const {
    if (Last <= 0 || FHeader.NumberOfKeys == 0) return 0;
    // Every search counts its way down the tree through here: the limit is
    // asked for once and the counts are read straight from the slots.
    const int64_t limit = KeyCountLimit();
    if (!IsInnerPage(FHeader.PageType)) {
        if (Last > limit) RaiseDamaged();
        return Last;
    }
    // The loop below walks the slots with a bare pointer, so the last slot must be known to exist
    // first.
    if (!ValidSlot(Last)) RaiseDamaged();
    const size_t slotSize = SlotSize(FSettings.KeySize);
    const uint8_t* count = Slot(1) + SlotLowerKeyCountOffset(FSettings.KeySize);
    int64_t total = 0;
    for (int32_t k = 1; k <= Last; ++k, count += slotSize) {
        const int32_t value = GetLE<int32_t>(count);
        if (value < 0 || value > limit) RaiseDamaged();
        total += value;
        // Testing after each addition keeps the 64-bit total within twice the limit and makes the
        // final cast to 32 bits exact.
        if (total > limit) RaiseDamaged();
    }
    return static_cast<int32_t>(total);
}

int32_t TPage::TotalLowerKeyCount() const {
    if (!IsInnerPage(FHeader.PageType)) return FHeader.NumberOfKeys;
    return SumLowerKeyCounts(FHeader.NumberOfKeys);
}

// Counts the keys before slot KeyCounter. On an inner page with counts 4, 6 and 5, KeyCounter 3
// gives 4 + 6 = 10; positions past the end give the full 15.
int32_t TPage::GetPageKeyCount(int32_t KeyCounter) const {
    if (!IsInnerPage(FHeader.PageType)) return KeyCounter - 1;
    return SumLowerKeyCounts(std::min<int32_t>(KeyCounter - 1, FHeader.NumberOfKeys));
}

void TPage::AddPageKeyCount(int32_t KeyCounter, int32_t& Sequence) const {
    // Added in 64 bits so that the sum cannot wrap before the test; Sequence changes only if it
    // passes.
    const int64_t sequence = int64_t(Sequence) + GetPageKeyCount(KeyCounter);
    // An entry's number is at most one past every key of the index.
    if (sequence > int64_t(KeyCountLimit()) + 1) RaiseDamaged();
    Sequence = static_cast<int32_t>(sequence);
}

int32_t TPage::MaximumKeys() const {
    return MaximumPageKeys(FSettings, FHeader.PageType, BodySize());
}

bool TPage::PageDataOverflowed() const {
    // Compressed leaves have entries of varying length, so bytes decide here and not the number of
    // keys.
    if (IsCompressedLeaf(FSettings, FHeader.PageType)) return FHeader.CompressedSize > BodySize();
    return FHeader.NumberOfKeys > MaximumKeys();
}

void TPage::AllocateBuffer() {
    SetSize(BodySize());
}

void TPage::UpdateCompressedSize(int32_t KeyCounter, bool Inserted, bool CountsOnly) {
    int32_t size = FHeader.CompressedSize;
    // The namespace is needed because the member of the same name hides the free function, which
    // adjusts size in place.
    velqor::UpdateCompressedSize(FSettings, FHeader.PageType,
                                 std::span<uint8_t>(Buffer(), static_cast<size_t>(Size())),
                                 FHeader.NumberOfKeys, KeyCounter, Inserted, CountsOnly, size);
    // Held at the 16-bit limit: a size of 65540 would otherwise wrap to 4 and pass for a page that
    // fits.
    FHeader.CompressedSize = static_cast<uint16_t>(std::clamp(size, 0, int32_t(UINT16_MAX)));
}

void TPage::CalcCompressedSize() {
    const int32_t size = velqor::CalcCompressedSize(
        FSettings, FHeader.PageType, std::span<const uint8_t>(Buffer(), static_cast<size_t>(Size())),
        FHeader.NumberOfKeys);
    FHeader.CompressedSize = static_cast<uint16_t>(std::min(size, int32_t(UINT16_MAX)));
}

} // namespace velqor
