// A remote cursor's table maintenance, copies, delimited text and index
// changes (remote_data_cursor.h). The server's reports while they run come
// as callbacks, which the cursor's callbacks answer.

#include "engine/server/remote_data_cursor.h"
#include "engine/server/wire_session_requests.h"

#include "engine/support/engine_error.h"

namespace velqor {

// No reader is passed, so nothing is taken from the reply and a caller holding a cursor state gets
// no new one from this call.
void TRemoteDataCursor::AlterTable(const TAlterTableRequest& Request) {
    Send(REQUEST_ALTERTABLE, Request);
}

// The result is the flag of the reply; a repair the server answers with an error does not come
// back as false but leaves through Send.
bool TRemoteDataCursor::RepairTable(const TRepairTableRequest& Request) {
    bool clean = false;
    Send(REQUEST_REPAIRTABLE, Request,
         [&](TWireItemReader& R) { clean = TFlagReply::Unpack(R, Version()).Flag; });
    return clean;
}

void TRemoteDataCursor::UpgradeTable(const TUpgradeTableRequest& Request) {
    Send(REQUEST_UPGRADETABLE, Request);
}

void TRemoteDataCursor::OptimizeTable(const TOptimizeTableRequest& Request) {
    Send(REQUEST_OPTIMIZETABLE, Request);
}

TCursorStateBlock TRemoteDataCursor::CopyTable(const TCopyTableRequest& Request, size_t BookmarkSize) {
    TCursorStateBlock state;
    Send(REQUEST_COPYTABLE, Request, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// Import and export share one request layout and differ only in Code, which is why the code is a
// parameter.
TCursorStateBlock TRemoteDataCursor::TransferText(uint16_t Code, const TTextTableRequest& Request,
                                                  size_t BookmarkSize) {
    // Checked before anything is sent: with another code the server would read these items as a
    // different request.
    if (Code != REQUEST_IMPORTTABLE && Code != REQUEST_EXPORTTABLE) RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    TCursorStateBlock state;
    Send(Code, Request, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// Primary picks the request code alone; the items are the same for both kinds of index.
TCursorStateBlock TRemoteDataCursor::AddIndex(bool Primary, const TAddIndexRequest& Request) {
    TCursorStateBlock state;
    Send(Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX, Request,
         [&](TWireItemReader& R) { state = ReadState(R, std::nullopt); });
    return state;
}

TCursorStateBlock TRemoteDataCursor::DeleteIndex(const TDeleteIndexRequest& Request) {
    TCursorStateBlock state;
    Send(REQUEST_DELETEINDEX, Request, [&](TWireItemReader& R) { state = ReadState(R, std::nullopt); });
    return state;
}

// A position is all the request needs, since no index is named.
TCursorStateBlock TRemoteDataCursor::DeleteAllIndexes(const TPositionRequest& Request) {
    TCursorStateBlock state;
    Send(REQUEST_DELETEALLINDEXES, Request, [&](TWireItemReader& R) { state = ReadState(R, std::nullopt); });
    return state;
}

} // namespace velqor
