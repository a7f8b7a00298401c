// Records placed straight into new slots of a table being made (optimize,
// alter, copy), with their indexes built afterwards in key batches: the
// table is exclusive and not yet in use, so the per-record protocol of a
// record change (locks, undo, a key insert per index and record) has nothing
// to guard.

#include <cstring>
#include <vector>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/made_table.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"

namespace velqor {

void TDataCursor::PlaceNewRecord(uint8_t* RecordBuffer, bool SetRecordHash, bool SkipAutoInc) {
    if (!SkipAutoInc && FLayout.HasAutoIncFields()) SetAutoIncFields(RecordBuffer, false);
    if (FLayout.HasValidityChecks()) FLayout.CheckRecordValidity(RecordBuffer);
    if (SetRecordHash) PutRecordHash(FLayout.CalcRecordHash(RecordBuffer), RecordBuffer);
    TRecord* slot = nullptr;
    AllocateDataRecord(slot);
    try {
        if (FLayout.BlobFieldCount() > 0) {
            const std::vector<uint8_t> previous(slot->Buffer(), slot->Buffer() + slot->Size());
            TBlobChains::WriteRecordBlobs(*this, RecordBuffer, previous.data(), true);
        }
        // The slot keeps its own header bytes but for status and ID.
        slot->SetStatus(rsLive);
        slot->SetID(GetRecordID(RecordBuffer));
        std::memcpy(slot->Buffer() + 9, RecordBuffer + 9, size_t{FLayout.PhysicalRecordSize()} - 9);
        slot->SetIsDirty(true);
    } catch (...) {
        PutDataRecord(slot);
        throw;
    }
    PutDataRecord(slot);
    IncRecordCount();
    if (FLayout.HasAutoIncFields()) SetAutoIncFields(RecordBuffer, true);
    SetRecordID(RecordBuffer, true);
}

void TDataCursor::WriteUnnamedFiles() {
    Table().SetUnnamedFiles();
}

bool TDataCursor::BuildPlacedIndexes(bool SuppressKeyViolation) {
    for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
        TDataBitmap dropped;
        if (!TIndexManagement::BuildIndexKeys(*this, pos, SuppressKeyViolation, dropped)) return false;
        // Out before the next index is built, which then never sees them.
        for (int32_t slot = 0; dropped.NextBitSet(slot);)
            TIndexManagement::RemoveRecordAfterKeyViolation(*this, slot, pos);
    }
    if (GetIndexDefinition(TextIndexPos).KeyFields[0] != 0) {
        FIndexPos = NoIndexPos;
        SelectIndex(TextIndexPos);
        TTextIndexWords::BuildTextIndexOverSlots(*this);
    }
    FIndexPos = NoIndexPos;
    SelectIndex(PhysicalIndexPos);
    return true;
}

} // namespace velqor
