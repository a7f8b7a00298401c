// The text index given new fields or new parameters and built afresh over
// every record. The words go into a copy of the index file, together with
// the parameter pages, that replaces the file only when the build is
// complete: a failure or a crash leaves the old index and parameters.

#include <optional>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_bulk_load.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/text_index_params.h"
#include "engine/cursor/text_index_selection.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_table.h"
#include "engine/storage/table_rebuild.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Records read ahead while the build walks the slots in order.
constexpr int32_t BuildReadAheadRecords = 64;

} // namespace

void TDataCursor::AlterTextIndex(TIndexDefinition& NewDefinition, const TLocaleStringList* NewStopWords,
                                 const TCharSet& NewSpaceChars, const TCharSet& NewIncludeChars) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    TDefinitionChecks(FContext).CompleteTextIndex(Table().FieldDefinitions(), NewDefinition);
    TTextIndexParams::GetTextIndexParams(*this);
    // The stored parameters first, so that the copy starts from them.
    TTextIndexParams::WriteTextIndexParams(*this);

    TLocaleStringList stopWords;
    stopWords.SetLocaleID(FContext.LocaleID);
    const TLocaleStringList& givenStopWords =
        NewStopWords != nullptr ? *NewStopWords : FParts->TextParams.StopWords();
    for (int i = 0; i < givenStopWords.Count(); ++i)
        stopWords.Add(givenStopWords.Strings(i));
    const TCharSet spaceChars = NewSpaceChars == TCharSet{} ? FParts->TextParams.SpaceChars() : NewSpaceChars;
    const TCharSet includeChars =
        NewIncludeChars == TCharSet{} ? FParts->TextParams.IncludeChars() : NewIncludeChars;
    if (NewDefinition.KeyFields == TTextIndexWords::TextIndexDefinition(*this).KeyFields &&
        SameLocaleStringLists(stopWords, FParts->TextParams.StopWords()) &&
        spaceChars == FParts->TextParams.SpaceChars() && includeChars == FParts->TextParams.IncludeChars())
        return;

    TLocaleStringList oldStopWords;
    oldStopWords.SetLocaleID(FParts->TextParams.StopWords().LocaleID());
    for (int i = 0; i < FParts->TextParams.StopWords().Count(); ++i)
        oldStopWords.Add(FParts->TextParams.StopWords().Strings(i));
    const TCharSet oldSpaceChars = FParts->TextParams.SpaceChars();
    const TCharSet oldIncludeChars = FParts->TextParams.IncludeChars();
    const uint8_t remembered = FIndexPos;
    const int32_t readAhead = FReadAheadRecords;
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        FIndexPos = NoIndexPos;
        SelectIndex(TextIndexPos);
        if (TIndexPageAccess::RootPageNumber(*this) > 0)
            TIndexManagement::FreeIndexPages(*this, TIndexPageAccess::RootPageNumber(*this));
        TTableDefinitions::SetIndexDefinition(*this, TextIndexPos, NewDefinition);
        TTextIndexParams::SetTextIndexParams(*this, &stopWords, spaceChars, includeChars);
        TTextIndexParams::WriteTextIndexParams(*this);
        FReadAheadRecords = BuildReadAheadRecords;
        TTextIndexWords::BuildTextIndexOverSlots(*this);
        rebuild.Commit();
    } catch (...) {
        // The old parameters stay the cursor's: they are the stored ones.
        TTextIndexParams::SetTextIndexParams(*this, &oldStopWords, oldSpaceChars, oldIncludeChars);
        FParts->TextParams.MarkWritten();
        FReadAheadRecords = readAhead;
        TIndexManagement::SettleAfterIndexChange(*this, remembered);
        throw;
    }
    FReadAheadRecords = readAhead;
    TIndexManagement::SettleAfterIndexChange(*this, remembered);
}

void TTextIndexWords::BuildTextIndexOverSlots(TDataCursor& Cursor) {
    std::vector<uint8_t> record;
    const int32_t used = Cursor.PhysicalRecordsUsed();
    // The words' keys are gathered and go into the tree in key order.
    TKeyRuns runs(Cursor);
    Cursor.FParts->WordKeyRuns = &runs;
    try {
        for (int32_t slot = 1; slot <= used; ++slot)
            if (TIndexBuild::ReadLiveRecord(Cursor, slot, record))
                BuildTextIndexWords(Cursor, record.data(), slot);
        Cursor.FParts->WordKeyRuns = nullptr;
        InsertWordKeys(Cursor, runs);
    } catch (...) {
        Cursor.FParts->WordKeyRuns = nullptr;
        throw;
    }
}

void TTextIndexWords::InsertWordKeys(TDataCursor& Cursor, TKeyRuns& Runs) {
    const TTextIndexSelection selection(Cursor);
    // Words cut short may give equal keys.
    InsertRunKeys(Cursor, Runs, true);
}

void TTextIndexWords::InsertRunKeys(TDataCursor& Cursor, TKeyRuns& Runs, bool EqualKeys) {
    // An empty tree is loaded bottom-up; one that holds keys takes them one
    // at a time.
    std::optional<TIndexBulkLoad> bulk;
    if (TIndexPageAccess::RootPageNumber(Cursor) == 0) bulk.emplace(Cursor.FTree, EqualKeys);
    Runs.Drain([&](const uint8_t* Key, int32_t RecordNumber) {
        Cursor.ChangeStepReached(TDataCursor::csIndexKey);
        if (bulk)
            bulk->Add(Key, RecordNumber);
        else
            Cursor.FTree.InsertIndexKey(Key, RecordNumber);
        return true;
    });
    if (bulk) bulk->Finish();
}

} // namespace velqor
