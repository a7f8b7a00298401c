// The BLOBs of a record a remote cursor sends (remote_branch.h).

#include <cstdint>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/remote_branch.h"
#include "engine/support/bytes.h"

namespace velqor {

// Turns the client's record into the form the server reads and, once a change is stored, settles
// the BLOB values that went with it. ServerRecord rewrites the BLOB fields in a copy, so the
// caller's buffer keeps its local handles. The changed values it attaches are also listed in
// Written, which AfterBlobsWritten takes once the server has stored them.
std::vector<uint8_t> TRemoteBranch::ServerRecord(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                                 std::vector<TBlobAttachment>* Blobs,
                                                 std::vector<TBlobBuffer*>& Written) {
    std::vector<uint8_t> record(RecordBuffer, RecordBuffer + Cursor.RecordSize());
    TOpenBlobs::ForEachBlobField(Cursor, false, [&](uint16_t, const TFieldDefinition& Field) {
        uint8_t* slot = record.data() + Field.Offset + 1;
        TBlobBuffer* value = Cursor.FParts->Blobs.FromSlot(GetLE<int32_t>(slot));
        if (value == nullptr) return;
        TBlobBuffer& open = *value;
        if (open.RemoteID() == 0) {
            PutLE<int32_t>(slot, open.BlockNumber());
            PutLE<int32_t>(slot + 4, open.Signature());
            return;
        }
        // A handle travels negated: a value whose RemoteID is 7 is written as -7.
        PutLE<int32_t>(slot, -open.RemoteID());
        if (Blobs == nullptr || !open.IsDirty() || open.OpenMode() == TBlobBuffer::omCopy) return;
        TBlobAttachment& blob = Blobs->emplace_back();
        blob.Handle = open.RemoteID();
        blob.EngineAllocated = open.EngineAllocated();
        blob.Data.assign(open.Buffer(), open.Buffer() + open.Size());
        Written.push_back(&open);
    });
    return record;
}

void TRemoteBranch::AfterBlobsWritten(TDataCursor& Cursor, const std::vector<TBlobBuffer*>& Written) {
    for (TBlobBuffer* value : Written)
        value->SetIsDirty(false);
    // The flags are cleared first because this call may release values that Written points to.
    if (Cursor.FLayout.BlobFieldCount() > 0) Cursor.FreeAllBlobs(false, true);
}

} // namespace velqor
