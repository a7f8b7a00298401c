// The client side of a remote cursor's BLOB requests: a field's value opened
// on the server and sent whole, freed, or all freed (remote_data_cursor.h).
// None of them ends a read-ahead run.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/server/remote_data_cursor.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TRemoteDataCursor::OpenBlob(int32_t RemoteID, uint16_t FieldNum, std::span<uint8_t> RecordBuffer,
                                 uint8_t Mode, bool UsePhysicalFields, bool /*SystemBlob*/,
                                 std::vector<uint8_t>& Value) {
    TBlobRequest q;
    q.WithMode = true;
    q.Cursor = RemoteID;
    q.FieldNum = FieldNum;
    q.Record.assign(RecordBuffer.begin(), RecordBuffer.end());
    q.Mode = Mode;
    q.UsePhysicalFields = UsePhysicalFields;
    Value.clear();
    Send(REQUEST_OPENBLOB, q, [&](TWireItemReader& R) {
        // The record with the server's handle in the field, then the value.
        TOpenBlobReply r = TOpenBlobReply::Unpack(R, Version(), RecordBuffer.size());
        std::copy(r.Record.begin(), r.Record.end(), RecordBuffer.begin());
        Value = std::move(r.Value);
    });
}

void TRemoteDataCursor::FreeBlob(int32_t RemoteID, uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                 bool UsePhysicalFields, bool /*SystemBlob*/) {
    TBlobRequest q;
    q.WithMode = false;
    q.Cursor = RemoteID;
    q.FieldNum = FieldNum;
    q.Record.assign(RecordBuffer.begin(), RecordBuffer.end());
    q.UsePhysicalFields = UsePhysicalFields;
    Send(REQUEST_FREEBLOB, q);
}

void TRemoteDataCursor::FreeAllBlobs(int32_t RemoteID, bool ForceFree) {
    Send(REQUEST_FREEALLBLOBS, TFreeAllBlobsRequest{RemoteID, ForceFree});
}

} // namespace velqor
