/*
 * Reads one table of a statement and, through its joins, steps the tree of tables below it from
 * one combination of rows to the next. Names are settled first, Open then attaches a cursor, and
 * InitializeCurRecordBuffer must size the record buffer before any read. A row comes from the
 * cursor or from a run of rows in memory, lands in FCurRecordBuffer, passes AcceptRecord and then
 * has to satisfy the joins. The edge readers find the first or last combination and StepRecordRead
 * moves on from there. One Forward flag serves both directions, each with its own edge flag.
 */
#include "engine/sql/source_table.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/data_query.h"
#include "engine/sql/kept_join_rows.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

TSourceTable::TSourceTable(TDataQuery& Owner) : FDataQuery(Owner) {}

TSourceTable::~TSourceTable() {
    CloseTable();
}

// The cursor works on the database, so it goes first. Both members are empty afterwards, which
// makes a second call, such as the destructor's, do nothing.
void TSourceTable::CloseTable() noexcept {
    try {
        if (FDataCursor) FDataCursor->CloseCursor(true);
    } catch (...) {
        // The cursor is freed below all the same.
    }
    FDataCursor.reset();
    if (FDataDirectory != nullptr) {
        TDataDirectory* database = FDataDirectory;
        // The member is cleared before the close, so a close that throws leaves no pointer behind
        // to be closed again.
        FDataDirectory = nullptr;
        try {
            database->DataSession().CloseDataDirectory(database, false);
        } catch (...) {
            // A database that fails to close goes with its session.
        }
    }
}

// Splits the name into table and database. It has no effect once the table is open, and repeating
// the same name leaves everything as it was.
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
        // The separator stays with the path: sales\orders splits at 5 and gives "sales\". Had the
        // name no separator, npos + 1 would wrap to 0 and the path would be empty.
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
    // Only an empty alias is filled in, so an alias given earlier, or taken from an earlier table
    // name, survives a change of name.
    if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const std::string& Value) {
    if (FDataCursor == nullptr) FAliasName = Value;
}

// Yields the looked-up path, or the statement's own folder when the name matches its database, and
// otherwise raises VELQOR_REMOTENODB. A blank path passes only for a memory database.
std::string TSourceTable::ServerDatabasePath() const {
    const std::string path = FDataQuery.DataSession().DoGetPath(FDirectoryName);
    if (!TrimText(path).empty() || IsMemoryDatabase(FDirectoryName)) return path;
    // No folder for the name (a session without the server's look-up): an
    // empty path would open the process's working folder, where the server
    // keeps its configuration and log. The database the statement works in
    // is the one name such a session can give.
    const TDataDirectory& own = FDataQuery.DataDirectory();
    if (!own.InMemory() && CompareTextCI(TrimText(own.Name()), TrimText(FDirectoryName)) == 0)
        return own.Directory();
    TErrorContext context;
    context.DatabaseName = FDirectoryName;
    RaiseEngineError(VELQOR_REMOTENODB, context);
}

// The caller has to give the returned database back with CloseDataDirectory. Right is checked only
// in a server session.
TDataDirectory* TSourceTable::OpenDatabase(TDatabaseRight Right) const {
    TDataSession& session = FDataQuery.DataSession();
    const bool keepOpen = FDataQuery.DataDirectory().KeepTablesOpen();
    if (session.IsServer()) {
        const std::string path = ServerDatabasePath();
        TDataDirectory* database = session.OpenDataDirectory(FDirectoryName, path, keepOpen, false, true);
        try {
            database->SetServerRights(session.DoGetRights(database));
            session.DoCheckRights(database, Right);
        } catch (...) {
            // FDataDirectory is not set yet at this point, so CloseTable could not close a
            // database whose rights check failed.
            session.CloseDataDirectory(database, false);
            throw;
        }
        return database;
    }
    if (IsMemoryDatabase(FDirectoryName))
        return session.OpenDataDirectory(FDirectoryName, session.DoGetPath(FDirectoryName), keepOpen, false,
                                         false);
    // A local session has no database name to pass: the folder goes in as the path.
    return session.OpenDataDirectory(std::string(), FDirectoryName, keepOpen, false, false);
}

// Does nothing when already open. FDataCursor is set only after OpenCursor succeeds; if that
// throws, the local cursor is freed and FDataDirectory is left for CloseTable.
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
    // The buffer is left without a size here, and reads write through its pointer, so
    // InitializeCurRecordBuffer has to follow.
    FCurRecordBuffer.clear();
}

// Searches by physical position but returns the field's own number, which may differ from it; 0
// means that no name matched.
uint16_t TSourceTable::FindField(const std::string& SourceFieldName) const {
    const TRecordLayout& layout = FDataCursor->Layout();
    for (uint16_t pos = 1; pos <= layout.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(pos);
        if (CompareTextCI(field.FieldName, SourceFieldName) == 0) return field.FieldNum;
    }
    return 0;
}

// Without fields it returns false and leaves both outputs untouched.
bool TSourceTable::FindFirstFieldName(uint16_t& FieldNumber, std::string& FieldName) const {
    const TRecordLayout& layout = FDataCursor->Layout();
    if (layout.PhysicalFieldCount() == 0) return false;
    const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(1);
    FieldNumber = field.FieldNum;
    FieldName = field.FieldName;
    return true;
}

// Keeps the list sorted and free of repeats: noting 5, 2 and 5 again leaves {2, 5}.
void TSourceTable::NoteFieldRead(uint16_t FieldNum) {
    const auto at = std::lower_bound(FFieldsRead.begin(), FFieldsRead.end(), FieldNum);
    if (at == FFieldsRead.end() || *at != FieldNum) FFieldsRead.insert(at, FieldNum);
}

void TSourceTable::InitializeCurRecordBuffer() {
    FCurRecordBuffer.assign(FDataCursor->RecordSize(), 0);
}

void TSourceTable::AddJoinScanTokens(TExpToken* NextJoinToken) {
    // The old tree is released, not just borrowed, because it becomes part of the combined
    // condition; a reset while it was still owned would free it.
    TExpToken* tree = FJoinScanTokens.release();
    AddAndCondition(tree, NextJoinToken);
    FJoinScanTokens.reset(tree);
}

// Chooses where rows come from: a value switches to runs, null goes back to the cursor. The run
// stays empty until KeptRowsEdgeRecordRead sets its bounds, and the object must live as long as it
// is read.
void TSourceTable::SetKeptRows(const TKeptJoinRows* Value) {
    FKeptRows = Value;
    FRunOn = Value != nullptr;
    FRunRows = nullptr;
    FRunSlots = nullptr;
    FRunFirst = FRunLast = FRunPos = 0;
}

// FRunPos counts from 1 while FRunFirst counts from 0, so valid positions are FRunFirst + 1 to
// FRunLast. With bounds 0 and 3 the rows are 1 to 3; 0 and 4 lie outside and give slot 0, as does
// a run without slots.
int32_t TSourceTable::CurrentSlot() const {
    if (!FRunOn) return FDataCursor->PhysicalRecordNumber();
    return FRunSlots != nullptr && FRunPos > FRunFirst && FRunPos <= FRunLast ? FRunSlots[FRunPos - 1] : 0;
}

// A record must be live, be marked in FPassingRecords if that is set, and satisfy the scan
// condition if there is one. The condition reads the record from the buffer, so the buffer must be
// filled first.
bool TSourceTable::AcceptRecord() {
    if (FCurRecordBuffer[0] != 0) return false; // not a live record
    // Kept rows hold only records that passed already.
    if (FPassingRecords != nullptr && !(FRunOn && FRunSlots == nullptr) &&
        !FPassingRecords->BitSet(CurrentSlot()))
        return false;
    if (!FJoinScanTokens) return true;
    EvaluateExpression(FJoinScanTokens.get(), nullptr, &FDataQuery, &TDataQuery::EvaluateField,
                       FDataQuery.LocaleID(), FDataQuery.ExpressionEngine());
    // The evaluator leaves its result in the root token. A NULL condition rejects the record just
    // as false does.
    return !FJoinScanTokens->IsNull && FJoinScanTokens->Value()[0] != 0;
}

void TSourceTable::SkipToNextRecord() {
    SkipRecords(true);
}

void TSourceTable::SkipToPriorRecord() {
    SkipRecords(false);
}

// Reads on in one direction until a record is accepted or the edge is met. Only that direction's
// edge flag is touched.
void TSourceTable::SkipRecords(bool Forward) {
    if (FRunOn) return SkipRunRows(Forward);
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

void TSourceTable::SkipRunRows(bool Forward) {
    (Forward ? FEndOfTable : FBeginOfTable) = false;
    for (;;) {
        // For bounds 2 and 5 the rows are 3, 4 and 5. Forward from 5 parks at 6 and backward from
        // 3 parks at 2, one step outside, so turning round meets the edge row again. An empty run,
        // with equal bounds, hits the edge at once.
        if (Forward ? FRunPos >= FRunLast : FRunPos <= FRunFirst + 1) {
            FRunPos = Forward ? FRunLast + 1 : FRunFirst;
            (Forward ? FEndOfTable : FBeginOfTable) = true;
            return;
        }
        FRunPos = Forward ? FRunPos + 1 : FRunPos - 1;
        // Rows lie end to end, each as long as the record buffer, so position 3 starts at twice
        // that length.
        std::memcpy(FCurRecordBuffer.data(), FRunRows + (FRunPos - 1) * FCurRecordBuffer.size(),
                    FCurRecordBuffer.size());
        if (AcceptRecord()) return;
    }
}

// Stands before the first row and then skips, so the first row is filtered like the others;
// LastRecord does the same from behind the last.
void TSourceTable::FirstRecord() {
    if (FRunOn)
        FRunPos = FRunFirst;
    else
        FDataCursor->SetToBegin();
    SkipToNextRecord();
}

void TSourceTable::LastRecord() {
    if (FRunOn)
        FRunPos = FRunLast + 1;
    else
        FDataCursor->SetToEnd();
    SkipToPriorRecord();
}

void TSourceTable::NextRecord() {
    SkipToNextRecord();
}

void TSourceTable::PriorRecord() {
    SkipToPriorRecord();
}

// Nothing is repositioned: this reads on from where the cursor or run stands, exactly as
// NextRecord does.
void TSourceTable::RefreshRecord() {
    SkipToNextRecord();
}

// The readers over the join tree, written once for both directions: the
// backward ones mirror the forward ones with the last rows and BeginOfTable.

bool TSourceTable::FirstRecordRead(TJoinType /*JoinType*/) {
    return EdgeRecordRead(true);
}

bool TSourceTable::LastRecordRead(TJoinType /*JoinType*/) {
    return EdgeRecordRead(false);
}

bool TSourceTable::NextRecordRead() {
    return StepRecordRead(true);
}

bool TSourceTable::PriorRecordRead() {
    return StepRecordRead(false);
}

bool TSourceTable::PriorJoinReadNext(int JoinPos) {
    return PriorJoinRead(JoinPos, true);
}

bool TSourceTable::PriorJoinReadPrior(int JoinPos) {
    return PriorJoinRead(JoinPos, false);
}

bool TSourceTable::RefreshRecordRead() {
    RefreshRecord();
    for (;;) {
        if (EndOfTable()) {
            ClearJoinRows();
            return false;
        }
        if (InitializeJoins(true, true)) return true;
        NextRecord();
    }
}

bool TSourceTable::EdgeRecordRead(bool Forward) {
    if (Forward)
        FirstRecord();
    else
        LastRecord();
    return JoinsFromEdgeRecord(Forward);
}

// Takes the edge record of a key range straight from the cursor, and skips on from there if
// AcceptRecord turns it down.
bool TSourceTable::KeyRangeEdgeRecordRead(bool Forward, const uint8_t* KeyRecord, int32_t FieldCount) {
    // While a run is on, SkipRecords would take rows from memory, so it has to be off before the
    // cursor is used.
    FRunOn = false;
    bool& atEdge = Forward ? FEndOfTable : FBeginOfTable;
    atEdge = FDataCursor->ReadKeyRangeEdge(KeyRecord, FieldCount, Forward, FCurRecordBuffer.data()) !=
             TDataCursor::NavOk;
    if (!atEdge && !AcceptRecord()) SkipRecords(Forward);
    return JoinsFromEdgeRecord(Forward);
}

// First and Last are a half-open range counted from 0: 2 and 5 mean the third to fifth kept rows.
// SetKeptRows must have been given a value before.
bool TSourceTable::KeptRowsEdgeRecordRead(bool Forward, size_t First, size_t Last) {
    FRunOn = true;
    FRunRows = FKeptRows->Rows();
    FRunSlots = nullptr;
    FRunFirst = First;
    FRunLast = Last;
    return EdgeRecordRead(Forward);
}

// Only the pointers are kept, so the caller's rows and slots must stay in place while the run is
// stepped through. Slots runs parallel to Rows and gives the record number that AcceptRecord looks
// up.
bool TSourceTable::ReadRowsEdgeRecordRead(bool Forward, const uint8_t* Rows, const int32_t* Slots,
                                          size_t Count) {
    FRunOn = true;
    FRunRows = Rows;
    FRunSlots = Slots;
    FRunFirst = 0;
    FRunLast = Count;
    return EdgeRecordRead(Forward);
}

bool TSourceTable::NoRecordRead() {
    // With both flags set, a later step in either direction ends at once.
    FEndOfTable = FBeginOfTable = true;
    ClearJoinRows();
    return false;
}

bool TSourceTable::JoinsFromEdgeRecord(bool Forward) {
    for (;;) {
        if (AtEdge(Forward)) {
            // Whatever was read last must not show through a LEFT OUTER
            // join that finds no row here.
            ClearJoinRows();
            return false;
        }
        // On the way from an edge every join gets its filter built once, even behind a join that
        // failed; StepRecordRead passes false and stops at the first failure.
        if (InitializeJoins(Forward, true)) return true;
        if (Forward)
            NextRecord();
        else
            PriorRecord();
    }
}

bool TSourceTable::StepRecordRead(bool Forward) {
    // A table past its edge (a LEFT OUTER target without a match) has no
    // combination left: its joins still stand where an earlier row put them.
    if (AtEdge(Forward)) return false;
    // The last join turns fastest, like the last digit of a counter. With two joins of two rows
    // each the order is 1-1, 1-2, 2-1, 2-2, and only then does this table move to its next record.
    if (!FJoins.empty() && PriorJoinRead(static_cast<int>(FJoins.size()) - 1, Forward)) return true;
    for (;;) {
        if (Forward)
            NextRecord();
        else
            PriorRecord();
        if (AtEdge(Forward)) {
            ClearJoinRows();
            return false;
        }
        if (InitializeJoins(Forward, false)) return true;
    }
}

// Moves the join at JoinPos to its next row, or else advances the joins before it and restarts
// this one. False means that all combinations for the current record are used up.
bool TSourceTable::PriorJoinRead(int JoinPos, bool Forward) {
    if (JoinPos < 0) return false;
    TJoin& join = *FJoins[static_cast<size_t>(JoinPos)];
    TSourceTable& target = *join.TargetTable();
    if (Forward ? target.NextRecordRead() : target.PriorRecordRead()) return true;
    // The joins before this one move on; this one starts over with the
    // same filter, since it depends only on rows that did not move.
    while (PriorJoinRead(JoinPos - 1, Forward)) {
        const bool read = join.RestartTarget(Forward);
        // A left outer join counts even without a matching row, its target having been blanked by
        // the failed read. Otherwise the loop tries the next combination of the earlier joins.
        if (read || join.JoinType() == jtLeftOuter) return true;
    }
    return false;
}

// Starts the joins in list order, since a later filter may depend on rows that earlier targets
// have just read. False tells the caller to drop this table's record.
bool TSourceTable::InitializeJoins(bool Forward, bool All) {
    bool succeeded = true;
    for (const auto& join : FJoins) {
        // After a failed join the row is dropped: the joins after it are
        // initialized only until each has built its filter once.
        if (!succeeded && (!All || join->Initialized())) continue;
        if (!join->InitializeJoin(Forward)) succeeded = false;
    }
    return succeeded;
}

// Blanks this table and all tables joined below it. The checks let it pass over a table that is
// not open or has no sized buffer.
void TSourceTable::ClearJoinRows() {
    if (FDataCursor != nullptr && !FCurRecordBuffer.empty())
        FDataCursor->Layout().ClearRecord(FCurRecordBuffer.data());
    for (const auto& join : FJoins)
        join->TargetTable()->ClearJoinRows();
}

// A second condition on the same target joins the existing one if the types agree or that join is
// still jtNone. Otherwise a further join is appended, even to the same target.
void TSourceTable::AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken, TSourceTable* NewTargetTable) {
    for (const auto& join : FJoins)
        if (join->TargetTable() == NewTargetTable &&
            (join->JoinType() == NewJoinType || join->JoinType() == jtNone)) {
            join->AddJoinTokens(NewJoinType, NextJoinToken);
            return;
        }
    FJoins.push_back(std::make_unique<TJoin>(*this, NewJoinType, NextJoinToken, NewTargetTable));
}

bool TSourceTable::IsJoinedTo(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const {
    return GetJoin(NewJoinType, NewTargetTable) != nullptr;
}

// The type must match exactly; unlike in AddJoin, a jtNone join does not stand in for another
// type.
TJoin* TSourceTable::GetJoin(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const {
    for (const auto& join : FJoins)
        if (join->JoinType() == NewJoinType && join->TargetTable() == NewTargetTable) return join.get();
    return nullptr;
}

// Gives each target an order one above its source, all the way down: a at 0 joined to b and b to c
// yields 1 and 2. Joins of type jtNone are passed over. The recursion ends only because tables
// without further joins are reached, so the joins must not form a circle.
void TSourceTable::BumpJoinOrders() {
    for (const auto& join : FJoins) {
        if (join->JoinType() == jtNone) continue;
        join->TargetTable()->SetJoinOrder(static_cast<uint16_t>(JoinOrder() + 1));
        join->TargetTable()->BumpJoinOrders();
    }
}

// Joins without a condition have nothing to reduce and are passed over, as in VerifyJoins.
void TSourceTable::ReduceJoins() {
    for (const auto& join : FJoins)
        if (join->JoinTokens() != nullptr) join->ReduceJoinExpression();
}

void TSourceTable::VerifyJoins(bool AllowUnknownTypes) {
    for (const auto& join : FJoins)
        if (join->JoinTokens() != nullptr)
            FDataQuery.VerifyJoinCondition(join->JoinTokens(), AllowUnknownTypes);
}

// Returns the place just behind the last join whose target ExistingJoin needs, or 0 if it needs
// none. With targets b, c, d and a need for b and c the answer is 2, before d. The loop runs to
// the end because a later dependency overrides an earlier one.
size_t TSourceTable::GetJoinPosition(const TJoin& ExistingJoin) const {
    size_t position = 0;
    for (size_t i = 0; i < FJoins.size(); ++i)
        if (ExistingJoin.DependsUpon(*FJoins[i]->TargetTable())) position = i + 1;
    return position;
}

} // namespace velqor
