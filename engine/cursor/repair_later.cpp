// Repair's steps on BLOB values and the text index. They do nothing until
// the open BLOB values and the text index exist: a text index then counts
// as matching, and a record taken out keeps its chains in its deleted slot,
// where the next record to use the slot takes them over.

#include "engine/cursor/data_cursor.h"

namespace velqor {

bool TDataCursor::RepairTextWordsFound(const uint8_t* /*RecordBuffer*/) {
    return true;
}

void TDataCursor::RepairAddTextWords(const uint8_t* /*RecordBuffer*/) {}

void TDataCursor::RepairDeleteTextWords(const uint8_t* /*RecordBuffer*/) {}

void TDataCursor::RepairDropRecordBlobs(uint8_t* /*RecordBuffer*/) {}

} // namespace velqor
