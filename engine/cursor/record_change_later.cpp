// The text-index steps of a record change, in their place in the order;
// they stay empty until the text index exists.

#include "engine/cursor/data_cursor.h"

namespace velqor {

void TDataCursor::AddTextIndexWords(const uint8_t* /*RecordBuffer*/) {}

bool TDataCursor::UpdateTextIndexWords(const uint8_t* /*OldRecordBuffer*/,
                                       const uint8_t* /*NewRecordBuffer*/) {
    return false;
}

void TDataCursor::DeleteTextIndexWords(const uint8_t* /*RecordBuffer*/) {}

} // namespace velqor
