/*
 * Gives a query its links to the owning statement and the upkeep of what it owns. Directory,
 * session, parser and verifier are all reached through the statement reference, so a whole tree of
 * queries shares them and the statement must outlive each query, its destructor included.
 * Sub-queries, merge queries and extra tables are moved into lists that own them. The statement
 * type decides which database right the session is asked for, and aliases are looked up in the
 * source table list. Closing the result releases the cursor first, then the database.
 */
#include "engine/sql/data_query.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/deferred_keys.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/extra_source_table.h"
#include "engine/sql/merge_row_set.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/os_locale.h"

namespace velqor {

TDataQuery::TDataQuery(TQueryStatement& Owner) : FQueryStatement(Owner) {}

// An exception leaving a destructor would end the program, so a failed close stops here and the
// members are still freed afterwards.
TDataQuery::~TDataQuery() {
    try {
        CloseResultTable();
    } catch (...) {
        // A result database that fails to close is freed with its session.
    }
}

TDataDirectory& TDataQuery::DataDirectory() const {
    return FQueryStatement.DataDirectory();
}

TDataSession& TDataQuery::DataSession() const {
    return FQueryStatement.DataSession();
}

IExpressionEngine* TDataQuery::ExpressionEngine() const {
    return &DataDirectory().DataEngine();
}

// The pointer is dereferenced unchecked: the statement must hold a parser whenever this is called.
TExpressionParser& TDataQuery::Parser() const {
    return *FQueryStatement.ExpressionParser();
}

TExpressionVerifier& TDataQuery::Verifier() const {
    return *FQueryStatement.ExpressionVerifier();
}

IExpressionObject* TDataQuery::AddExtraSourceTable(const std::string& TableName) {
    auto table = std::make_unique<TExtraSourceTable>(*this);
    table->SetTableName(TableName);
    FExtraTables.push_back(std::move(table));
    // The list stores pointers, so the returned address stays valid when later additions make the
    // vector grow.
    return FExtraTables.back().get();
}

void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery) {
    FSubQueries.push_back(std::move(NewSubQuery));
}

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery) {
    FMergeQueries.push_back(std::move(NewMergeQuery));
}

void TDataQuery::ExecuteError(const std::string& ErrorMessage) const {
    FQueryStatement.ExecuteError(ErrorMessage);
}

void TDataQuery::CheckRights(TDataDirectory& Database) const {
    TDatabaseRight right;
    if (NeededRight(right)) DataSession().DoCheckRights(&Database, right);
}

// Right is written only when the result is true; on false it keeps whatever the caller had in it,
// which CheckRights leaves uninitialised.
bool TDataQuery::NeededRight(TDatabaseRight& Right) const {
    switch (FQueryType) {
    case estSelect:
    case estExportTable:
        Right = drRead;
        break;
    case estInsert:
    case estImportTable:
        Right = drInsert;
        break;
    case estUpdate:
        Right = drUpdate;
        break;
    case estDelete:
    // Emptying a table counts as deleting rows, so it needs drDelete and not drDrop.
    case estEmptyTable:
        Right = drDelete;
        break;
    case estCreateTable:
    case estCreateIndex:
        Right = drCreate;
        break;
    case estAlterTable:
        Right = drAlter;
        break;
    case estDropTable:
    case estDropIndex:
        Right = drDrop;
        break;
    case estRenameTable:
        Right = drRename;
        break;
    case estOptimizeTable:
    case estVerifyTable:
    case estRepairTable:
    case estUpgradeTable:
        Right = drMaintain;
        break;
    default: // transactions need no right
        return false;
    }
    return true;
}

void TDataQuery::CheckDuplicateAlias(const TSourceTable& Table) const {
    // Tables are told apart by address, so Table may already be in the list without clashing with
    // itself. Case is ignored: aliases "Ord" and "ORD" collide.
    for (const auto& other : FSourceTables)
        if (other.get() != &Table && CompareTextCI(other->AliasName(), Table.AliasName()) == 0)
            Verifier().GeneralError(other->Line(), other->Column(),
                                    "Duplicate table or table correlation name " + Table.AliasName());
}

TSourceTable* TDataQuery::FindSourceTableByAlias(const std::string& Alias) const {
    if (Alias.empty()) return MasterSourceTable();
    for (const auto& table : FSourceTables)
        if (CompareTextCI(table->AliasName(), Alias) == 0) return table.get();
    return nullptr;
}

void TDataQuery::CloseResultTable() {
    // Preparation makes the result cursor and hands it back here before
    // the query goes; until then there is none to close.
    FResultTable = nullptr;
    if (FCannedResultCursor) {
        // A temporary result table goes with its cursor.
        std::unique_ptr<TDataCursor> cursor = std::move(FCannedResultCursor);
        // The member is already empty here, so if closing throws, the local still frees the cursor
        // and a later call won't close it twice.
        cursor->CloseCursor(true);
    }
    if (FResultDataDirectory != nullptr) {
        TDataDirectory* database = FResultDataDirectory;
        // Cleared before the close for the same reason: a repeated call finds nothing left to do.
        FResultDataDirectory = nullptr;
        DataSession().CloseDataDirectory(database, false);
    }
}

void TDataQuery::ClearIndexDefinitions() {
    // Slots are emptied in place because an index's position is its number; the array keeps its 32
    // entries.
    for (auto& definition : FIndexDefinitions)
        definition.reset();
}

} // namespace velqor
