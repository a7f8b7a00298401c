#include "engine/cursor/record_undo.h"

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_header.h"

namespace velqor {

void TRecordUndo::KeepCounters() {
    const TDataFile& file = FCursor.DataTable()->DataFile();
    FHasCounters = true;
    FRecordCount = file.RecordCount();
    const int32_t head = file.GetNextFreeRecordNumber();
    FNextFreeRecord = head == file.IOBlocksUsed() + 1 ? 0 : head;
    FLastRecordID = file.GetLastRecordID();
    FLastAutoIncID = file.GetLastAutoIncID();
}

void TRecordUndo::KeepSlot(const TRecord& Slot, bool Appended) {
    FHasSlot = true;
    FAppended = Appended;
    FSlotNumber = Slot.Number();
    FSlotImage.assign(Slot.Buffer(), Slot.Buffer() + Slot.Size());
}

void TRecordUndo::KeyInserted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    FKeys.push_back({IndexPos, true, std::vector<uint8_t>(Key, Key + KeySize), RecordNumber});
}

void TRecordUndo::KeyDeleted(uint8_t IndexPos, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    FKeys.push_back({IndexPos, false, std::vector<uint8_t>(Key, Key + KeySize), RecordNumber});
}

void TRecordUndo::Undo() {
    for (auto it = FKeys.rbegin(); it != FKeys.rend(); ++it) {
        try {
            UndoKey(*it);
        } catch (...) {
        }
    }
    try {
        if (FHasCounters) UndoCounters();
        if (FHasSlot) UndoSlot();
    } catch (...) {
    }
    Clear();
}

void TRecordUndo::Clear() {
    FKeys.clear();
    FHasCounters = false;
    FHasSlot = false;
    FSlotImage.clear();
}

void TRecordUndo::UndoKey(const TKeyChange& Change) {
    FCursor.SelectIndex(Change.IndexPos);
    if (Change.Inserted)
        FCursor.DeleteIndexKey(Change.Key.data());
    else
        FCursor.InsertIndexKey(Change.Key.data(), Change.RecordNumber);
}

void TRecordUndo::UndoCounters() {
    TDataFile& file = FCursor.DataTable()->DataFile();
    file.SetRecordCount(FRecordCount);
    file.SetNextFreeRecordNumber(FNextFreeRecord);
    file.SetLastRecordID(FLastRecordID);
    file.SetLastAutoIncID(FLastAutoIncID);
}

void TRecordUndo::UndoSlot() {
    TRecord* slot = nullptr;
    if (!FCursor.GetDataRecord(FSlotNumber, false, false, slot) &&
        !FCursor.GetDataRecord(FSlotNumber, false, false, slot))
        return;
    slot->CopyBuffer(FSlotImage.data());
    // A slot past the old end of the file cannot go back: it joins the
    // free chain, so the next append reuses it.
    if (FAppended) {
        slot->SetStatus(rsDeleted);
        slot->SetNextFreeNumber(FNextFreeRecord);
        FCursor.SetNextFreeRecordNumber(FSlotNumber);
    }
    FCursor.PutDataRecord(slot);
}

} // namespace velqor
