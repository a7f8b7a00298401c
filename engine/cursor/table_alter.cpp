// Alter table: the cheapest of three roads. When the stored data changes,
// every record is copied into a new table (converted field by field) that
// takes the table's place only once it is whole; when only indexes or the
// text index change, those are rebuilt in a copy of the index file (and,
// for records dropped for key violations, of the data files) that replaces
// it only when the pass has succeeded; otherwise only the definitions and
// the header are written. A failure or a stop through the data-lost
// callback leaves the table as it was.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/cursor/alter_steps.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/made_table.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/placed_records.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/temp_database.h"
#include "engine/cursor/text_index_params.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/table_rebuild.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// The data-lost callback's answers, kept over the whole alter.
struct TLossAnswers {
    // The callback is asked while StopAsking is false; after that the last Continue stands for
    // later losses too, in the copy, the index builds and the key checks alike.
    bool Continue = true;
    bool StopAsking = false;
};

// The causes the alter reports beyond those of index builds.
constexpr uint8_t DataLostValidityCheckFail = 2;
// Told while a record is copied, for a field whose number no requested field carries.
constexpr uint8_t DataLostFieldDeletion = 3;
// Told when ConvertFieldValue refuses a value, and for a BLOB going to another type, except a memo
// going to a string.
constexpr uint8_t DataLostFieldConversion = 4;

// A value buffer large enough for any stored value in either form.
constexpr size_t ConversionBufferSize = 1024;

// Gives the next multiple of 8: 4090 becomes 4096, and 4096 stays. The sum is made in 64 bits so
// that a value near INT32_MAX cannot overflow; a result past it is cut to INT32_MAX.
int32_t RoundSizeUpTo8(int32_t Value) {
    return static_cast<int32_t>(std::min<int64_t>((int64_t(Value) + 7) / 8 * 8, INT32_MAX));
}

} // namespace

// What one alter carries from step to step. The stop words and character sets are the settled
// ones, the request's or else the table's, so the steps compare and store these and not the ones
// in Params. RestructureTable also hands the run's address to the callback of the index builds, so
// it must outlive them.
struct TDataCursorParts::TAlterRun {
    TDataCursor& Source;
    TAlterTableParams& Params;
    TLocaleStringList StopWords;
    TCharSet SpaceChars;
    TCharSet IncludeChars;
    TLossAnswers Answers;
    // A field's value while it is converted, reused for every field.
    std::vector<uint8_t> Conversion;
};

// Checks and rounds the request, then, for a local table, opens the cursor, settles what the
// request left unset and picks the road: RestructureTable alone, or RebuildAlteredIndexes where
// needed, followed by WriteAlteredDefinitions. Params is changed on the way: the two sizes, the
// number of index slots and a LastAutoIncID of -1.
void TDataCursor::AlterTable(TAlterTableParams& Params) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckNotOpen(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    TCreateTableParams& made = Params.Table.Table;
    // Rounded before RestructureNeeded compares the sizes, so a request of 4090 for a table with
    // pages of 4096 does not cause a copy.
    made.IndexPageSize = RoundSizeUpTo8(made.IndexPageSize);
    made.BlobBlockSize = RoundSizeUpTo8(made.BlobBlockSize);
    // The steps read the slots up to NumberOfIndexes and the text index's slot without a range
    // check, so a shorter list is filled up with default definitions.
    made.IndexDefinitions.resize(IndexSlotCount);
    TTableDefinitions::CheckTableDefinition(
        *this, {made.LocaleID, made.Encrypted, made.Password, made.IndexPageSize, made.BlobBlockSize},
        made.FieldDefinitions, made.NumberOfIndexes, made.IndexDefinitions, false);
    if (IsRemote()) return TRemoteBranch::AlterTable(*this, Params);

    OpenCursor();
    try {
        FIndexPos = NoIndexPos;
        SelectIndex(PhysicalIndexPos);
        // -1 keeps the table's own counter. It is settled here because both the copy and the
        // header write take the value from the request.
        if (made.LastAutoIncID == -1) made.LastAutoIncID = LastAutoIncID();
        TAlterRun run{*this, Params, {}, {}, {}, {}, {}};
        const TLocaleStringList& tableStopWords = TTextIndexParams::TextStopWords(*this);
        // The locale is set before any word goes in, so that the list is filled under the altered
        // table's locale.
        run.StopWords.SetLocaleID(made.LocaleID);
        if (Params.Table.TextIndexStopWords) {
            for (const std::string& word : *Params.Table.TextIndexStopWords)
                run.StopWords.Add(word);
        } else {
            for (int i = 0; i < tableStopWords.Count(); ++i)
                run.StopWords.Add(tableStopWords.Strings(i));
        }
        // An empty set means the table's own characters, here and for the next set. The stop words
        // differ: a list that is given but empty takes all the words away, and an unset one keeps
        // them.
        run.SpaceChars = Params.Table.TextIndexSpaceChars == TCharSet{}
                             ? TTextIndexParams::TextSpaceChars(*this)
                             : Params.Table.TextIndexSpaceChars;
        run.IncludeChars = Params.Table.TextIndexIncludeChars == TCharSet{}
                               ? TTextIndexParams::TextIncludeChars(*this)
                               : Params.Table.TextIndexIncludeChars;
        // The new table is created with the requested definitions and header values, so a copy
        // needs neither of the other two steps.
        if (TAlterSteps::RestructureNeeded(*this, made)) {
            TAlterSteps::RestructureTable(*this, run);
        } else {
            if (TAlterSteps::IndexRebuildNeeded(*this, run)) TAlterSteps::RebuildAlteredIndexes(*this, run);
            // After a stop the rebuilt index file has been abandoned, and the new definitions must
            // not be written beside the old keys.
            if (run.Answers.Continue) TAlterSteps::WriteAlteredDefinitions(*this, made);
        }
    } catch (...) {
        try {
            // The index file may have gone back to its copy: what the table
            // object knows of it is read again.
            FreeBuffers(false, true, true);
            CloseCursor();
        } catch (...) {
            // The alter's own failure is the one to report.
        }
        // The inner handler is over by now, so this passes on the alter's exception and not one
        // from the clean-up.
        throw;
    }
    CloseCursor();
}

// True when the records themselves must be written anew. Fields are compared place by place, their
// counts first, so the loop cannot read past the requested list.
bool TAlterSteps::RestructureNeeded(TDataCursor& Cursor, const TCreateTableParams& Made) {
    if (Made.Encrypted != Cursor.Encrypted() || Made.Password != Cursor.Password() ||
        Made.IndexPageSize != Cursor.IndexPageSize() || Made.BlobBlockSize != Cursor.BlobBlockSize() ||
        Made.LocaleID != Cursor.LocaleID())
        return true;
    const std::span<const TFieldDefinition> fields = Cursor.Table().FieldDefinitions();
    if (Made.FieldDefinitions.size() != fields.size()) return true;
    for (size_t i = 0; i < fields.size(); ++i)
        if (TDefinitionChecks::FieldDefinitionChanged(fields[i], Made.FieldDefinitions[i])) return true;
    return false;
}

// Asked once RestructureNeeded has said no, so the fields are unchanged here. Slot 0 and the
// secondary slots up to the count are compared in the loop; the text index has a slot of its own
// outside that run and is compared last.
bool TAlterSteps::IndexRebuildNeeded(TDataCursor& Cursor, TAlterRun& Run) {
    const TCreateTableParams& made = Run.Params.Table.Table;
    if (made.NumberOfIndexes != Cursor.IndexCount() ||
        !SameLocaleStringLists(Run.StopWords, TTextIndexParams::TextStopWords(Cursor)) ||
        Run.SpaceChars != TTextIndexParams::TextSpaceChars(Cursor) ||
        Run.IncludeChars != TTextIndexParams::TextIncludeChars(Cursor))
        return true;
    for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos)
        if (TTableDefinitions::IndexDefinitionChanged(Cursor, Cursor.GetIndexDefinition(pos),
                                                      made.IndexDefinitions[pos], made.FieldDefinitions))
            return true;
    return TTableDefinitions::IndexDefinitionChanged(Cursor, Cursor.GetIndexDefinition(TextIndexPos),
                                                     made.IndexDefinitions[TextIndexPos],
                                                     made.FieldDefinitions);
}

// Returns whether the alter goes on. If the callback answers Continue and StopAsking both true at
// record 5, a loss at record 9 returns true without a call. With Continue false the record loops
// end after the current record.
bool TAlterSteps::ReportLoss(TDataCursor& Cursor, TAlterRun& Run, uint8_t Cause,
                             const std::string& ContextInfo) {
    if (!Run.Answers.StopAsking)
        Cursor.DoDataLost(Cause, ContextInfo, Run.Answers.Continue, Run.Answers.StopAsking);
    return Run.Answers.Continue;
}

// Turns a refused record's exception into a cause and its context: the index name for a key
// violation, the field name for a failed value check, nothing for the rest. An exception that is
// not the engine's gets code 0 and falls through to the last return, so engineError is not read
// while null.
bool TAlterSteps::ReportAppendFailure(TDataCursor& Cursor, TAlterRun& Run, const std::exception& Failure) {
    const auto* engineError = dynamic_cast<const EVELQOREngineError*>(&Failure);
    const uint16_t code = engineError != nullptr ? engineError->ErrorCode : 0;
    if (code == VELQOR_KEYVIOL)
        return ReportLoss(Cursor, Run, TDataCursor::DataLostKeyViolation, engineError->ErrorIndexName);
    if (code == VELQOR_MINVALERR || code == VELQOR_MAXVALERR || code == VELQOR_REQDERR)
        return ReportLoss(Cursor, Run, DataLostValidityCheckFail, engineError->ErrorFieldName);
    return ReportLoss(Cursor, Run, TDataCursor::DataLostOther, {});
}

// Carries one value of an old record into Fresh, a record of Target. The byte at a field's offset
// is 0 for null, and the data starts one byte after it. False means the callback stopped the
// alter; a loss it accepts returns true and leaves in Fresh what InitRecord put there.
bool TAlterSteps::ConvertAlteredField(TDataCursor& Cursor, TAlterRun& Run, TDataCursor& Target,
                                      const uint8_t* Record, const TFieldDefinition& From, uint16_t ToPos,
                                      uint8_t* Fresh) {
    const TFieldDefinition& to = Target.Layout().GetPhysicalFieldDefinition(ToPos);
    if (Record[From.Offset] == 0) {
        // A null stays null: the presence byte and the data are both cleared, whatever InitRecord
        // gave the new field.
        std::memset(Fresh + to.Offset, 0, size_t{to.DataSize} + 1);
        return true;
    }
    if (From.DataType == dtBlob) {
        const std::vector<uint8_t> value = Cursor.ReadWholeBlob(From.FieldNum, Record, true);
        if (to.DataType == dtBlob) {
            Target.WriteWholeBlob(ToPos, Fresh, value.data(), value.size());
            return true;
        }
        if (From.SubType == fsMemo && to.DataType == dtString) {
            // At most the new field's length, whatever the memo holds.
            std::vector<uint8_t> text(size_t{to.DataSize}, 0);
            // One byte is left for the closing zero: with a DataSize of 21, a memo of 50 bytes
            // gives its first 20.
            std::copy_n(value.begin(), std::min(value.size(), text.size() - 1), text.begin());
            Target.Layout().PutPhysicalField(ToPos, Fresh, text.data());
            return true;
        }
        return ReportLoss(Cursor, Run, DataLostFieldConversion, From.FieldName);
    }
    const uint8_t* stored = Record + From.Offset + 1;
    if (to.DataType == dtBlob) {
        // A string goes in only up to its first zero: one of DataSize 11 holding ABC writes 3
        // bytes. Other types write all their stored bytes unchanged.
        const size_t count = From.DataType == dtString
                                 ? std::find(stored, stored + From.DataSize, uint8_t{0}) - stored
                                 : size_t{From.DataSize};
        Target.WriteWholeBlob(ToPos, Fresh, stored, count);
        return true;
    }
    std::vector<uint8_t>& value = Run.Conversion;
    // The value is converted in place, so the buffer must hold the longer of the two forms.
    // Clearing it keeps bytes of the previous field out of this one.
    value.assign(ConversionBufferSize, 0);
    std::memcpy(value.data(), stored, From.DataSize);
    if (!ConvertFieldValue(From.DataType, From.DataSize, From.DataDecimals, to.DataType, to.DataSize,
                           to.DataDecimals, value.data()))
        return ReportLoss(Cursor, Run, DataLostFieldConversion, From.FieldName);
    // Text that fills the new field must still end inside it.
    if (to.DataType == dtString) value[to.DataSize - 1] = 0;
    Target.Layout().PutPhysicalField(ToPos, Fresh, value.data());
    return true;
}

// Fills a new table in a temporary database with the live records, builds its indexes, then puts
// its files in the old table's place. The old files are not written before that exchange, so an
// earlier stop has nothing to undo in them. Answers.Continue is tested again after each stage, as
// the index builds can stop the alter too.
void TAlterSteps::RestructureTable(TDataCursor& Cursor, TAlterRun& Run) {
    TAlterTableParams& params = Run.Params;
    TCreateTableParams& made = params.Table.Table;
    // The new field taking each table field's values, by the requested
    // numbers (the create numbers the fields by position).
    const std::span<const TFieldDefinition> fields = Cursor.Table().FieldDefinitions();
    // Indexed by the old field number, giving the new position from 1, or 0 for a field that is
    // dropped. With old fields 1, 2, 3 and requested numbers 1, 3, the entries are 1, 0, 2. If two
    // requested fields carry the same number, the first takes the values.
    std::vector<uint16_t> target(fields.size() + 1, 0);
    for (size_t j = 0; j < made.FieldDefinitions.size(); ++j)
        for (const TFieldDefinition& field : fields)
            if (field.FieldNum == made.FieldDefinitions[j].FieldNum && target[field.FieldNum] == 0)
                target[field.FieldNum] = static_cast<uint16_t>(j + 1);

    TDataSession& session = Cursor.DataSession();
    // The session needs the new password to work with the new table. It is taken out again at the
    // end only if it was added here, so one the session already had stays.
    const bool addPassword = made.Encrypted && !session.CheckForPassword(made.Password);
    if (addPassword) session.AddPassword(made.Password);
    try {
        // Declared before the made table, so it is destroyed after it and the directory outlasts
        // the table in it.
        TTempDatabase temp(Cursor.DataDirectory());
        TMadeTable fresh(temp.Directory(), Cursor.ProperTableName());
        TCursorCreateParams create = params.Table;
        // The settled values replace the requested ones. The list is made present even when it has
        // no words, so that "no stop words" differs from "not given".
        create.TextIndexStopWords.emplace();
        for (int i = 0; i < Run.StopWords.Count(); ++i)
            create.TextIndexStopWords->push_back(Run.StopWords.Strings(i));
        create.TextIndexSpaceChars = Run.SpaceChars;
        create.TextIndexIncludeChars = Run.IncludeChars;
        fresh.Create(create);
        TDataCursor& cursor = fresh.Cursor();

        TTableCopyProgress progress(Cursor);
        const TReadAheadScope readAhead(Cursor);
        const int32_t used = Cursor.PhysicalRecordsUsed();
        std::vector<uint8_t> record;
        std::vector<uint8_t> values(cursor.RecordSize());
        for (int32_t n = 1; n <= used && Run.Answers.Continue; ++n) {
            if (TIndexBuild::ReadLiveRecord(Cursor, n, record)) {
                // Fields that no old field fills, and those whose loss was accepted, keep these
                // starting values.
                cursor.Layout().InitRecord(values.data());
                bool keep = true;
                for (const TFieldDefinition& field : fields) {
                    // Hidden fields are not matched with new ones and not reported as lost; the
                    // record ID is carried over separately below.
                    if (field.Hidden) continue;
                    const uint16_t to = target[field.FieldNum];
                    keep = to == 0 ? ReportLoss(Cursor, Run, DataLostFieldDeletion, field.FieldName)
                                   : ConvertAlteredField(Cursor, Run, cursor, record.data(), field, to,
                                                         values.data());
                    // Answers.Continue is false here, so this record is not placed and the outer
                    // loop ends as well.
                    if (!keep) break;
                }
                if (keep) {
                    PutRecordID(GetRecordID(record.data()), values.data());
                    try {
                        // A refused record does not fail the alter: it is reported and left out,
                        // and the loop's own test of Answers.Continue decides whether the next one
                        // is read.
                        TPlacedRecords::PlaceNewRecord(cursor, values.data(), true, false);
                        fresh.RecordPlaced();
                    } catch (const std::exception& e) {
                        cursor.FreeAllBlobs();
                        ReportAppendFailure(Cursor, Run, e);
                    }
                }
                // Done for each live record, placed or not, so that BLOB values opened for one
                // record do not pile up over the whole table.
                cursor.FreeAllBlobs();
                Cursor.FreeAllBlobs();
            }
            progress.Report(n, used);
        }
        if (Run.Answers.Continue) {
            // Key violations come from the index builds, told through this
            // alter's answers.
            cursor.SetDataLostCallback(&Run, [](void* Data, uint8_t Cause, const std::string& Context,
                                                bool& Continue, bool& StopAsking) {
                TAlterRun& run = *static_cast<TAlterRun*>(Data);
                // Asked through the altered cursor, as the caller's callback belongs to it and not
                // to the new table's cursor. A StopAsking given during the copy therefore still
                // holds here.
                ReportLoss(run.Source, run, Cause, Context);
                Continue = run.Answers.Continue;
                StopAsking = run.Answers.StopAsking;
                return true;
            });
            TPlacedRecords::BuildPlacedIndexes(cursor, false);
        }
        if (Run.Answers.Continue) {
            // The counters go over too, so that new numbers continue from the old table's and do
            // not start again.
            fresh.Finish(made.LastAutoIncID, Cursor.LastRecordID());
            // The old table must be closed before its files are replaced. Keep comes after the
            // replacement, so a failure in between leaves the new table unkept.
            Cursor.CloseCursor();
            Cursor.DataDirectory().ReplaceDataTableFiles(Cursor.TableName(), temp.Directory(), fresh.Name(),
                                                         !params.SuppressBackups &&
                                                             !Cursor.DataDirectory().InMemory());
            fresh.Keep();
        }
        progress.Finish();
    } catch (...) {
        if (addPassword) session.DeletePassword(made.Password);
        throw;
    }
    if (addPassword) session.DeletePassword(made.Password);
}

// Works on a copy of the index file: removes, redefines and adds indexes there, fills the changed
// ones from the records, and commits at the end. A stop by the callback abandons the copy and
// returns with Answers.Continue false, which AlterTable tests before it writes definitions.
void TAlterSteps::RebuildAlteredIndexes(TDataCursor& Cursor, TAlterRun& Run) {
    const TCreateTableParams& made = Run.Params.Table.Table;
    // The stored parameters first, so that the copy starts from them.
    TTextIndexParams::WriteTextIndexParams(Cursor);
    TTableRebuild rebuild(Cursor.Table());
    if (!Run.Params.SuppressBackups && !Cursor.DataDirectory().InMemory()) rebuild.KeepOldFilesAsBackups();
    // Must come before the first page is freed, since everything below changes the index file.
    rebuild.RedirectIndexFile();
    TIndexFile& file = Cursor.Table().IndexFile();
    // Kept aside because the deletions and additions below change the cursor's count.
    const uint8_t oldCount = Cursor.IndexCount();
    std::vector<uint8_t> changed;
    // Empties an index and gives it its new definition. The old pages are freed first, while the
    // tree is still selected under the definition it was built with; a root number of 0 means
    // there are none. The position is noted for the key pass.
    const auto redefine = [&](uint8_t Pos, const TIndexDefinition& Definition) {
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(Pos);
        if (TIndexPageAccess::RootPageNumber(Cursor) > 0)
            TIndexManagement::FreeIndexPages(Cursor, TIndexPageAccess::RootPageNumber(Cursor));
        TTableDefinitions::SetIndexDefinition(Cursor, Pos, Definition);
        changed.push_back(Pos);
    };
    // Counts down so that the index deleted is the last one each time: from 5 indexes to 3, first
    // 5, then 4.
    for (int32_t pos = oldCount; pos > made.NumberOfIndexes; --pos)
        TIndexManagement::DeleteIndexByPos(Cursor, static_cast<uint8_t>(pos), false, true);
    for (uint8_t pos = 0; pos <= std::min(oldCount, made.NumberOfIndexes); ++pos)
        if (TTableDefinitions::IndexDefinitionChanged(Cursor, Cursor.GetIndexDefinition(pos),
                                                      made.IndexDefinitions[pos], made.FieldDefinitions))
            redefine(pos, made.IndexDefinitions[pos]);
    // From 3 indexes to 5 this adds slots 4 and 5. They go through redefine as well, which puts
    // them among the indexes to fill.
    for (uint8_t pos = oldCount + 1; pos <= made.NumberOfIndexes; ++pos) {
        file.AddSecondaryIndex(made.IndexDefinitions[pos]);
        redefine(pos, made.IndexDefinitions[pos]);
    }
    // Compared before anything of the text index is changed, while the cursor still gives the
    // table's old values.
    const bool textChanged =
        !SameLocaleStringLists(Run.StopWords, TTextIndexParams::TextStopWords(Cursor)) ||
        Run.SpaceChars != TTextIndexParams::TextSpaceChars(Cursor) ||
        Run.IncludeChars != TTextIndexParams::TextIncludeChars(Cursor) ||
        TTableDefinitions::IndexDefinitionChanged(Cursor, Cursor.GetIndexDefinition(TextIndexPos),
                                                  made.IndexDefinitions[TextIndexPos], made.FieldDefinitions);
    if (textChanged) {
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(TextIndexPos);
        if (TIndexPageAccess::RootPageNumber(Cursor) > 0)
            TIndexManagement::FreeIndexPages(Cursor, TIndexPageAccess::RootPageNumber(Cursor));
        TTableDefinitions::SetIndexDefinition(Cursor, TextIndexPos, made.IndexDefinitions[TextIndexPos]);
        TTextIndexParams::SetTextIndexParams(Cursor, &Run.StopWords, Run.SpaceChars, Run.IncludeChars);
        TTextIndexParams::WriteTextIndexParams(Cursor);
    }

    if (!changed.empty() || textChanged) {
        TTableCopyProgress progress(Cursor);
        const TReadAheadScope readAhead(Cursor);
        TDataBitmap dropped;
        dropped.SetBitCount(std::max(Cursor.PhysicalRecordsUsed(), 1));
        // When no unique key repeats, no record can be refused and the keys are loaded together.
        // Otherwise they go in one record at a time, so that each repeat can be found and
        // reported.
        if (UniqueKeysRepeat(Cursor, changed))
            InsertAlteredKeysInTurn(Cursor, Run, changed, textChanged, progress, dropped);
        else
            LoadAlteredKeys(Cursor, changed, textChanged, progress);
        if (!Run.Answers.Continue) {
            rebuild.Abandon();
            Cursor.FreeBuffers(false, true, true);
            return;
        }
        // Dropped only now that every key is in: a stop above leaves them.
        if (dropped.TotalBitsSet() > 0) {
            // The data files are copied only when records must go; with no violations they are not
            // touched.
            rebuild.RedirectDataFiles();
            for (int32_t slot = 0; dropped.NextBitSet(slot);)
                TIndexManagement::RemoveRecordAfterKeyViolation(Cursor, slot, TDataCursor::NoIndexPos);
        }
        progress.Finish();
    }
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    // All the requested slots are written, not just the rebuilt ones.
    for (uint8_t pos = 0; pos <= made.NumberOfIndexes; ++pos)
        TTableDefinitions::UpdateIndexDefinition(Cursor, pos, made.IndexDefinitions[pos]);
    rebuild.Commit();
}

// Of records with the same unique key, the one in the lowest slot stays. If records 3 and 7 repeat
// a key, 3 is inserted, and 7 is found by KeyExists, reported and marked in Dropped. Nothing is
// deleted here; the caller removes the marked records after the pass.
void TAlterSteps::InsertAlteredKeysInTurn(TDataCursor& Cursor, TAlterRun& Run,
                                          const std::vector<uint8_t>& Changed, bool TextChanged,
                                          TTableCopyProgress& Progress, TDataBitmap& Dropped) {
    const int32_t used = Cursor.PhysicalRecordsUsed();
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (int32_t n = 1; n <= used && Run.Answers.Continue; ++n) {
        if (TIndexBuild::ReadLiveRecord(Cursor, n, record)) {
            // Every unique key first: a record refused by one index gets
            // a key in none of the changed ones.
            uint8_t violated = TDataCursor::NoIndexPos;
            for (const uint8_t pos : Changed) {
                // An index that allows repeats cannot refuse a record, so it is skipped in this
                // check.
                if (!TTableDefinitions::IndexIsUnique(Cursor, pos)) continue;
                Cursor.SelectIndex(pos);
                Cursor.GetKeyValues(record.data(), key.data());
                if (Cursor.Tree().KeyExists(key.data())) {
                    violated = pos;
                    break;
                }
            }
            if (violated != TDataCursor::NoIndexPos) {
                const std::string& name = Cursor.GetIndexDefinition(violated).IndexName;
                // Marked only if the callback lets the alter go on; on a stop the loop ends and
                // the caller abandons the whole rebuild.
                if (ReportLoss(Cursor, Run, TDataCursor::DataLostKeyViolation,
                               name.empty() ? "Primary" : name))
                    Dropped.SetBit(n);
            } else {
                for (const uint8_t pos : Changed) {
                    Cursor.SelectIndex(pos);
                    // Worked out again for each index, since the one key buffer was overwritten
                    // during the check above.
                    Cursor.GetKeyValues(record.data(), key.data());
                    Cursor.Tree().InsertIndexKey(key.data(), n);
                }
                if (TextChanged) TTextIndexWords::BuildTextIndexWords(Cursor, record.data(), n);
            }
        }
        Progress.Report(n, used);
    }
}

// The last step when no records are copied, with or without a rebuild before it. Field positions
// start at 1 while the list starts at 0, hence the i + 1.
void TAlterSteps::WriteAlteredDefinitions(TDataCursor& Cursor, const TCreateTableParams& Made) {
    for (size_t i = 0; i < Made.FieldDefinitions.size(); ++i)
        TTableDefinitions::UpdatePhysicalFieldDefinitionByPos(Cursor, static_cast<uint16_t>(i + 1),
                                                              Made.FieldDefinitions[i]);
    for (uint8_t pos = 0; pos <= Made.NumberOfIndexes; ++pos)
        TTableDefinitions::UpdateIndexDefinition(Cursor, pos, Made.IndexDefinitions[pos]);
    // The locale, encryption, password and sizes equal the table's here, as a difference would
    // have led to a copy. What can change is the version numbers, the description and the
    // auto-increment counter.
    Cursor.Table().UpdateDataHeader(Made.LocaleID, Made.UserMajorVersion, Made.UserMinorVersion,
                                    Made.Encrypted, Made.Password, Made.Description, Made.IndexPageSize,
                                    Made.BlobBlockSize, Made.LastAutoIncID);
    Cursor.FlushBuffers(true, false, true, true, false);
}

} // namespace velqor
