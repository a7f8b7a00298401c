// Seeks by key, Locate by an index that leads with the given fields, the
// choice of such an index, and key ranges. Counts and lengths that callers
// pass are clamped to the current key, so that no search reads past the key
// fields or the key buffer.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/key_scratch.h"
#include "engine/cursor/key_search.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

// Bytes of the first Count key fields, plus a partial length on the next.
int32_t TKeySearch::SearchLength(const TDataCursor& Cursor, int32_t SearchFieldCount,
                                 uint16_t PartialLength) {
    // Each key field adds its full key size, and the sum is cut to the key size. With fields of 5
    // and 21 bytes, one field and a partial length of 3 give 5 + 3 + 1 = 9.
    int32_t length = 0;
    for (int32_t i = 0; i < SearchFieldCount; ++i) {
        // The text index has keys of its own shape: all of it.
        if (Cursor.FTree.Key().KeyFieldDefinition(i) == nullptr) return Cursor.FTree.KeySize();
        length += Cursor.FTree.Key().KeyFieldBytes(i);
    }
    // The extra byte is the one that leads a field's key bytes ahead of its characters, so a
    // partial length counts characters only.
    if (PartialLength != 0) length += PartialLength + 1;
    return std::min<int32_t>(length, Cursor.FTree.KeySize());
}

// Seeks Key as Find does; CompareLength is 0 for a whole unique key.
bool TKeySearch::SearchByKey(TDataCursor& Cursor, uint8_t* Key, int32_t SearchFieldCount,
                             uint16_t PartialLength, bool Near, int32_t& CompareLength) {
    // From here on count is between 0 and the key's own field count, so the field after the
    // counted ones exists exactly when count is below that field count.
    int32_t count = std::clamp<int32_t>(SearchFieldCount, 0, Cursor.FTree.Key().KeyFieldCount());
    uint16_t partial = 0;
    // A partial length applies to the field after the counted ones. It is cut to that field's
    // bytes less the leading one: for a field of 21 bytes, a request for 50 becomes 20. With no
    // such field, or one without a definition, it stays 0.
    if (count < Cursor.FTree.Key().KeyFieldCount() && Cursor.FTree.Key().KeyFieldDefinition(count) != nullptr)
        partial = static_cast<uint16_t>(
            std::min<int32_t>(PartialLength, Cursor.FTree.Key().KeyFieldBytes(count) - 1));
    CompareLength = 0;
    // A full-key lookup will do only for a unique key given whole. A count of 0 without a partial
    // length also means the whole key. Fewer fields, a partial length or a key that may repeat all
    // need a comparison of leading bytes.
    const bool partialSearch = (count > 0 && count < Cursor.FTree.Key().KeyFieldCount()) ||
                               !Cursor.FTree.Key().KeyUnique() || (count == 0 && partial != 0);
    if (!partialSearch) return Cursor.FindKey(Key, Near, false);
    // Reached with a count of 0 only for a key that is not unique: all of its fields are then
    // compared.
    if (count == 0 && partial == 0) count = Cursor.FTree.Key().KeyFieldCount();
    CompareLength = TKeySearch::SearchLength(Cursor, count, partial);
    Cursor.FTree.Key().PadKeyLow(Key, CompareLength);
    // The search is always a near one here and its result is dropped. The comparison below
    // decides, on the leading bytes alone, whether the key it stopped at is a match.
    Cursor.FindKey(Key, true, false);
    // The empty cases are ruled out first, so that the current key is read only when the cursor
    // stands on an entry.
    return Cursor.RecordCount() > 0 && !(Cursor.FBOF && Cursor.FEOF) &&
           Cursor.FTree.CompareKeys(Cursor.CurrentKey(), Key, CompareLength) == 0;
}

// Brings the current record in line with the position a key search left, moving forward where that
// position cannot be kept. If this runs off the end, it starts again from the last entry and works
// backward, so a search past the last key ends on the last record of the view. The cursor may
// therefore stand on another record than the one the search matched, and callers that need an
// exact hit must compare again.
void TKeySearch::SettleAfterSearch(TDataCursor& Cursor) {
    TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionForward);
    TCurrentRecord::VerifyCurrentRecord(Cursor, TDataCursor::DirectionForward);
    if (Cursor.FEOF) {
        TIndexNavigation::GotoLast(Cursor);
        TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionBackward);
        TCurrentRecord::VerifyCurrentRecord(Cursor, TDataCursor::DirectionBackward);
    }
}

// Builds the key from the record buffer rather than from the index page, so it tests the record
// the cursor settled on. No current record, or an empty view, counts as no match.
bool TCurrentRecord::CompareCurrentRecordToKey(TDataCursor& Cursor, const uint8_t* KeyBuffer,
                                               int32_t CompareLength) {
    if (Cursor.FCurrentRecord->Number() == 0 || (Cursor.FBOF && Cursor.FEOF)) return false;
    TKeyScratch key;
    Cursor.GetKeyValues(Cursor.FCurrentRecord->Buffer(), key.data());
    return Cursor.FTree.CompareKeys(key.data(), KeyBuffer,
                                    std::clamp<int32_t>(CompareLength, 0, Cursor.FTree.KeySize())) == 0;
}

// Fetches the record of a whole key through the index now selected and makes it the current
// record. On false the current record is unchanged, and Locate falls back to the full search.
bool TCurrentRecord::ReadRecordOfKey(TDataCursor& Cursor, const uint8_t* Key) {
    if (Cursor.RecordCount() == 0 || Cursor.ReadsFromKey()) return false;
    const int32_t number = TIndexNavigation::FindKeySlot(Cursor, Key);
    if (number == 0) return false;
    TRecord* record = nullptr;
    // A failed read is tried once more; only a second failure raises the error.
    if (!Cursor.GetDataRecord(number, true, true, record, TDataCursor::DirectionForward) &&
        !Cursor.GetDataRecord(number, true, true, record, TDataCursor::DirectionForward))
        Cursor.RaiseError(VELQOR_HEADERCORRUPT);
    // The status is kept in a local because the record is handed back before the result is
    // decided, and must not be touched after that.
    const bool live = record->Status() != rsDeleted;
    if (live) {
        Cursor.FCurrentRecord->Copy(*record);
        Cursor.FCurrentRecord->SetSize(Cursor.RecordSize());
        Cursor.FParts->RecordBehindPosition = false;
    }
    Cursor.PutDataRecord(record);
    if (!live) return false;
    Cursor.FLayout.CalculateExpressionFields(Cursor.FCurrentRecord->Buffer());
    Cursor.FBOF = Cursor.FEOF = false;
    return true;
}

// Searches by key, settles on a record the view shows, then checks that this record still has the
// wanted key. A soft seek skips that check and returns the result of the search itself. The
// caller's buffer is filled even when nothing is found, with the record the cursor ended on.
bool TDataCursor::Find(bool KeyProvided, const uint8_t* Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                       uint16_t PartialLength, uint8_t* NewRecordBuffer) {
    if (IsRemote())
        return TRemoteBranch::Find(*this, KeyProvided, Buffer, SearchFieldCount, IsSoftSeek, PartialLength,
                                   NewRecordBuffer);
    if (Buffer == nullptr || FIndexPos >= IndexSlotCount) return false;
    const TCursorReadSection read(*this);
    TKeyScratch key;
    // A key passed in must be at least as long as the current index's key, since that many bytes
    // are copied whatever the field count.
    if (KeyProvided)
        std::memcpy(key.data(), Buffer, FTree.KeySize());
    else
        GetKeyValues(Buffer, key.data());
    int32_t length = 0;
    bool found =
        TKeySearch::SearchByKey(*this, key.data(), SearchFieldCount, PartialLength, IsSoftSeek, length);
    TKeySearch::SettleAfterSearch(*this);
    // A record the filters hide is not found.
    if (found && !IsSoftSeek)
        found = TCurrentRecord::CompareCurrentRecordToKey(*this, key.data(),
                                                          length != 0 ? length : FTree.KeySize());
    if (NewRecordBuffer != nullptr) std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return found;
}

// Looks for the whole key only, with no near match and no settling in either direction. On a miss
// the caller's buffer is left as it was.
bool TDataCursor::ExactFind(const uint8_t* Buffer, uint8_t* NewRecordBuffer) {
    if (Buffer == nullptr || FIndexPos >= IndexSlotCount) return false;
    TKeyScratch key;
    GetKeyValues(Buffer, key.data());
    if (!FindExactKey(key.data())) return false;
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionNone);
    if (NewRecordBuffer != nullptr) std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return true;
}

bool TDataCursor::CompareFind(const uint8_t* Buffer, int32_t SearchFieldCount) {
    if (Buffer == nullptr || FIndexPos >= IndexSlotCount) return false;
    const TCursorReadSection read(*this);
    TKeyScratch key;
    GetKeyValues(Buffer, key.data());
    const int32_t count = std::clamp<int32_t>(SearchFieldCount, 0, FTree.Key().KeyFieldCount());
    bool result = false;
    // A count of 0 or of all the fields takes the other branch, which searches with the whole key.
    if (count > 0 && count < FTree.Key().KeyFieldCount()) {
        const int32_t length = TKeySearch::SearchLength(*this, count, 0);
        FTree.Key().PadKeyLow(key.data(), length);
        FindKey(key.data(), true, false);
        // Equal leading bytes pass, and so does a smaller key; only an entry that sorts after the
        // wanted bytes gives false.
        result =
            RecordCount() > 0 && !(FBOF && FEOF) && FTree.CompareKeys(CurrentKey(), key.data(), length) <= 0;
    } else {
        result = FindKey(key.data(), true, false);
    }
    if (FEOF) TIndexNavigation::GotoLast(*this);
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionNone);
    return result;
}

// Uses an index that leads with the given fields if there is one, and otherwise reads the records
// in turn. When that index is not the current one, the search runs there and the cursor then
// returns to its own index, placed on the record found. The caller's buffer is filled only on
// success.
bool TDataCursor::Locate(uint16_t NumberOfFields, const TKeyFields& Fields, const uint8_t* RecordBuffer,
                         bool IsCaseInsensitive, uint16_t LastPartialLength, uint8_t* NewRecordBuffer) {
    if (RecordBuffer == nullptr) return false;
    // The list ends at its first 0, and never past its 128 entries.
    uint16_t count = 0;
    while (count < std::min<uint16_t>(NumberOfFields, MaxKeyFields) && Fields[count] != 0)
        ++count;
    if (count == 0) return false;
    // Checked before the remote branch and before any move, so a bad field number raises with the
    // cursor where it was.
    for (uint16_t i = 0; i < count; ++i)
        if (Fields[i] > FieldCount()) FContext.RaiseError(VELQOR_OUTOFRANGE, std::to_string(Fields[i]));
    if (IsRemote())
        return TRemoteBranch::Locate(*this, count, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength,
                                     NewRecordBuffer);
    uint8_t x = 0;
    // A range holds keys of the current index, so while one is in effect another index cannot be
    // used and the records of the view are read instead.
    if (!IndexAvailableForFields(count, Fields, IsCaseInsensitive, false, x) ||
        (FRangeInEffect && x != FIndexPos))
        return TCurrentRecord::LocateByReading(*this, count, Fields, RecordBuffer, IsCaseInsensitive,
                                               LastPartialLength, NewRecordBuffer);
    const TCursorReadSection read(*this);
    const uint8_t own = FIndexPos;
    // Another index's keys say nothing of the view's range.
    if (x != own) FFilters.UseFilterBitmaps();
    bool found = false;
    TKeyScratch key;
    int32_t length = 0;
    try {
        SelectIndex(x);
        GetKeyValues(RecordBuffer, key.data());
        const bool partial = LastPartialLength != 0;
        // With a partial length the last field is not counted as a whole one: two fields and a
        // partial length of 3 search one full field plus 3 characters of the second.
        const int32_t fields = partial ? count - 1 : count;
        // Through another index only the record is wanted: a whole unique
        // key of a live record is read without standing on that index. Any
        // other case takes the full search, which settles as the view does.
        const bool recordOnly = x != own && !partial && !FFilters.FiltersInEffect() &&
                                FTree.Key().KeyUnique() && fields == FTree.Key().KeyFieldCount();
        found = recordOnly && TCurrentRecord::ReadRecordOfKey(*this, key.data());
        if (!found) {
            found = TKeySearch::SearchByKey(*this, key.data(), fields, LastPartialLength, partial, length);
            // Whole unique keys compare in full.
            if (length == 0 && partial) length = TKeySearch::SearchLength(*this, fields, LastPartialLength);
            TKeySearch::SettleAfterSearch(*this);
        }
    } catch (...) {
        // A failure must not leave the cursor on the borrowed index: its own is selected again and
        // the position restored before the error goes on.
        SelectIndex(own);
        TCurrentRecord::RepositionCurrentRecord(*this);
        throw;
    }
    // On the cursor's own index, settling may have moved to a neighbour, so the record is compared
    // with the wanted key once more.
    if (x == own) {
        if (found)
            found = TCurrentRecord::CompareCurrentRecordToKey(*this, key.data(),
                                                              length != 0 ? length : FTree.KeySize());
    } else {
        SelectIndex(own);
        // Tells whether the search left a record to return to; without one there is no key to look
        // for in the cursor's own index.
        const bool had = FCurrentRecord->Number() != 0;
        // The page is blanked and numbered 0 before the search below, so that the position comes
        // from that search and not from a page read earlier.
        FTree.CurrentPage()->Initialize(FIndexPos);
        FTree.CurrentPage()->SetNumber(0);
        TKeyScratch ownKey;
        GetKeyValues(FCurrentRecord->Buffer(), ownKey.data());
        if (had) {
            FindKey(ownKey.data(), true, false);
            TCurrentRecord::RefreshCurrentRecord(*this, DirectionNone);
        } else {
            TIndexNavigation::SetEmpty(*this);
            CalcRangeSequenceNumbers();
        }
        // The record counts as found only if the cursor's own index holds its key too; a near hit
        // on another key is a miss.
        found = found && had && !(FBOF && FEOF) &&
                FTree.CompareKeys(CurrentKey(), ownKey.data(), FTree.KeySize()) == 0;
    }
    if (found && NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), RecordSize());
    return found;
}

// Reads the view from its beginning and stops at the first record whose fields all match, leaving
// the cursor there. If there is none, the earlier position is restored.
bool TCurrentRecord::LocateByReading(TDataCursor& Cursor, uint16_t Count,
                                     const TDataCursor::TKeyFields& Fields, const uint8_t* RecordBuffer,
                                     bool IsCaseInsensitive, uint16_t LastPartialLength,
                                     uint8_t* NewRecordBuffer) {
    // Each field's wanted value in its key form (texts upper-cased for a
    // case-insensitive search), compared with each record's in the same form.
    struct TWanted {
        uint16_t FieldNum;
        const TFieldDefinition* Definition;
        std::vector<uint8_t> Key;
        int32_t CompareLength;
    };
    std::vector<TWanted> wanted;
    std::vector<uint8_t> value;
    // Used for the wanted values and for each record, so both sides get the same form. The shared
    // value buffer is cleared first, so that no bytes of an earlier field or record remain in it.
    auto keyOf = [&](const TWanted& Field, const uint8_t* Record, uint8_t* Key) {
        bool blank = true;
        std::fill(value.begin(), value.end(), 0);
        Cursor.FLayout.GetPhysicalField(Field.FieldNum, Record, value.data(), blank);
        if (blank) std::fill(value.begin(), value.end(), 0);
        // The leading byte separates a blank field from one that holds a zero or empty value; it
        // is part of each comparison.
        Key[0] = blank ? 0 : 1;
        FieldValueToKey(*Field.Definition, value.data(), Key, Cursor.FContext.LocaleID,
                        IsCaseInsensitive && Field.Definition->DataType == dtString);
    };
    for (uint16_t i = 0; i < Count; ++i) {
        const TFieldDefinition& definition = Cursor.FLayout.GetPhysicalFieldDefinition(Fields[i]);
        const int32_t bytes = 1 + GetFieldKeySize(definition);
        // For a text field of 21 key bytes and a partial length of 3, 4 bytes are compared: the
        // leading byte and three characters. Fields that are not text are compared in full even
        // when a partial length is given.
        int32_t compare = bytes;
        // A partial text compares its leading characters only.
        if (i == Count - 1 && LastPartialLength != 0 && definition.DataType == dtString)
            compare = std::min<int32_t>(bytes, 1 + LastPartialLength);
        wanted.push_back({Fields[i], &definition, std::vector<uint8_t>(static_cast<size_t>(bytes)), compare});
        // The one buffer grows to fit the largest field, and must do so before the first key is
        // built below.
        value.resize(std::max<size_t>(value.size(), definition.DataSize + 1u));
    }
    for (TWanted& field : wanted)
        keyOf(field, RecordBuffer, field.Key.data());

    const TCursorReadSection read(Cursor);
    std::vector<uint8_t> mark(Cursor.BookmarkSize());
    Cursor.GetBookmark(mark.data());
    // Taken before the move to the beginning; on a miss these flags are checked before the
    // bookmark is used.
    const bool wasBOF = Cursor.FBOF, wasEOF = Cursor.FEOF;
    std::vector<uint8_t> record(Cursor.RecordSize());
    std::vector<uint8_t> key;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == TDataCursor::NavOk) {
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const TWanted& field) {
            key.assign(field.Key.size(), 0);
            keyOf(field, record.data(), key.data());
            return std::memcmp(key.data(), field.Key.data(), static_cast<size_t>(field.CompareLength)) == 0;
        });
        if (matches) {
            if (NewRecordBuffer != nullptr) std::memcpy(NewRecordBuffer, record.data(), Cursor.RecordSize());
            return true;
        }
    }
    // Not found: back where the search started.
    if (wasBOF)
        Cursor.SetToBegin();
    else if (wasEOF)
        Cursor.SetToEnd();
    else
        Cursor.SetToBookmark(mark.data(), true, true);
    return false;
}

// Returns the lowest index position whose key begins with the given fields in the given order; the
// index may have more fields after them. When none fits, AvailableIndexPos is left unchanged.
bool TDataCursor::IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields,
                                          bool IsCaseInsensitive, bool MatchDescending,
                                          uint8_t& AvailableIndexPos) const {
    TIndexDefinition wanted;
    const uint16_t count = std::min<uint16_t>(NumberOfFields, MaxKeyFields);
    wanted.KeyFieldCount = static_cast<uint8_t>(std::min<uint16_t>(count, 255));
    std::copy_n(Fields.begin(), count, wanted.KeyFields.begin());
    wanted.KeyCaseInsensitive = IsCaseInsensitive;
    const uint8_t last = Table().IndexCount();
    // The index count is itself a valid position: with a count of 2, positions 0, 1 and 2 are
    // tried.
    for (uint8_t pos = 0; pos <= last && pos < IndexSlotCount; ++pos) {
        if (CompareIndexDefinitions(wanted, GetIndexDefinition(pos), true, MatchDescending)) {
            AvailableIndexPos = pos;
            return true;
        }
    }
    return false;
}

// The test is one-sided: only First's fields are walked, up to its first 0. With
// PartialFieldsMatch, fields 3, 5 match an index on 3, 5, 7, but not one on 5, 3, and fields 3, 5,
// 7 do not match an index on 3, 5.
bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                                          bool PartialFieldsMatch, bool DescendingFieldsMatch) const {
    // Case sensitivity matters only if a text field is among the wanted ones; an index on numbers
    // alone serves either kind of search.
    bool caseCounts = false;
    for (int32_t i = 0; i < MaxKeyFields && First.KeyFields[i] != 0; ++i) {
        const uint16_t number = First.KeyFields[i];
        if (number <= FieldCount() && FLayout.GetPhysicalFieldDefinition(number).DataType == dtString) {
            caseCounts = true;
            break;
        }
    }
    if (!PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
    if (DescendingFieldsMatch && First.KeyDescending != Second.KeyDescending) return false;
    if (caseCounts && First.KeyCaseInsensitive != Second.KeyCaseInsensitive) return false;
    for (int32_t i = 0; i < MaxKeyFields && First.KeyFields[i] != 0; ++i) {
        if (Second.KeyFields[i] != First.KeyFields[i]) return false;
        if (DescendingFieldsMatch && Second.KeyDescendingFields[i] != First.KeyDescendingFields[i])
            return false;
    }
    return true;
}

// Makes one end of a range. When the key is given in part, or may repeat, the bytes after the
// counted fields are padded low for the beginning and high for the end, so that the range takes in
// the keys that share those fields. A whole unique key is left as it is.
void TKeySearch::MakeRangeKey(TDataCursor& Cursor, bool KeysProvided, const uint8_t* Buffer,
                              int32_t FieldCount, bool High, uint8_t* Key) {
    if (Buffer == nullptr || Cursor.FIndexPos >= IndexSlotCount) {
        std::memset(Key, 0, MaxKeyBufferSize);
        return;
    }
    // Only the key's own bytes are written; past them the buffer keeps what
    // it held.
    std::memset(Key, 0, Cursor.FTree.KeySize());
    if (KeysProvided)
        std::memcpy(Key, Buffer, Cursor.FTree.KeySize());
    else
        Cursor.GetKeyValues(Buffer, Key);
    int32_t count = std::clamp<int32_t>(FieldCount, 0, Cursor.FTree.Key().KeyFieldCount());
    if ((count > 0 && count < Cursor.FTree.Key().KeyFieldCount()) || !Cursor.FTree.Key().KeyUnique()) {
        // For a key that is not unique, a count of 0 means all its fields.
        if (count == 0) count = Cursor.FTree.Key().KeyFieldCount();
        const int32_t length = TKeySearch::SearchLength(Cursor, count, 0);
        if (High)
            Cursor.FTree.Key().PadKeyHigh(Key, length);
        else
            Cursor.FTree.Key().PadKeyLow(Key, length);
    }
}

// Both ends are set before the range is activated; then the bounds and filters are worked out
// anew, and last the current record is repositioned, as it may lie outside the new range.
void TDataCursor::SetRange(bool KeysProvided, const uint8_t* BeginBuffer, int32_t BeginFieldCount,
                           const uint8_t* EndBuffer, int32_t EndFieldCount) {
    if (IsRemote())
        return TRemoteBranch::SetRange(*this, KeysProvided, BeginBuffer, BeginFieldCount, EndBuffer,
                                       EndFieldCount);
    const TCursorReadSection read(*this);
    TKeyScratch key;
    // One scratch key serves both ends, so the begin key has to be handed over before the end key
    // is built in its place.
    TKeySearch::MakeRangeKey(*this, KeysProvided, BeginBuffer, BeginFieldCount, false, key.data());
    TIndexNavigation::SetBeginKey(*this, key.data());
    TKeySearch::MakeRangeKey(*this, KeysProvided, EndBuffer, EndFieldCount, true, key.data());
    TIndexNavigation::SetEndKey(*this, key.data());
    TIndexNavigation::ActivateRange(*this);
    RefreshRangeAndFilters();
    TCurrentRecord::RepositionCurrentRecord(*this);
}

// Follows the same order as SetRange: the range goes first, then bounds and filters are refreshed,
// and the reposition comes last so that it works on the widened view.
void TDataCursor::ResetRange() {
    if (IsRemote()) return TRemoteBranch::Move(*this, TRemoteMove::ResetRange);
    const TCursorReadSection read(*this);
    TIndexNavigation::ClearRange(*this);
    RefreshRangeAndFilters();
    TCurrentRecord::RepositionCurrentRecord(*this);
}

} // namespace velqor
