#include "engine/cursor/data_cursor.h"

#include "engine/cursor/cursor_state_checks.h"
#include "engine/cursor/index_page_change.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

constexpr int32_t MaxTableNameLength = 60;

} // namespace

TDataCursor::TDataCursor(TDataDirectory& Owner, bool NoRemoteCall) : FDataDirectory(Owner) {
    FContext.Engine = &Owner.DataEngine();
    FContext.DatabaseName = Owner.ProperDataDirectoryName();
    FLayout.SetBlobReader(&FBlobValueReader);
    if (IsRemote() && !NoRemoteCall) FRemoteID = Remote().CreateCursor(Owner.RemoteID());
    Owner.AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
    FDataDirectory.RemoveDataCursor(this);
    try {
        Reset();
    } catch (...) {
        // A destructor cannot report; callers that care close first.
    }
}

void TDataCursor::Reset() {
    CloseCursor(true);
    if (IsRemote() && !FResultSet && FRemoteID != 0) {
        // A lost connection must not keep the cursor from going away.
        try {
            Remote().FreeCursor(FRemoteID);
        } catch (const EVELQOREngineError&) {
        }
    }
}

TDataSession& TDataCursor::DataSession() const {
    return FDataDirectory.DataSession();
}

bool TDataCursor::IsRemote() const {
    return FDataDirectory.IsRemote();
}

IRemoteCursor& TDataCursor::Remote() {
    if (!FRemote) FRemote = NewRemoteCursor(DataSession());
    return *FRemote;
}

std::string TDataCursor::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

void TDataCursor::SetTableName(const std::string& Value) {
    CheckNotOpen();
    FContext.TableName =
        LeftText(TableNameFromFileName(Value, FContext.Engine->DataExtension()), MaxTableNameLength);
}

void TDataCursor::SetErrorTableName(const std::string& Value) {
    FContext.ErrorTableName =
        LeftText(TableNameFromFileName(Value, FContext.Engine->DataExtension()), MaxTableNameLength);
}

void TDataCursor::SetAlteringStructure(bool Value) {
    FAlteringStructure = Value;
    // Field numbers name fields only in a local alter.
    FLayout.SetAlteringStructure(Value && !IsRemote());
}

TDataTable& TDataCursor::Table() const {
    if (FDataTable == nullptr) RaiseError(VELQOR_OSEBADF);
    return *FDataTable;
}

// --- State checks ---

void TDataCursor::CheckExclusive() const {
    velqor::CheckExclusive(FExclusive, FContext);
}

void TDataCursor::CheckNotReadOnly() const {
    velqor::CheckNotReadOnly(FReadOnly, FContext);
}

void TDataCursor::CheckNotOpen() const {
    velqor::CheckNotOpen(FIsOpen, FContext);
}

void TDataCursor::CheckTransaction() {
    if (FResultSet && !FSourceTable) return;
    FDataDirectory.CheckTransaction();
}

} // namespace velqor
