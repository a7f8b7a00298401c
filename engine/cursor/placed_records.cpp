// Records placed straight into new slots of a table being made (optimize,
// alter, copy), with their indexes built afterwards in key batches: the
// table is exclusive and not yet in use, so the per-record protocol of a
// record change (locks, undo, a key insert per index and record) has nothing
// to guard.

#include <cstring>
#include <vector>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/key_deferral.h"
#include "engine/cursor/made_table.h"
#include "engine/cursor/placed_records.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"

namespace velqor {

void TPlacedRecords::PlaceNewRecord(TDataCursor& Cursor, uint8_t* RecordBuffer, bool SetRecordHash,
                                    bool SkipAutoInc, TAppendedKeys* Keys) {
    if (!SkipAutoInc && Cursor.FLayout.HasAutoIncFields())
        TStorageAccess::SetAutoIncFields(Cursor, RecordBuffer, false);
    if (Cursor.FLayout.HasValidityChecks()) Cursor.FLayout.CheckRecordValidity(RecordBuffer);
    if (SetRecordHash) PutRecordHash(Cursor.FLayout.CalcRecordHash(RecordBuffer), RecordBuffer);
    TRecord* slot = nullptr;
    Cursor.AllocateDataRecord(slot);
    try {
        if (Cursor.FLayout.BlobFieldCount() > 0) {
            const std::vector<uint8_t> previous(slot->Buffer(), slot->Buffer() + slot->Size());
            TBlobChains::WriteRecordBlobs(Cursor, RecordBuffer, previous.data(), true);
        }
        // The slot keeps its own header bytes but for status and ID.
        slot->SetStatus(rsLive);
        slot->SetID(GetRecordID(RecordBuffer));
        std::memcpy(slot->Buffer() + 9, RecordBuffer + 9, size_t{Cursor.FLayout.PhysicalRecordSize()} - 9);
        slot->SetIsDirty(true);
        if (Keys != nullptr) TKeyDeferral::GatherPlacedKey(Cursor, *Keys, slot->Buffer(), slot->Number());
    } catch (...) {
        Cursor.PutDataRecord(slot);
        throw;
    }
    Cursor.PutDataRecord(slot);
    Cursor.IncRecordCount();
    if (Cursor.FLayout.HasAutoIncFields()) TStorageAccess::SetAutoIncFields(Cursor, RecordBuffer, true);
    TStorageAccess::SetRecordID(Cursor, RecordBuffer, true);
}

void TPlacedRecords::WriteUnnamedFiles(TDataCursor& Cursor) {
    Cursor.Table().SetUnnamedFiles();
}

bool TPlacedRecords::BuildPlacedIndexes(TDataCursor& Cursor, bool SuppressKeyViolation, TAppendedKeys* Keys) {
    for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos) {
        // Keys of a unique index that did not each come after the one
        // before may hold a duplicate, whose record the build drops.
        if (Keys != nullptr && Keys->IndexPos == pos) {
            const bool loaded = Keys->InOrder &&
                                (Keys->Ascending || !Cursor.GetIndexDefinition(pos).KeyUnique) &&
                                TKeyDeferral::LoadAppendedKeys(Cursor, *Keys);
            // Not held while the later indexes are built.
            Keys->Keys = {};
            Keys->Slots = {};
            Keys->InOrder = false;
            if (loaded) continue;
        }
        TDataBitmap dropped;
        if (!TIndexManagement::BuildIndexKeys(Cursor, pos, SuppressKeyViolation, dropped)) return false;
        // Out before the next index is built, which then never sees them.
        for (int32_t slot = 0; dropped.NextBitSet(slot);)
            TIndexManagement::RemoveRecordAfterKeyViolation(Cursor, slot, pos);
    }
    if (Cursor.GetIndexDefinition(TextIndexPos).KeyFields[0] != 0) {
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(TextIndexPos);
        TTextIndexWords::BuildTextIndexOverSlots(Cursor);
    }
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    return true;
}

} // namespace velqor
