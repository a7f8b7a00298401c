/*
 * Builds and tears down a cursor, sets its names and forwards short questions to its parts.
 * Construction creates the parts over the cursor's own layout and context, fills that context from
 * the owning directory and registers the cursor last; destruction unregisters it first and then
 * closes it. The state checks pass the cursor's flags on to the free functions, and the key and
 * filter queries go to the current index's tree and the filter set.
 */
#include "engine/cursor/data_cursor.h"

#include "engine/cursor/alter_steps.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_state_checks.h"
#include "engine/cursor/index_page_change.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/record_change.h"
#include "engine/cursor/remote_branch.h"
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

// Members are initialised in declaration order, which must keep TablePages before Tree and
// FilterHost before Filters, since each second one is built from the first.
TCursorParts::TCursorParts(TDataCursor& Cursor)
    : TablePages(Cursor), Tree(TablePages, Cursor.FLayout, Cursor.FContext), FilterHost(Cursor),
      Filters(FilterHost, Cursor.FContext), BlobValueReader(Cursor) {}

TCursorParts::~TCursorParts() = default;

TDataCursor::TDataCursor(TDataDirectory& Owner, bool NoRemoteCall)
    : FDataDirectory(Owner), FParts(std::make_unique<TCursorParts>(*this)), FTree(FParts->Tree),
      FFilters(FParts->Filters) {
    FContext.Engine = &Owner.DataEngine();
    FContext.DatabaseName = Owner.ProperDataDirectoryName();
    FLayout.SetBlobReader(&FParts->BlobValueReader);
    if (IsRemote() && !NoRemoteCall) FRemoteID = Remote().CreateCursor(Owner.RemoteID());
    // Registered last: if creating the server's cursor throws, the destructor never runs, and the
    // owner would be left pointing at a dead cursor.
    Owner.AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
    FDataDirectory.RemoveDataCursor(this);
    try {
        // Virtual dispatch stops at this class inside its destructor, so a derived class's
        // override of Reset is not reached.
        Reset();
    } catch (...) {
        // A destructor cannot report; callers that care close first.
    }
}

void TDataCursor::Reset() {
    CloseCursor(true);
    // A result set's server cursor is not freed from here, and ID 0 means there is none to free.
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
    // Made on first use, with its callbacks attached before any caller can send a request through
    // it.
    if (!FRemote) {
        FRemote = NewRemoteCursor(DataSession());
        FRemote->SetCallbacks(TRemoteBranch::NewCallbacks(*this));
    }
    return *FRemote;
}

std::string TDataCursor::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

void TDataCursor::SetTableName(const std::string& Value) {
    TMaintenanceChecks::CheckNotOpen(*this);
    FContext.TableName =
        LeftText(TableNameFromFileName(Value, FContext.Engine->DataExtension()), MaxTableNameLength);
}

// Unlike SetTableName, this is allowed while the cursor is open.
void TDataCursor::SetErrorTableName(const std::string& Value) {
    FContext.ErrorTableName =
        LeftText(TableNameFromFileName(Value, FContext.Engine->DataExtension()), MaxTableNameLength);
}

bool TDataCursor::Repairing() const {
    return FParts->Maintenance.Repairing();
}

void TDataCursor::SetRepairing(bool Value) {
    FParts->Maintenance.SetRepairing(Value);
}

bool TAlterSteps::AlteringStructure(const TDataCursor& Cursor) {
    return Cursor.FParts->Maintenance.AlteringStructure();
}

// The two flags can differ: on a remote cursor, true marks the maintenance state but gives the
// layout false. Passing false clears both.
void TAlterSteps::SetAlteringStructure(TDataCursor& Cursor, bool Value) {
    Cursor.FParts->Maintenance.SetAlteringStructure(Value);
    // Field numbers name fields only in a local alter.
    Cursor.FLayout.SetAlteringStructure(Value && !Cursor.IsRemote());
}

void TDataCursor::RaiseClosed() const {
    RaiseError(VELQOR_OSEBADF);
}

// --- State checks ---

void TMaintenanceChecks::CheckExclusive(const TDataCursor& Cursor) {
    // The velqor:: prefix is needed because the member of the same name hides the free function.
    velqor::CheckExclusive(Cursor.FExclusive, Cursor.FContext);
}

void TMaintenanceChecks::CheckNotReadOnly(const TDataCursor& Cursor) {
    velqor::CheckNotReadOnly(Cursor.FReadOnly, Cursor.FContext);
}

void TMaintenanceChecks::CheckNotOpen(const TDataCursor& Cursor) {
    velqor::CheckNotOpen(Cursor.FIsOpen, Cursor.FContext);
}

void TMaintenanceChecks::CheckTransaction(TDataCursor& Cursor) {
    // Only a result set that is not also a source table skips the transaction check.
    if (Cursor.FResultSet && !Cursor.FSourceTable) return;
    Cursor.FDataDirectory.CheckTransaction();
}

// --- The current index's key and the filters, as the cursor's users see them ---
const std::string& TDataCursor::IndexName() const {
    return FTree.Key().IndexName();
}
uint16_t TDataCursor::KeySize() const {
    return FTree.Key().KeySize();
}
void TDataCursor::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) {
    FTree.Key().GetKeyValues(RecordBuffer, KeyBuffer);
}
// Compares by the current index's key description, so both keys must have been built for that
// index, not for one selected earlier.
int32_t TDataCursor::CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const {
    return FTree.Key().CompareKeys(A, B, Length);
}
void TDataCursor::LowestKey(uint8_t* Key) const {
    FTree.Key().LowestKey(Key);
}
void TDataCursor::HighestKey(uint8_t* Key) const {
    FTree.Key().HighestKey(Key);
}
bool TDataCursor::FiltersInEffect() const {
    return FFilters.FiltersInEffect();
}
int32_t TDataCursor::FilterCount() const {
    return FFilters.FilterCount();
}
// Hands on a reference, not a copy; do not keep iterators into it across AddFilter or DropFilter.
const std::vector<ICursorFilter*>& TDataCursor::FilterList() const {
    return FFilters.FilterList();
}
double TDataCursor::FilterExecutionTime() const {
    return FFilters.FilterExecutionTime();
}

} // namespace velqor
