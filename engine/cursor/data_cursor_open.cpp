// Opening and closing a cursor.

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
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
    if (!FTextParamsDirty) FTextParamsRead = false;
    if (!InitializeOnly)
        FDataTable = static_cast<TDataTable*>(FDataDirectory.OpenDataTable(
            FContext.TableName, FContext.ErrorTableName, FExclusive, FTemporary, FResultSet, FSourceTable,
            FSystemOpen, !FRepairing && !FAlteringStructure));
    FIsOpen = true;
    try {
        if (IsRemote()) {
            if (!NoRemoteCall) Remote().OpenCursor(FRemoteID, FContext.TableName, FExclusive, FReadOnly);
            return;
        }
        TDataTable& table = *FDataTable;
        FMarkedReadOnly = table.MarkedReadOnly();
        FReadOnly = FReadOnly || table.ReadOnly() || FMarkedReadOnly;
        FContext.LocaleID = table.LocaleID();
        SynchLastUpdateStamps();
        CopyTableDefinitions();
        if (table.MissingIndex()) {
            RebuildPrimaryIndex();
            FBeginSequenceNumber = 1;
            FEndSequenceNumber = table.RecordCount();
        }
        // A cursor opened for repair has no current index: the repair
        // chooses one.
        if (FRepairing) return;
        SelectIndex(FSourceTable ? PhysicalIndexPos : 0);
        RefreshRangeAndFilters();
        SetToBegin();
    } catch (...) {
        CloseCursor(true);
        throw;
    }
}

void TDataCursor::CopyTableDefinitions() {
    const TFieldOrigins origins = !FResultSet     ? TFieldOrigins::TableAndDatabase
                                  : !FSourceTable ? TFieldOrigins::FieldNumberOnly
                                                  : TFieldOrigins::None;
    FLayout.CopyFieldDefinitions(FDataTable->FieldDefinitions(),
                                 static_cast<uint16_t>(FDataTable->RecordSize()), FResultSet, origins,
                                 DatabaseOrigin());
    InitializeOpenState();
}

void TDataCursor::InitializeOpenState() {
    FCurrentRecord = CreateRecordBuffer();
    FLastRecord = CreateRecordBuffer();
    FScratchRecord = CreateRecordBuffer();
    FHashRecord = CreateRecordBuffer();
    FTree.SetCurrentPage(CreateIndexPage());
    FTree.SetKeyCounter(1);
    FTree.SetSequenceNumber(1);
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = FDataTable->RecordCount();
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFilters.ClearOpenState();
    FBOF = false;
    FEOF = false;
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
        FreeCachedUpdates();
        FreeAllBlobs();
        FreeAllFilters();
        if (!IsRemote()) TTextIndexParams::WriteTextIndexParams(*this);
    } catch (...) {
        ClearOpenState();
        ReleaseTableObject(FreeIfTemporary);
        throw;
    }
    ClearOpenState();
    ReleaseTableObject(FreeIfTemporary);
}

void TDataCursor::ClearOpenState() {
    FFilters.ClearOpenState();
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FCurrentRecord.reset();
    FLastRecord.reset();
    FScratchRecord.reset();
    FHashRecord.reset();
    FTree.Close();
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    FBOF = false;
    FEOF = false;
    FIndexPos = NoIndexPos;
    FTextParamsRead = false;
    FTextParamsDirty = false;
}

void TDataCursor::ReleaseTableObject(bool FreeIfTemporary) {
    // Holds of the table's read lock end with the cursor; a release that
    // fails leaves the lock to the table object's close.
    while (FTableReadHolds > 0) {
        try {
            EndTableReadHold();
        } catch (...) {
        }
    }
    TDataTable* table = FDataTable;
    FDataTable = nullptr;
    FIsOpen = false;
    FContext.LocaleID = 0;
    FLayout.CopyFieldDefinitions({}, 0, FResultSet, TFieldOrigins::None);
    if (table != nullptr)
        FDataDirectory.CloseDataTable(table, FreeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
}

} // namespace velqor
