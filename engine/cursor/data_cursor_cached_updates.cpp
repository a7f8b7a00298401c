// Cached updates: a private copy of the cursor's records in the in-memory
// database, whose changes go back to the table through a mode-2 stream.

#include <algorithm>

#include "engine/cursor/cached_updates.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_files.h"
#include "engine/cursor/table_stream_format.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_format.h"

namespace velqor {

namespace {

// Whether every key field of the index is a logical field of the cursor or
// one of the pseudo-fields.
bool KeyFieldsWithin(const TIndexDefinition& Index, uint16_t FieldCount) {
    // The stored count is capped at MaxKeyFields so that a larger value cannot read past the
    // KeyFields array. Apart from the two pseudo-fields, which are let through, field numbers
    // start at 1.
    for (uint8_t i = 0; i < std::min<uint8_t>(Index.KeyFieldCount, MaxKeyFields); ++i) {
        const uint16_t field = Index.KeyFields[i];
        if (field == RecordIDFieldNum || field == RecordHashFieldNum) continue;
        if (field < 1 || field > FieldCount) return false;
    }
    return true;
}

} // namespace

// Builds the copy on the first call; later calls only refill it from this cursor, which discards
// what the copy held. This cursor keeps ownership of the copy, and the pointer is valid until
// FreeCachedUpdates.
TDataCursor* TDataCursor::GetCachedUpdatesCursor() {
    TCachedUpdates& cached = FParts->Cached;
    if (cached.Copy() != nullptr) {
        TCachedUpdates::PopulateCachedUpdates(*this);
        return cached.Copy();
    }
    Table();
    try {
        TDataSession* session = FContext.Engine->StartDataSession();
        // Closed by FreeCopy even when the database does not open.
        cached.SetCopyHome(session, nullptr);
        cached.SetCopyHome(session, session->OpenDataDirectory("Memory", "Temp", false, false, false));

        TCursorCreateParams params;
        TCreateTableParams& table = params.Table;
        // Fields are taken in physical order and hidden ones are left out, so the copy's layout
        // can differ from this cursor's logical field order.
        for (uint16_t pos = 1; pos <= FLayout.PhysicalFieldCount(); ++pos) {
            const TFieldDefinition& field = FLayout.GetPhysicalFieldDefinition(pos);
            if (!field.Hidden) table.FieldDefinitions.push_back(field);
        }
        // The list has room for every index slot, because the text index keeps its own fixed
        // position while the other kept indexes are packed at the front.
        table.IndexDefinitions.resize(IndexSlotCount);
        // Suppose positions 0 to 3 exist and index 1 uses a field the cursor lacks. Then 0, 2 and
        // 3 become 0, 1 and 2, an active index 2 becomes copyIndexPos 1, and kept ends at 3.
        uint8_t kept = 0;
        uint8_t copyIndexPos = NoIndexPos;
        for (uint8_t pos = 0; pos <= IndexCount() && pos < TextIndexPos; ++pos) {
            const TIndexDefinition& index = GetIndexDefinition(pos);
            if (index.KeySize == 0 || !KeyFieldsWithin(index, FieldCount())) continue;
            if (pos == FIndexPos) copyIndexPos = kept;
            table.IndexDefinitions[kept++] = index;
        }
        // This is the highest position in use, not a count: three kept indexes give 2. With none
        // kept it stays 0, where kept - 1 would wrap to 255 in a uint8_t.
        table.NumberOfIndexes = kept > 0 ? static_cast<uint8_t>(kept - 1) : 0;
        if (GetIndexDefinition(TextIndexPos).KeySize != 0)
            table.IndexDefinitions[TextIndexPos] = GetIndexDefinition(TextIndexPos);
        table.LocaleID = LocaleID();
        table.UserMajorVersion = UserMajorVersion();
        table.UserMinorVersion = UserMinorVersion();
        table.Description = Description();
        table.IndexPageSize = IndexPageSize();
        table.BlobBlockSize = BlobBlockSize();
        table.LastAutoIncID = LastAutoIncID();
        const TLocaleStringList& stopWords = TTextIndexParams::TextStopWords(*this);
        std::vector<std::string> words;
        for (int i = 0; i < stopWords.Count(); ++i)
            words.push_back(stopWords.Strings(i));
        params.TextIndexStopWords = std::move(words);
        params.TextIndexSpaceChars = TTextIndexParams::TextSpaceChars(*this);
        params.TextIndexIncludeChars = TTextIndexParams::TextIncludeChars(*this);
        params.OverwriteExisting = true;
        params.LeaveOpen = true;

        TDataCursor& copy = cached.MakeCopy();
        copy.SetTableName(TTableFiles::UniqueTempTableName(copy));
        copy.SetErrorTableName(ProperTableName());
        copy.SetTemporary(true);
        copy.SetExclusive(true);
        copy.SetSuppressTriggers(true);
        copy.CreateTable(params);
        copy.FParts->Cached.MarkCopy();
        TCachedUpdates::SetCachedUpdates(copy, true);
        // In physical order, or when the active index was not kept, there is no matching position
        // and the copy stays in the order it was created with.
        if (copyIndexPos != NoIndexPos) copy.SetIndexPos(copyIndexPos);
        // A result set over a source table may show its fields in another order than they are
        // stored, so the copy is given this cursor's logical order.
        if (FResultSet && FSourceTable) {
            std::vector<TFieldDefinition> fields;
            for (uint16_t pos = 1; pos <= FieldCount(); ++pos)
                fields.push_back(FLayout.GetFieldDefinitionByPos(pos));
            copy.SetFieldMapping(std::move(fields));
        }
    } catch (...) {
        // Releases whatever was set up so far, whether session, directory or copy. Copy() is then
        // null again, so a later call starts from the beginning.
        TCachedUpdates::FreeCachedUpdates(*this);
        throw;
    }
    TCachedUpdates::PopulateCachedUpdates(*this);
    return cached.Copy();
}

void TCachedUpdates::PopulateCachedUpdates(TDataCursor& Cursor) {
    if (Cursor.FParts->Cached.Copy() == nullptr) return;
    TDataCursor& copy = *Cursor.FParts->Cached.Copy();
    // Turns caching back on and refreshes the copy on every way out, exceptions included. Errors
    // from the refresh are swallowed because one escaping a destructor would end the program.
    struct TRestore {
        TDataCursor& Copy;
        ~TRestore() {
            TCachedUpdates::SetCachedUpdates(Copy, true);
            try {
                Copy.ForceRefresh();
            } catch (...) {
            }
        }
    } restore{copy};
    TCachedUpdates::SetCachedUpdates(copy, false);
    std::vector<uint8_t> buffer;
    // The stream is written before the copy is emptied, so if saving throws, the copy still has
    // its earlier records.
    Cursor.SaveToStream(buffer, StreamModeCopy, false);
    copy.EmptyTable();
    // The slots are about to be filled anew, so numbers remembered for their former records no
    // longer apply.
    copy.FParts->Cached.ForgetSourceNumbers();
    copy.LoadFromStream(buffer.data(), static_cast<int32_t>(buffer.size()), StreamModeCopy, false, false);
    TStorageAccess::SetLastAutoIncID(copy, Cursor.LastAutoIncID());
}

// Meant to be called on the cursor whose caching is on, normally the copy; on others it does
// nothing. Only the changes go into the stream, and DestCursor replays them.
void TDataCursor::ApplyCachedUpdatesToCursor(TDataCursor& DestCursor, bool /*SendErrors*/) {
    if (!FParts->Cached.On()) return;
    std::vector<uint8_t> buffer;
    SaveToStream(buffer, StreamModeChanges, false);
    DestCursor.LoadFromStream(buffer.data(), static_cast<int32_t>(buffer.size()), StreamModeChanges, false,
                              false);
}

bool TCachedUpdates::CachedUpdates(const TDataCursor& Cursor) {
    return Cursor.FParts->Cached.On();
}

void TCachedUpdates::SetCachedUpdates(TDataCursor& Cursor, bool Value) {
    Cursor.FParts->Cached.SetOn(Value);
}

void TCachedUpdates::FreeCachedUpdates(TDataCursor& Cursor) {
    Cursor.FParts->Cached.FreeCopy(Cursor.Context().Engine);
}

// SetCopyHome must have supplied a directory first, since it is dereferenced here.
TDataCursor& TCachedUpdates::MakeCopy() {
    FCopy = std::make_unique<TDataCursor>(*FCopyDirectory);
    return *FCopy;
}

// Works from the inside out: the cursor uses the directory, and the directory belongs to the
// session. An error while closing the cursor is swallowed so that the rest is still released, and
// the pointers are cleared so that a second call does nothing.
void TCachedUpdates::FreeCopy(TDataEngine* Engine) {
    if (FCopy) {
        try {
            FCopy->CloseCursor();
        } catch (...) {
        }
        FCopy.reset();
    }
    if (FCopySession != nullptr) {
        // The directory is null when opening it failed, and then only the session needs closing.
        if (FCopyDirectory != nullptr) FCopySession->CloseDataDirectory(FCopyDirectory, false);
        Engine->CloseDataSession(FCopySession);
    }
    FCopyDirectory = nullptr;
    FCopySession = nullptr;
}

// Grows the list on demand and fills the gap with 0. With 3 entries, setting slot 7 makes it 8
// long and leaves 3 to 6 at 0.
void TCachedUpdates::SetSourceNumber(int32_t Slot, int32_t Number) {
    const auto at = static_cast<size_t>(Slot);
    if (FSourceNumbers.size() <= at) FSourceNumbers.resize(at + 1, 0);
    FSourceNumbers[at] = Number;
}

uint8_t TCachedUpdates::AskOnError(int32_t RecordNumber, uint16_t RecordSize, uint8_t* RecordBuffer,
                                   uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                                   bool Retrying) const {
    // This is the answer when no callback is set or when the callback leaves the response alone.
    uint8_t response = 0;
    if (FErrorCallback != nullptr)
        FErrorCallback(FErrorData, RecordNumber, RecordSize, RecordBuffer, OldRecordBuffer, E, OperationType,
                       Retrying, response);
    return response;
}

} // namespace velqor
