// The text-index and BLOB steps of a record change, in their place in the
// order; they stay empty until the text index and the open BLOBs exist.

#include "engine/cursor/data_cursor.h"

namespace velqor {

void TDataCursor::AddTextIndexWords(const uint8_t* /*RecordBuffer*/) {}

bool TDataCursor::UpdateTextIndexWords(const uint8_t* /*OldRecordBuffer*/,
                                       const uint8_t* /*NewRecordBuffer*/) {
    return false;
}

void TDataCursor::DeleteTextIndexWords(const uint8_t* /*RecordBuffer*/) {}

bool TDataCursor::WriteRecordBlobs(uint8_t* /*RecordBuffer*/) {
    return false;
}

bool TDataCursor::DeleteRecordBlobs(uint8_t* /*RecordBuffer*/) {
    return false;
}

void TDataCursor::PutBlobParam(uint16_t /*FieldNum*/, uint8_t* /*RecordBuffer*/,
                               const std::string& /*Value*/) {}

} // namespace velqor
