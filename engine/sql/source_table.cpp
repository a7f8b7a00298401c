#include "engine/sql/source_table.h"

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/data_query.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

TSourceTable::TSourceTable(TDataQuery& Owner) : FDataQuery(Owner) {}

TSourceTable::~TSourceTable() {
    CloseTable();
}

void TSourceTable::CloseTable() noexcept {
    try {
        if (FDataCursor) FDataCursor->CloseCursor(true);
    } catch (...) {
        // The cursor is freed below all the same.
    }
    FDataCursor.reset();
    if (FDataDirectory != nullptr) {
        TDataDirectory* database = FDataDirectory;
        FDataDirectory = nullptr;
        try {
            database->DataSession().CloseDataDirectory(database, false);
        } catch (...) {
            // A database that fails to close goes with its session.
        }
    }
}

void TSourceTable::SetTableName(const std::string& Value) {
    if (FDataCursor != nullptr) return;
    const std::string name = SlashesToBackslashes(Value);
    if (name == FWrittenName) return;
    FWrittenName = name;
    TDataDirectory& database = FDataQuery.DataDirectory();
    const std::string& extension = database.DataEngine().DataExtension();
    // A server names its databases; a local session names folders.
    const bool server = database.DataSession().IsServer();
    if (IsQualifiedTableName(name)) {
        FTableName = TableNameFromFileName(name, extension);
        const size_t split = name.find_last_of("/\\:");
        const std::string path = name.substr(0, split + 1);
        if (server)
            FDirectoryName = StripBackslashes(path);
        else if (IsMemoryDatabase(path))
            FDirectoryName = "Memory";
        else
            FDirectoryName = RemoveTrailingBackslash(path);
    } else {
        FTableName = RemoveExtension(name, extension);
        if (server)
            FDirectoryName = database.Name();
        else if (database.InMemory())
            FDirectoryName = "Memory";
        else
            FDirectoryName = database.Directory();
    }
    if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const std::string& Value) {
    if (FDataCursor == nullptr) FAliasName = Value;
}

TDataDirectory* TSourceTable::OpenDatabase(TDatabaseRight Right) const {
    TDataSession& session = FDataQuery.DataSession();
    const bool keepOpen = FDataQuery.DataDirectory().KeepTablesOpen();
    if (session.IsServer()) {
        const std::string path = session.DoGetPath(FDirectoryName);
        TDataDirectory* database = session.OpenDataDirectory(FDirectoryName, path, keepOpen, false, true);
        try {
            database->SetServerRights(session.DoGetRights(database));
            session.DoCheckRights(database, Right);
        } catch (...) {
            session.CloseDataDirectory(database, false);
            throw;
        }
        return database;
    }
    if (IsMemoryDatabase(FDirectoryName))
        return session.OpenDataDirectory(FDirectoryName, session.DoGetPath(FDirectoryName), keepOpen, false,
                                         false);
    return session.OpenDataDirectory(std::string(), FDirectoryName, keepOpen, false, false);
}

void TSourceTable::Open(bool WantLive) {
    if (FDataCursor != nullptr) return;
    FDataDirectory = OpenDatabase(drRead);
    auto cursor = std::make_unique<TDataCursor>(*FDataDirectory);
    cursor->SetTableName(FTableName);
    cursor->SetReadOnly(!WantLive);
    cursor->SetExclusive(Exclusive());
    cursor->SetSourceTable(true);
    cursor->OpenCursor(false, false);
    FDataCursor = std::move(cursor);
    FCurRecordBuffer.clear();
}

uint16_t TSourceTable::FindField(const std::string& SourceFieldName) const {
    const TRecordLayout& layout = FDataCursor->Layout();
    for (uint16_t pos = 1; pos <= layout.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(pos);
        if (CompareTextCI(field.FieldName, SourceFieldName) == 0) return field.FieldNum;
    }
    return 0;
}

bool TSourceTable::FindFirstFieldName(uint16_t& FieldNumber, std::string& FieldName) const {
    const TRecordLayout& layout = FDataCursor->Layout();
    if (layout.PhysicalFieldCount() == 0) return false;
    const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(1);
    FieldNumber = field.FieldNum;
    FieldName = field.FieldName;
    return true;
}

void TSourceTable::InitializeCurRecordBuffer() {
    FCurRecordBuffer.assign(FDataCursor->RecordSize(), 0);
}

void TSourceTable::AddJoinScanTokens(TExpToken* NextJoinToken) {
    TExpToken* tree = FJoinScanTokens.release();
    AddAndCondition(tree, NextJoinToken);
    FJoinScanTokens.reset(tree);
}

bool TSourceTable::AcceptRecord() {
    if (FCurRecordBuffer[0] != 0) return false; // not a live record
    if (!FJoinScanTokens) return true;
    EvaluateExpression(FJoinScanTokens.get(), nullptr, &FDataQuery, &TDataQuery::EvaluateField,
                       FDataQuery.LocaleID());
    return !FJoinScanTokens->IsNull && FJoinScanTokens->Value()[0] != 0;
}

void TSourceTable::SkipToNextRecord() {
    SkipRecords(true);
}

void TSourceTable::SkipToPriorRecord() {
    SkipRecords(false);
}

void TSourceTable::SkipRecords(bool Forward) {
    (Forward ? FEndOfTable : FBeginOfTable) = false;
    const int32_t edge = Forward ? VELQOR_EOF : VELQOR_BOF;
    for (;;) {
        const int32_t code = Forward ? FDataCursor->GetNextRecord(FCurRecordBuffer.data())
                                     : FDataCursor->GetPriorRecord(FCurRecordBuffer.data());
        if (code == edge) {
            (Forward ? FEndOfTable : FBeginOfTable) = true;
            return;
        }
        if (AcceptRecord()) return;
    }
}

void TSourceTable::FirstRecord() {
    FDataCursor->SetToBegin();
    SkipToNextRecord();
}

void TSourceTable::LastRecord() {
    FDataCursor->SetToEnd();
    SkipToPriorRecord();
}

void TSourceTable::NextRecord() {
    SkipToNextRecord();
}

void TSourceTable::PriorRecord() {
    SkipToPriorRecord();
}

void TSourceTable::RefreshRecord() {
    SkipToNextRecord();
}

bool TSourceTable::FirstRecordRead() {
    FirstRecord();
    return !EndOfTable();
}

bool TSourceTable::LastRecordRead() {
    LastRecord();
    return !BeginOfTable();
}

bool TSourceTable::NextRecordRead() {
    NextRecord();
    return !EndOfTable();
}

bool TSourceTable::PriorRecordRead() {
    PriorRecord();
    return !BeginOfTable();
}

bool TSourceTable::RefreshRecordRead() {
    RefreshRecord();
    return !EndOfTable();
}

} // namespace velqor
