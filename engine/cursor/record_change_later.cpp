// The BLOB steps of a record change, in their place in the order; they
// stay empty until the open BLOBs exist.

#include "engine/cursor/data_cursor.h"

namespace velqor {

bool TDataCursor::WriteRecordBlobs(uint8_t* /*RecordBuffer*/) {
    return false;
}

bool TDataCursor::DeleteRecordBlobs(uint8_t* /*RecordBuffer*/) {
    return false;
}

void TDataCursor::PutBlobParam(uint16_t /*FieldNum*/, uint8_t* /*RecordBuffer*/,
                               const std::string& /*Value*/) {}

} // namespace velqor
