// Opening and closing a cursor.

#include "engine/cursor/cached_updates.h"
#include "engine/cursor/change_detection.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/open_state.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TDataCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
    if (FIsOpen) return;
    FIndexPos = NoIndexPos;
    // A copy loaded for another open may be of another table; one replaced
    // by the create that opens the table is still to be written.
    FParts->TextParams.ForgetUnlessDirty();
    if (!InitializeOnly)
        FDataTable = static_cast<TDataTable*>(FDataDirectory.OpenDataTable(
            FContext.TableName, FContext.ErrorTableName, FExclusive, FTemporary, FResultSet, FSourceTable,
            FSystemOpen, !FParts->Maintenance.Repairing() && !FParts->Maintenance.AlteringStructure()));
    FIsOpen = true;
    try {
        if (IsRemote()) {
            TRemoteBranch::Open(*this, NoRemoteCall);
            return;
        }
        TDataTable& table = *FDataTable;
        FMarkedReadOnly = table.MarkedReadOnly();
        FReadOnly = FReadOnly || table.ReadOnly() || FMarkedReadOnly;
        FContext.LocaleID = table.LocaleID();
        SynchLastUpdateStamps();
        TOpenState::CopyTableDefinitions(*this);
        if (table.MissingIndex()) {
            TIndexBuild::RebuildPrimaryIndex(*this);
            FBeginSequenceNumber = 1;
            FEndSequenceNumber = table.RecordCount();
        }
        // A cursor opened for repair has no current index: the repair
        // chooses one.
        if (FParts->Maintenance.Repairing()) return;
        SelectIndex(FSourceTable ? PhysicalIndexPos : 0);
        RefreshRangeAndFilters();
        SetToBegin();
    } catch (...) {
        CloseCursor(true);
        throw;
    }
}

void TOpenState::CopyTableDefinitions(TDataCursor& Cursor) {
    const TFieldOrigins origins = !Cursor.FResultSet     ? TFieldOrigins::TableAndDatabase
                                  : !Cursor.FSourceTable ? TFieldOrigins::FieldNumberOnly
                                                         : TFieldOrigins::None;
    Cursor.FLayout.CopyFieldDefinitions(Cursor.FDataTable->FieldDefinitions(),
                                        static_cast<uint16_t>(Cursor.FDataTable->RecordSize()),
                                        Cursor.FResultSet, origins, TStorageAccess::DatabaseOrigin(Cursor));
    InitializeOpenState(Cursor);
}

void TOpenState::InitializeOpenState(TDataCursor& Cursor) {
    Cursor.FCurrentRecord = TStorageAccess::CreateRecordBuffer(Cursor);
    Cursor.FLastRecord = TStorageAccess::CreateRecordBuffer(Cursor);
    Cursor.FParts->ScratchRecord = TStorageAccess::CreateRecordBuffer(Cursor);
    Cursor.FTree.SetCurrentPage(TIndexPageAccess::CreateIndexPage(Cursor));
    Cursor.FTree.SetKeyCounter(1);
    Cursor.FTree.SetSequenceNumber(1);
    Cursor.FBeginSequenceNumber = 1;
    Cursor.FEndSequenceNumber = Cursor.FDataTable->RecordCount();
    Cursor.FRangeInEffect = false;
    Cursor.FBeginBuffer.fill(0);
    Cursor.FEndBuffer.fill(0);
    Cursor.FFilters.ClearOpenState();
    Cursor.FBOF = false;
    Cursor.FEOF = false;
}

void TDataCursor::CloseCursor(bool FreeIfTemporary) {
    if (!FIsOpen) return;
    FCallbackRecordObject.reset();
    // Whatever fails below, the cursor ends closed and lets go of its table.
    try {
        if (IsRemote() && !FResultSet) {
            try {
                Remote().CloseCursor(FRemoteID);
            } catch (const EVELQOREngineError&) {
                // A lost connection must never keep a cursor open.
            }
        }
        TCachedUpdates::FreeCachedUpdates(*this);
        FreeAllBlobs();
        TFilterPlanning::FreeAllFilters(*this);
        if (!IsRemote()) TTextIndexParams::WriteTextIndexParams(*this);
    } catch (...) {
        TOpenState::ClearOpenState(*this);
        TOpenState::ReleaseTableObject(*this, FreeIfTemporary);
        throw;
    }
    TOpenState::ClearOpenState(*this);
    TOpenState::ReleaseTableObject(*this, FreeIfTemporary);
}

void TOpenState::ClearOpenState(TDataCursor& Cursor) {
    Cursor.FFilters.ClearOpenState();
    Cursor.FRangeInEffect = false;
    Cursor.FBeginBuffer.fill(0);
    Cursor.FEndBuffer.fill(0);
    Cursor.FCurrentRecord.reset();
    Cursor.FLastRecord.reset();
    Cursor.FParts->ScratchRecord.reset();
    Cursor.FTree.Close();
    Cursor.FBeginSequenceNumber = 0;
    Cursor.FEndSequenceNumber = 0;
    Cursor.FBOF = false;
    Cursor.FEOF = false;
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    // Whether a key holds the reader's fields is asked again of the table
    // opened next (another session, other indexes).
    Cursor.FKeyReadIndexPos = TDataCursor::NoIndexPos;
    Cursor.FParts->TextParams.Forget();
}

void TOpenState::ReleaseTableObject(TDataCursor& Cursor, bool FreeIfTemporary) {
    // Holds of the table's read lock end with the cursor; a release that
    // fails leaves the lock to the table object's close.
    while (Cursor.FTableReadHolds > 0) {
        try {
            TChangeDetection::EndTableReadHold(Cursor);
        } catch (...) {
        }
    }
    TDataTable* table = Cursor.FDataTable;
    Cursor.FDataTable = nullptr;
    Cursor.FIsOpen = false;
    Cursor.FContext.LocaleID = 0;
    Cursor.FLayout.CopyFieldDefinitions({}, 0, Cursor.FResultSet, TFieldOrigins::None);
    if (table != nullptr)
        Cursor.FDataDirectory.CloseDataTable(table, FreeIfTemporary, Cursor.FResultSet, Cursor.FSourceTable,
                                             Cursor.FSystemOpen);
}

} // namespace velqor
