// The main port's table maintenance requests on a cursor of the session:
// creating a table, emptying the open one, deleting and renaming a closed
// one, each under its right.

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/storage/database_rights.h"
#include "engine/support/char_set.h"

namespace velqor {

void TServerThread::HandleEmptyTable(TServerSession& Session) {
    const auto q = TCursorRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drDelete);
    cursor.EmptyTable();
    TWireItemWriter reply = BeginPack();
    PackCursorState(reply, CursorState(cursor));
}

void TServerThread::HandleCreateTable(TServerSession& Session) {
    auto q = TCreateTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drCreate);
    CheckTableName(Session, cursor, q.TableName);
    TCursorCreateParams params;
    params.Table = std::move(q.Table);
    if (!q.TextIndex.UseDefaultStopWords) params.TextIndexStopWords = std::move(q.TextIndex.StopWords);
    params.TextIndexSpaceChars = TextToCharSet(q.TextIndex.SpaceChars);
    params.TextIndexIncludeChars = TextToCharSet(q.TextIndex.IncludeChars);
    params.OverwriteExisting = q.OverwriteExisting;
    // The client opens the new table with a request of its own.
    params.LeaveOpen = false;
    cursor.SetTableName(q.TableName);
    cursor.SetExclusive(true);
    cursor.SetReadOnly(false);
    cursor.SetTemporary(q.Temporary);
    cursor.CreateTable(params);
    BeginPack();
}

void TServerThread::HandleDeleteTable(TServerSession& Session) {
    const auto q = TTableNameRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drDrop);
    CheckTableName(Session, cursor, q.TableName);
    cursor.SetTableName(q.TableName);
    cursor.DeleteTable();
    BeginPack();
}

void TServerThread::HandleRenameTable(TServerSession& Session) {
    const auto q = TRenameTableRequest::Unpack(Request(), CursorPeer(Session));
    TDataCursor& cursor = SessionCursor(Session, q.Cursor);
    Session.CheckRight(cursor.DataDirectory(), drRename);
    // Neither name may lead out of the database's folder.
    CheckTableName(Session, cursor, q.TableName);
    CheckTableName(Session, cursor, q.NewTableName);
    cursor.SetTableName(q.TableName);
    cursor.RenameTable(q.NewTableName);
    BeginPack();
}

} // namespace velqor
