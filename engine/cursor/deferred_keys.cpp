// The keys of records appended while keys were deferred, put into every
// index at once: a build over the records in slot order (or over the keys
// gathered as they were appended), bottom-up into an index that is still
// empty, instead of a descent per record.

#include "engine/cursor/deferred_keys.h"

#include <cstring>
#include <vector>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/change_detection.h"
#include "engine/cursor/cursor_limits.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_bulk_load.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/key_deferral.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/storage_access.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/storage/record_header.h"
#include "engine/support/bytes.h"

namespace velqor {

namespace {

// Records read ahead while the build walks the slots in order: the rows
// appended have mostly left a small cache by now, and one read per record
// would cost a system call each.
constexpr int32_t BuildReadAheadRecords = 64;

// Keys gathered beyond this go back to a build from the records, which
// sorts in bounded memory.
constexpr size_t AppendedKeysBytes = size_t(64) << 20;

void StopGathering(TAppendedKeys& Keys) {
    Keys.InOrder = false;
    Keys.Keys = {};
    Keys.Slots = {};
}

// The key of the record stored in Slot by Key, the description of index
// Keys.IndexPos, where it keeps the keys in order.
void GatherKeyBy(TIndexKey& Key, TAppendedKeys& Keys, const uint8_t* Stored, int32_t Slot) {
    const size_t size = Keys.KeySize;
    if (Keys.Keys.size() + size > AppendedKeysBytes || (!Keys.Slots.empty() && Slot <= Keys.Slots.back()))
        return StopGathering(Keys);
    uint8_t* key = Keys.Scratch.data();
    try {
        Key.GetKeyValues(Stored, key);
    } catch (...) {
        // The build from the records meets the same key and reports it.
        return StopGathering(Keys);
    }
    const size_t at = Keys.Keys.size();
    if (at > 0 && Keys.Ascending &&
        Key.CompareKeys(Keys.Keys.data() + at - size, key, static_cast<int32_t>(size)) >= 0)
        Keys.Ascending = false;
    Keys.Keys.insert(Keys.Keys.end(), key, key + size);
    Keys.Slots.push_back(Slot);
}

} // namespace

std::unique_ptr<TAppendedKeys> TKeyDeferral::StartAppendedKeys(const TDataCursor& Cursor) {
    if (Cursor.FIndexPos >= IndexSlotCount || Cursor.KeySize() == 0 ||
        Cursor.Table().DataFile().RecordCount() != 0 || TIndexPageAccess::RootPageNumber(Cursor) != 0)
        return nullptr;
    auto keys = std::make_unique<TAppendedKeys>();
    keys->IndexPos = Cursor.FIndexPos;
    keys->KeySize = static_cast<size_t>(Cursor.KeySize());
    keys->InOrder = true;
    keys->Scratch.resize(MaxKeyBufferSize);
    return keys;
}

void TKeyDeferral::GatherKey(TDataCursor& Cursor, TAppendedKeys& Keys, const uint8_t* Stored, int32_t Slot) {
    if (!Keys.InOrder) return;
    if (Cursor.FIndexPos != Keys.IndexPos) return StopGathering(Keys);
    GatherKeyBy(Cursor.FTree.Key(), Keys, Stored, Slot);
}

std::unique_ptr<TAppendedKeys> TKeyDeferral::StartPlacedKeys(TDataCursor& Cursor, uint8_t IndexPos,
                                                             int32_t Expected) {
    if (IndexPos >= IndexSlotCount || Cursor.GetIndexDefinition(IndexPos).KeySize == 0 ||
        Cursor.Table().DataFile().RecordCount() != 0)
        return nullptr;
    auto keys = std::make_unique<TAppendedKeys>();
    keys->IndexPos = IndexPos;
    keys->KeySize = TIndexTrees::IndexTree(Cursor, IndexPos).KeySize();
    keys->InOrder = true;
    keys->Scratch.resize(MaxKeyBufferSize);
    const size_t most = AppendedKeysBytes / std::max<size_t>(keys->KeySize, 1);
    const auto reserved = std::min(static_cast<size_t>(std::max(Expected, 0)), most);
    keys->Keys.reserve(reserved * keys->KeySize);
    keys->Slots.reserve(reserved);
    return keys;
}

void TKeyDeferral::GatherPlacedKey(TDataCursor& Cursor, TAppendedKeys& Keys, const uint8_t* Stored,
                                   int32_t Slot) {
    if (!Keys.InOrder) return;
    GatherKeyBy(TIndexTrees::IndexTree(Cursor, Keys.IndexPos).Key(), Keys, Stored, Slot);
}

bool TKeyDeferral::LoadAppendedKeys(TDataCursor& Cursor, const TAppendedKeys& Keys,
                                    std::vector<int32_t>* KeyOrder, std::vector<uint8_t>* KeysInOrder) {
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(Keys.IndexPos);
    // The table's own count: the cursor's waits for a refresh after direct
    // appends.
    if (static_cast<size_t>(Cursor.KeySize()) != Keys.KeySize ||
        static_cast<int64_t>(Keys.Slots.size()) != Cursor.Table().DataFile().RecordCount() ||
        TIndexPageAccess::RootPageNumber(Cursor) != 0)
        return false;
    if (Keys.Slots.empty()) return true;
    bool keepKeys = KeysInOrder != nullptr;
    if (keepKeys) {
        keepKeys = Keys.Keys.size() <= TIndexManagement::KeptKeysBytes;
        KeysInOrder->reserve(keepKeys ? Keys.Keys.size() : 0);
    }
    if (KeyOrder != nullptr) KeyOrder->reserve(Keys.Slots.size());
    TIndexBulkLoad bulk(Cursor.FTree);
    // As BuildIndexKeys, every slot goes to KeyOrder, a dropped one too.
    const auto load = [&](const uint8_t* Key, int32_t Slot, bool Add) {
        if (KeyOrder != nullptr) KeyOrder->push_back(Slot);
        if (keepKeys) KeysInOrder->insert(KeysInOrder->end(), Key, Key + Keys.KeySize);
        if (Add) bulk.Add(Key, Slot);
    };
    if (Keys.Ascending) {
        for (size_t i = 0; i < Keys.Slots.size(); ++i)
            load(Keys.Keys.data() + i * Keys.KeySize, Keys.Slots[i], true);
        bulk.Finish();
        return true;
    }
    // Sorted as a build from the records sorts them: equal keys in slot
    // order, a unique index holding the first of them.
    TKeyRuns runs(Cursor);
    for (size_t i = 0; i < Keys.Slots.size(); ++i)
        runs.Add(Keys.Keys.data() + i * Keys.KeySize, Keys.Slots[i]);
    const bool unique = Cursor.FTree.Key().KeyUnique();
    runs.Drain([&](const uint8_t* Key, int32_t Slot) {
        load(Key, Slot, !unique || !bulk.LastKeyEquals(Key));
        return true;
    });
    bulk.Finish();
    return true;
}

bool TKeyDeferral::LoadKeysOfPrimary(TDataCursor& Cursor, uint8_t Pos, uint8_t From,
                                     const std::vector<int32_t>& Slots,
                                     const std::vector<uint8_t>& KeysInOrder) {
    const TIndexDefinition& from = Cursor.GetIndexDefinition(From);
    const TIndexDefinition& to = Cursor.GetIndexDefinition(Pos);
    const uint16_t fields = to.KeyFieldCount;
    if (Slots.empty() || !from.KeyUnique || to.KeyUnique || Pos == TextIndexPos ||
        from.KeyFieldCount != fields + 1 || fields + 1 > MaxKeyFields ||
        from.KeyFields[fields] != RecordIDFieldNum || from.KeyDescendingFields[fields] ||
        from.KeyCaseInsensitive != to.KeyCaseInsensitive)
        return false;
    for (uint16_t i = 0; i < fields; ++i)
        if (from.KeyFields[i] != to.KeyFields[i] || from.KeyDescendingFields[i] != to.KeyDescendingFields[i])
            return false;
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(From);
    const auto fromSize = static_cast<size_t>(Cursor.KeySize());
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(Pos);
    const auto toSize = static_cast<size_t>(Cursor.KeySize());
    if (toSize < 4 || fromSize != toSize + 1 || KeysInOrder.size() != Slots.size() * fromSize) return false;
    // The fields' bytes, then the record ID's four after its not-null byte.
    const size_t fieldBytes = toSize - 4;
    TAppendedKeys keys;
    keys.IndexPos = Pos;
    keys.KeySize = toSize;
    keys.InOrder = true;
    keys.Slots = Slots;
    keys.Keys.resize(Slots.size() * toSize);
    for (size_t i = 0; i < Slots.size(); ++i) {
        const uint8_t* source = KeysInOrder.data() + i * fromSize;
        uint8_t* key = keys.Keys.data() + i * toSize;
        std::memcpy(key, source, fieldBytes);
        std::memcpy(key + fieldBytes, source + fieldBytes + 1, 4);
    }
    // The first key as the build from its record makes it: a check that the
    // keys are laid out as taken above.
    std::vector<uint8_t> record;
    std::vector<uint8_t> built(MaxKeyBufferSize);
    if (!TIndexBuild::ReadLiveRecord(Cursor, Slots.front(), record)) return false;
    Cursor.GetKeyValues(record.data(), built.data());
    if (std::memcmp(built.data(), keys.Keys.data(), toSize) != 0) return false;
    return LoadAppendedKeys(Cursor, keys);
}

void TKeyDeferral::DeferKeys(TDataCursor& Cursor) {
    Cursor.FParts->KeysDeferred = true;
}

bool TKeyDeferral::KeysDeferred(const TDataCursor& Cursor) {
    return Cursor.FParts->KeysDeferred;
}

bool TKeyDeferral::AppendsDirectly(const TDataCursor& Cursor) {
    return Cursor.FParts->KeysDeferred && !Cursor.IsRemote() && TChangeDetection::Unshared(Cursor) &&
           !Cursor.Table().InTransaction() && Cursor.SuppressTriggers() && !Cursor.FParts->Cached.On() &&
           Cursor.GetIndexDefinition(TextIndexPos).KeyFieldCount == 0;
}

void TKeyDeferral::AppendUnindexed(TDataCursor& Cursor, uint8_t* Record, TAppendedKeys* Keys) {
    TMaintenanceChecks::CheckNotReadOnly(Cursor);
    TRecord* slot = nullptr;
    Cursor.AllocateDataRecord(slot);
    struct TSlotRelease {
        TDataCursor& Cursor;
        TRecord* Slot;
        ~TSlotRelease() { Cursor.PutDataRecord(Slot); }
    } release{Cursor, slot};
    const int32_t number = slot->Number();
    // A reused slot's BLOB chains are written over by the new values.
    std::vector<uint8_t> previous;
    if (Cursor.FLayout.BlobFieldCount() > 0)
        previous.assign(slot->Buffer(), slot->Buffer() + Cursor.RecordSize());
    uint8_t* image = Cursor.FParts->ScratchRecord->Buffer();
    std::memcpy(image, Record, Cursor.RecordSize());
    PutLE<int32_t>(image + 1, 0);
    TStorageAccess::SetRecordID(Cursor, image, false);
    image[0] = rsLive;
    TBlobChains::WriteRecordBlobs(Cursor, image, previous.empty() ? nullptr : previous.data(), false);
    slot->CopyBuffer(image);
    slot->SetOriginalNumber(number);
    Cursor.IncRecordCount();
    TStorageAccess::SetRecordID(Cursor, image, true);
    PutLE<int32_t>(Record + 1, number);
    PutRecordID(GetRecordID(image), Record);
    if (Keys != nullptr) GatherKey(Cursor, *Keys, slot->Buffer(), number);
}

void TKeyDeferral::BuildDeferredKeys(TDataCursor& Cursor, const TAppendedKeys* Appended) {
    if (!Cursor.FParts->KeysDeferred) return;
    Cursor.FParts->KeysDeferred = false;
    const uint8_t previous = Cursor.FIndexPos;
    // The build is a step of the caller's own work, which reports its
    // progress itself.
    const TDataCursor::TProgressCallback progress = Cursor.FParts->Callbacks.Progress;
    Cursor.FParts->Callbacks.Progress = nullptr;
    const int32_t readAhead = Cursor.FReadAheadRecords;
    Cursor.FReadAheadRecords = BuildReadAheadRecords;
    const auto restore = [&] {
        Cursor.FParts->Callbacks.Progress = progress;
        Cursor.FReadAheadRecords = readAhead;
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(previous);
    };
    Cursor.WriteLockTable();
    try {
        const uint8_t count = Cursor.IndexCount();
        // The slots in the key order of the first index built: a later
        // index that orders the records alike (a grouped result's primary
        // and GROUP BY indexes) takes its keys in that order, unsorted. Only
        // one whose keys end with the record ID, so that no two are equal.
        // Where that index's keys hold the later one's, they are its keys.
        std::vector<int32_t> keyOrder;
        std::vector<uint8_t> keysInOrder;
        bool ordered = false;
        uint8_t first = 0;
        for (uint8_t pos = 0; pos <= count && pos < MaxSecondaryIndexes + 1; ++pos) {
            const TIndexDefinition& definition = Cursor.GetIndexDefinition(pos);
            if (definition.KeySize == 0) continue;
            // The order is kept only for an index after this one that can
            // take it.
            bool later = false;
            for (auto next = static_cast<uint8_t>(pos + 1);
                 next <= count && next < MaxSecondaryIndexes + 1 && !later && !ordered; ++next)
                later = Cursor.GetIndexDefinition(next).KeySize != 0 &&
                        !Cursor.GetIndexDefinition(next).KeyUnique;
            if (Appended != nullptr && Appended->InOrder && Appended->IndexPos == pos) {
                if (LoadAppendedKeys(Cursor, *Appended, later ? &keyOrder : nullptr,
                                     later ? &keysInOrder : nullptr)) {
                    if (later) {
                        first = pos;
                        ordered = true;
                    }
                    continue;
                }
                keyOrder.clear();
                keysInOrder.clear();
            }
            TDataBitmap dropped;
            if (ordered) {
                if (!definition.KeyUnique && LoadKeysOfPrimary(Cursor, pos, first, keyOrder, keysInOrder))
                    continue;
                TIndexManagement::BuildIndexKeys(Cursor, pos, true, dropped,
                                                 definition.KeyUnique ? nullptr : &keyOrder);
                continue;
            }
            if (!later) {
                TIndexManagement::BuildIndexKeys(Cursor, pos, true, dropped);
                continue;
            }
            first = pos;
            ordered = TIndexManagement::BuildIndexKeys(Cursor, pos, true, dropped, nullptr, &keyOrder,
                                                       &keysInOrder);
            if (!ordered) {
                keyOrder.clear();
                keysInOrder.clear();
            }
        }
        // Rows appended straight into their slots may have written BLOBs.
        Cursor.FlushBuffers(false, false, true, true, Cursor.FLayout.BlobFieldCount() > 0);
    } catch (...) {
        restore();
        Cursor.WriteUnlockTable();
        throw;
    }
    restore();
    Cursor.WriteUnlockTable();
}

TDeferredKeys::TDeferredKeys(TDataCursor& Cursor, bool Defer) : FCursor(Cursor) {
    if (Defer) TKeyDeferral::DeferKeys(FCursor);
    FDirect = Defer && TKeyDeferral::AppendsDirectly(FCursor);
    if (FDirect) FKeys = TKeyDeferral::StartAppendedKeys(FCursor);
}

TDeferredKeys::~TDeferredKeys() {
    try {
        TKeyDeferral::BuildDeferredKeys(FCursor, FKeys.get());
    } catch (...) {
    }
}

void TDeferredKeys::Build() {
    TKeyDeferral::BuildDeferredKeys(FCursor, FKeys.get());
    FKeys.reset();
}

void TDeferredKeys::Append(uint8_t* Record) {
    if (FDirect) {
        TKeyDeferral::AppendUnindexed(FCursor, Record, FKeys.get());
        return;
    }
    FCursor.AppendRecord(Record, true, false, true, true, false);
    PutRecordID(GetRecordID(FCursor.CurrentRecordBuffer()), Record);
}

} // namespace velqor
