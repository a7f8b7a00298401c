// A remote cursor's table maintenance, copies, delimited text and index
// changes (remote_branch.h).

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/support/char_set.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// The answers a remote index build gets while the server asks: the
// cursor's own hook, or "drop and do not ask again" for a suppressed
// build. A "no" cancels the build on the server, which then leaves the
// table as it was and says nothing more.
struct TBuildAnswers {
    void* Data = nullptr;
    TDataCursor::TDataLostCallback Hook = nullptr;
    bool Suppress = false;
    bool Cancelled = false;
    static bool Answer(void* Self, uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                       bool& StopAsking) {
        auto& answers = *static_cast<TBuildAnswers*>(Self);
        if (answers.Suppress) {
            Continue = true;
            StopAsking = true;
            return true;
        }
        const bool answered =
            answers.Hook != nullptr && answers.Hook(answers.Data, Cause, ContextInfo, Continue, StopAsking);
        if (!Continue) answers.Cancelled = true;
        return answered;
    }
};

// Lets Answers answer the server's questions for one request and puts the
// cursor's own hook back however the request ends.
class TBuildAnswersScope {
  public:
    TBuildAnswersScope(TDataCursor& Cursor, TBuildAnswers& Answers) : FCursor(Cursor), FAnswers(Answers) {
        FCursor.SetDataLostCallback(&Answers, &TBuildAnswers::Answer);
    }
    ~TBuildAnswersScope() { FCursor.SetDataLostCallback(FAnswers.Data, FAnswers.Hook); }
    TBuildAnswersScope(const TBuildAnswersScope&) = delete;
    TBuildAnswersScope& operator=(const TBuildAnswersScope&) = delete;

  private:
    TDataCursor& FCursor;
    const TBuildAnswers& FAnswers;
};

} // namespace

void TRemoteBranch::AlterTable(TDataCursor& Cursor, const TAlterTableParams& Params) {
    TAlterTableRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.TableName = Cursor.TableName();
    q.Table = Params.Table.Table;
    q.Table.IndexDefinitions.resize(IndexSlotCount);
    const TCursorCreateParams& text = Params.Table;
    q.TextIndex.UseDefaultStopWords = !text.TextIndexStopWords.has_value();
    if (text.TextIndexStopWords) q.TextIndex.StopWords = *text.TextIndexStopWords;
    // An empty set keeps the table's, on the server as here.
    q.TextIndex.SpaceChars = CharSetToText(text.TextIndexSpaceChars);
    q.TextIndex.IncludeChars = CharSetToText(text.TextIndexIncludeChars);
    q.SuppressBackups = Params.SuppressBackups;
    q.SendProgress = Params.SendProgress;
    q.SendDataLost = Params.SendDataLost;
    Cursor.Remote().AlterTable(q);
}

bool TRemoteBranch::RepairTable(TDataCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures,
                                bool SendProgress, bool SendLog, bool ForceIndexRebuild) {
    return Cursor.Remote().RepairTable({Cursor.FRemoteID, Cursor.TableName(), VerifyOnly, FixBlobSignatures,
                                        SendProgress, SendLog, ForceIndexRebuild});
}

void TRemoteBranch::UpgradeTable(TDataCursor& Cursor, bool SendProgress, bool SendLog) {
    Cursor.Remote().UpgradeTable({Cursor.FRemoteID, Cursor.TableName(), SendProgress, SendLog});
}

void TRemoteBranch::OptimizeTable(TDataCursor& Cursor, const std::string& IndexName, bool SuppressBackups,
                                  bool SendProgress) {
    Cursor.Remote().OptimizeTable(
        {Cursor.FRemoteID, Cursor.TableName(), IndexName, SuppressBackups, SendProgress});
}

void TRemoteBranch::CopyTable(TDataCursor& Cursor, const std::string& DatabaseName,
                              const std::string& TableName, bool CopyIndexes, bool SendProgress,
                              bool CopyData) {
    TakeState(Cursor, Cursor.Remote().CopyTable(
                          {Cursor.FRemoteID, DatabaseName, TableName, CopyIndexes, SendProgress, CopyData},
                          Cursor.BookmarkSize()));
}

void TRemoteBranch::TransferText(TDataCursor& Cursor, bool Import, const std::string& FileName,
                                 char Delimiter, uint16_t NumberOfFields,
                                 std::span<const TFieldDefinition* const> Fields,
                                 const std::string& DateFormat, const std::string& TimeFormat,
                                 char DecSeparator, bool Headers, bool SendProgress) {
    TTextTableRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.FileName = FileName;
    q.Delimiter = Delimiter;
    // The columns as the server's cursor names them; an empty entry is a
    // column the import reads and ignores, which an unnamed field says.
    const size_t columns = std::min<size_t>(NumberOfFields, Fields.size());
    for (size_t i = 0; i < columns; ++i)
        q.Fields.push_back(Fields[i] != nullptr ? *Fields[i] : TFieldDefinition{});
    q.DateFormat = DateFormat;
    q.TimeFormat = TimeFormat;
    q.DecSeparator = DecSeparator;
    q.Headers = Headers;
    q.SendProgress = SendProgress;
    TakeState(Cursor, Cursor.Remote().TransferText(Import ? REQUEST_IMPORTTABLE : REQUEST_EXPORTTABLE, q,
                                                   Cursor.BookmarkSize()));
}

namespace {

// The table object's index definitions as the server left them: the change
// is the server's, nothing of it is the client's to write.
void SettleRemoteDefinitions(TIndexFile& File) {
    std::vector<TIndexDefinition> definitions;
    for (int32_t pos = 0; pos <= File.GetHeader().IndexCount && pos < TextIndexPos; ++pos)
        definitions.push_back(File.GetIndexDefinition(static_cast<uint8_t>(pos)));
    const TIndexDefinition text = File.GetIndexDefinition(TextIndexPos);
    File.AssignRemoteHeader(File.GetHeader(), definitions, text);
}

} // namespace

void TRemoteBranch::AddIndex(TDataCursor& Cursor, const TIndexDefinition& Definition, bool Primary,
                             bool SuppressKeyViolation) {
    const TCallbacks& hooks = Cursor.FParts->Callbacks;
    TAddIndexRequest q;
    q.Cursor = Cursor.FRemoteID;
    q.Position = Position(Cursor);
    q.Definition = Definition;
    q.SendProgress = hooks.Progress != nullptr;
    // Without a question the server fails the build on the first
    // violation: nothing goes that nobody agreed to drop.
    q.SendDataLost = SuppressKeyViolation || hooks.DataLost != nullptr;
    const uint8_t remembered = Cursor.FIndexPos;
    TBuildAnswers answers{hooks.DataLostData, hooks.DataLost, SuppressKeyViolation, false};
    TCursorStateBlock state;
    {
        TBuildAnswersScope scope(Cursor, answers);
        state = Cursor.Remote().AddIndex(Primary, q);
    }
    if (answers.Cancelled) return TakeState(Cursor, state);
    TIndexFile& file = Cursor.Table().IndexFile();
    if (Primary)
        file.AddPrimaryIndex(Definition);
    else
        file.AddSecondaryIndex(Definition);
    SettleRemoteDefinitions(file);
    TIndexNavigation::ClearRange(Cursor);
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(remembered);
    Cursor.FFilters.UpdateFiltersInEffect();
    TakeState(Cursor, state);
}

namespace {

// The slot 0 .. IndexCount whose name, trimmed, is Name without case.
int32_t IndexSlotNamed(TDataCursor& Cursor, const std::string& Name) {
    const std::string wanted = TrimText(Name);
    for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos)
        if (CompareTextCI(TrimText(Cursor.GetIndexDefinition(pos).IndexName), wanted) == 0) return pos;
    return -1;
}

} // namespace

void TRemoteBranch::DeleteIndex(TDataCursor& Cursor, const std::string& IndexName) {
    const TCursorStateBlock state =
        Cursor.Remote().DeleteIndex({Cursor.FRemoteID, Position(Cursor), IndexName});
    const int32_t slot = IndexSlotNamed(Cursor, IndexName);
    if (slot >= 0) TIndexManagement::DeleteIndexByPos(Cursor, static_cast<uint8_t>(slot), true, true);
    SettleRemoteDefinitions(Cursor.Table().IndexFile());
    TIndexNavigation::ClearRange(Cursor);
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(0);
    Cursor.FFilters.UpdateFiltersInEffect();
    TakeState(Cursor, state);
}

void TRemoteBranch::DeleteAllIndexes(TDataCursor& Cursor) {
    const TCursorStateBlock state = Cursor.Remote().DeleteAllIndexes({Cursor.FRemoteID, Position(Cursor)});
    for (int32_t pos = Cursor.IndexCount(); pos >= 0; --pos)
        TIndexManagement::DeleteIndexByPos(Cursor, static_cast<uint8_t>(pos), true, true);
    SettleRemoteDefinitions(Cursor.Table().IndexFile());
    TIndexNavigation::ClearRange(Cursor);
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(0);
    Cursor.FFilters.UpdateFiltersInEffect();
    TakeState(Cursor, state);
}

} // namespace velqor
