// A key range's records read whole in one read, for readers that take a
// new range for every row of another table and read all of it (joins):
// one descent and a walk along the leaves, then the records of the keys
// found, instead of a step through the tree and a look at the range for
// every record.

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/key_reads.h"
#include "engine/cursor/key_search.h"
#include "engine/cursor/read_ahead.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_page.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Whether Row holds KeyRecord's bytes in the first Count fields of Key:
// then its key is the one the range was made from, without making it.
bool SameKeyFieldBytes(const TIndexKey& Key, int32_t Count, const uint8_t* KeyRecord, const uint8_t* Row) {
    for (int32_t f = 0; f < Count; ++f) {
        const TFieldDefinition* field = Key.KeyFieldDefinition(f);
        if (field == nullptr || field->FieldNum == RecordIDFieldNum ||
            field->FieldNum == RecordHashFieldNum ||
            std::memcmp(Row + field->Offset, KeyRecord + field->Offset, 1u + field->DataSize) != 0)
            return false;
    }
    return true;
}

} // namespace

bool TDataCursor::ReadKeyRangeRecords(const uint8_t* KeyRecord, int32_t FieldCount, size_t MostRecords,
                                      std::vector<uint8_t>& Records, std::vector<int32_t>& Slots) {
    Records.clear();
    Slots.clear();
    // The filters judge each key and record on the way, a cached-updates
    // table keeps changed records outside the tree: both go step by step.
    if (IsRemote() || FIndexPos >= IndexSlotCount || TViewBounds::IsTextIndex(*this) ||
        FFilters.FiltersInEffect() || TViewBounds::FilterViewOn(*this) || FParts->Cached.On())
        return false;
    const TCursorReadSection read(*this);
    std::array<uint8_t, MaxKeyBufferSize> low{};
    std::array<uint8_t, MaxKeyBufferSize> high{};
    TKeySearch::MakeRangeKey(*this, false, KeyRecord, FieldCount, false, low.data());
    TKeySearch::MakeRangeKey(*this, false, KeyRecord, FieldCount, true, high.data());
    const uint16_t keySize = FTree.KeySize();
    if (FTree.CompareKeys(low.data(), high.data(), keySize) > 0) return true;
    const bool fromKey = ReadsFromKey();
    const TBufferedFile& file = Table().DataFile();
    std::vector<uint8_t> keys;
    bool fits = true;
    FTree.WithRestarts([&] {
        Slots.clear();
        keys.clear();
        fits = true;
        TLeafPosition at;
        auto choose = [&](TPage& Page, int32_t&) { return FTree.SearchPageLowerBound(Page, low.data()); };
        if (!FTree.Descend(choose, at, false)) return false;
        if (at.Page == nullptr) return true;
        if (FTree.CompareKeys(at.Page->GetKey(at.KeyCounter), low.data(), keySize) < 0) {
            const TKeyStep step = TIndexNavigation::StepKey(*this, FTree, at, true);
            if (step == ksRestart) return false;
            if (step != ksMoved || FTree.CompareKeys(at.Page->GetKey(at.KeyCounter), low.data(), keySize) < 0)
                return true;
        }
        for (;;) {
            TPage& page = *at.Page;
            const int32_t count = page.NumberOfKeys();
            const int32_t used = PhysicalRecordsUsed();
            for (int32_t k = at.KeyCounter; k <= count; ++k) {
                const uint8_t* key = page.GetKey(k);
                if (FTree.CompareKeys(key, high.data(), keySize) > 0) return true;
                if (Slots.size() >= MostRecords) {
                    fits = false;
                    return true;
                }
                Slots.push_back(TIndexNavigation::LeafRecordNumber(*this, page, k, used));
                // The first stage of the cache's look-up, well before the read.
                if (!fromKey) file.PrefetchEntry(Slots.back());
                if (fromKey) keys.insert(keys.end(), key, key + keySize);
            }
            bool restart = false;
            int32_t counter = 0;
            if (!FTree.NextLeafPage(at.Page, restart, counter)) return !restart;
            at.KeyCounter = counter;
        }
    });
    if (!fits) {
        Slots.clear();
        return false;
    }
    const int32_t size = RecordSize();
    Records.resize(Slots.size() * static_cast<size_t>(size));
    size_t kept = 0;
    // A miss reads ahead the slots that follow in the range, counted here:
    // the position the cursor would count them from stays elsewhere.
    struct TRangeReadAhead {
        TDataCursor& Cursor;
        ~TRangeReadAhead() { TReadAhead::SetScanReadAhead(Cursor, 0); }
    } readAhead{*this};
    // A record that a step would not show is left out as the step leaves
    // it: one deleted, or one whose key no longer lies in the range.
    std::array<uint8_t, MaxKeyBufferSize> recordKey{};
    size_t runEnd = 0; // past the run of consecutive slots ahead
    int32_t keyFields = std::clamp<int32_t>(FieldCount, 0, FTree.Key().KeyFieldCount());
    if (keyFields == 0) keyFields = FTree.Key().KeyFieldCount();
    for (size_t i = 0; i < Slots.size(); ++i) {
        uint8_t* row = Records.data() + kept * static_cast<size_t>(size);
        const int32_t number = Slots[i];
        if (fromKey) {
            // As the current record of a read from the key.
            KeyReads::RecordFromKey(FTree.Key(), size, keys.data() + i * keySize, row);
            PutLE<int32_t>(row + 1, number);
            Slots[kept++] = number;
            continue;
        }
        // Index order scatters the records over the cache: the later ones
        // are asked for early, in the stages a forward read uses.
        const auto ahead = [&](size_t Distance) {
            return i + Distance < Slots.size() ? Slots[i + Distance] : 0;
        };
        file.PrefetchBytes(ahead(1));
        file.PrefetchBufferObject(ahead(2));
        if (i >= runEnd) {
            runEnd = i + 1;
            while (runEnd < Slots.size() && Slots[runEnd] == Slots[runEnd - 1] + 1)
                ++runEnd;
        }
        TReadAhead::SetScanReadAhead(*this, static_cast<int32_t>(runEnd - i));
        TRecord* record = nullptr;
        if (!GetDataRecord(number, true, true, record, DirectionForward) &&
            !GetDataRecord(number, true, true, record, DirectionForward))
            RaiseError(VELQOR_HEADERCORRUPT);
        const int32_t stored = std::min(record->Size(), size);
        std::memcpy(row, record->Buffer(), static_cast<size_t>(stored));
        std::memset(row + stored, 0, static_cast<size_t>(size - stored));
        PutDataRecord(record);
        FLayout.CalculateExpressionFields(row);
        if (row[0] == rsDeleted) continue;
        if (SameKeyFieldBytes(FTree.Key(), keyFields, KeyRecord, row)) {
            Slots[kept++] = number;
            continue;
        }
        FTree.Key().GetKeyValues(row, recordKey.data());
        if (FTree.CompareKeys(recordKey.data(), low.data(), keySize) < 0 ||
            FTree.CompareKeys(recordKey.data(), high.data(), keySize) > 0)
            continue;
        Slots[kept++] = number;
    }
    Slots.resize(kept);
    Records.resize(kept * static_cast<size_t>(size));
    return true;
}

} // namespace velqor
