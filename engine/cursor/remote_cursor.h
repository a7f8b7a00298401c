#pragma once
// The remote branch of a cursor: the requests a cursor of a client/server
// session sends instead of doing the work locally. The cursor calls only
// this interface; until the database server exists, the one implementation
// refuses every request with error 11280, so the branch is unreachable in
// practice (no session can be connected).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/data_header.h"

namespace velqor {

class TDataSession;
struct TCursorCreateParams;

class IRemoteCursor {
  public:
    virtual ~IRemoteCursor() = default;

    // The server's ID of a new cursor of the database DataDirectoryID.
    virtual int32_t CreateCursor(int32_t DataDirectoryID) = 0;
    virtual void FreeCursor(int32_t RemoteID) = 0;
    virtual void OpenCursor(int32_t RemoteID, const std::string& TableName, bool Exclusive,
                            bool ReadOnly) = 0;
    virtual void CloseCursor(int32_t RemoteID) = 0;
    virtual void Refresh(int32_t RemoteID) = 0;
    virtual void FlushBuffers(int32_t RemoteID, bool ForceFlush) = 0;
    virtual void FlushOSBuffers(int32_t RemoteID) = 0;

    // Table maintenance; Params as checked and completed locally.
    virtual void CreateTable(int32_t RemoteID, const std::string& TableName, bool Temporary,
                             const TCursorCreateParams& Params) = 0;
    virtual void DeleteTable(int32_t RemoteID, const std::string& TableName) = 0;
    virtual void RenameTable(int32_t RemoteID, const std::string& TableName,
                             const std::string& NewTableName) = 0;
    virtual void EmptyTable(int32_t RemoteID) = 0;
    virtual void GetDataHeader(int32_t RemoteID, const std::string& TableName, TDataHeader& Header,
                               std::string& Password) = 0;

    // Open BLOBs: the server's value of a field opened (the record buffer
    // comes back with the server's negated handle in the field, Value with
    // the bytes), freed, or all freed.
    virtual void OpenBlob(int32_t RemoteID, uint16_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                          bool UsePhysicalFields, bool SystemBlob, std::vector<uint8_t>& Value) = 0;
    virtual void FreeBlob(int32_t RemoteID, uint16_t FieldNum, std::span<const uint8_t> RecordBuffer,
                          bool UsePhysicalFields, bool SystemBlob) = 0;
    virtual void FreeAllBlobs(int32_t RemoteID, bool ForceFree) = 0;
};

// The branch of a cursor whose server side does not exist yet.
std::unique_ptr<IRemoteCursor> NewRemoteCursor(TDataSession& Session);

} // namespace velqor
