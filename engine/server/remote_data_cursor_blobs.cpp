// The client side of a remote cursor's BLOB requests: a field's value opened
// on the server and sent whole, freed, or all freed (remote_data_cursor.h).
// None of them ends a read-ahead run.

#include <cstdint>
#include <vector>

#include "engine/server/remote_data_cursor.h"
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
        // The record with the server's handle in the field, then the value:
        // its size and its bytes (a value without blocks may send neither).
        R.UnpackExact(RecordBuffer.data(), RecordBuffer.size());
        if (R.AtEnd()) return;
        const int32_t size = R.UnpackInt32();
        if (size < 0) RaiseEngineError(VELQOR_UNCOMPRESS);
        if (size == 0) return;
        Value = R.UnpackBytes(size_t(size));
        if (Value.size() != size_t(size)) RaiseEngineError(VELQOR_UNCOMPRESS);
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
