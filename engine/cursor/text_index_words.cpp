// The text index's keys: one per record, text-indexed field (a string or a
// MEMO) and distinct word that is not a stop word. Record changes add, move
// and remove them; every key change goes through the change's undo list, so
// a change that fails part-way leaves no word behind. A MEMO's words come
// from the value a change writes, or from the value as stored.
//
// Removal never trusts the stop words of today: a word is removed whenever
// its key is there, so records stay changeable after the stop words did.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/blob_chains.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/record_undo.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/text_index_key.h"
#include "engine/cursor/text_index_params.h"
#include "engine/cursor/text_index_selection.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/sort_keys.h"

namespace velqor {

namespace {

// The record ID is stored in the record and becomes the last part of each word key. It is not the
// record number, which is the slot that the key points to.
int32_t RecordIDOf(const uint8_t* RecordBuffer) {
    return GetLE<int32_t>(RecordBuffer + RecordIDOffset);
}

// Both tests are needed: a blob of another subtype is not text and gets no words.
bool IsMemo(const TFieldDefinition& Field) {
    return Field.DataType == dtBlob && Field.SubType == fsMemo;
}

// Returns a view on the vector's bytes without copying them, so it is valid only while the vector
// lives unchanged.
std::string_view BytesText(const std::vector<uint8_t>& Bytes) {
    return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
}

std::string_view ValueText(const TBlobBuffer& Value) {
    return {reinterpret_cast<const char*>(Value.Buffer()), static_cast<size_t>(Value.Size())};
}

} // namespace

// Field number 0 marks an unused entry, so it is turned away first. The list is filled from the
// front, and the first zero ends it.
bool TTextIndexWords::IsTextIndexedField(const TDataCursor& Cursor, uint16_t FieldNum) {
    if (FieldNum == 0) return false;
    const TIndexDefinition& text = TextIndexDefinition(Cursor);
    for (uint16_t entry : text.KeyFields) {
        if (entry == 0) break;
        if (entry == FieldNum) return true;
    }
    return false;
}

void TTextIndexWords::BuildTextWordList(TDataCursor& Cursor, const std::string& FieldName, bool PartialWords,
                                        bool Occurrences, std::string_view Text,
                                        TLocaleStringList& WordList) {
    // Must come first: it loads the parameters whose space and include characters are passed on
    // below, and which IsStopWord reads later.
    TTextIndexParams::GetTextIndexParams(Cursor);
    // Set before the hook fills the list, so that words are compared under the table's locale from
    // the start.
    WordList.SetLocaleID(Cursor.FContext.LocaleID);
    Cursor.FContext.Engine->Hooks().BuildWordList(
        Cursor.TableName(), FieldName, reinterpret_cast<const uint8_t*>(Text.data()),
        static_cast<int32_t>(Text.size()), WordList, Cursor.FParts->TextParams.SpaceChars(),
        Cursor.FParts->TextParams.IncludeChars(), Occurrences, PartialWords);
}

void TTextIndexWords::FieldWordList(TDataCursor& Cursor, const std::string& FieldName, std::string_view Text,
                                    TLocaleStringList& WordList) {
    // Gives the filter hook a place to put changed text. The view it returns may point in here, so
    // the string has to live until the word list is built.
    std::string filtered;
    const std::string_view text =
        Cursor.FContext.Engine->Hooks().TextIndexFilter(Cursor.TableName(), FieldName, Text, filtered);
    BuildTextWordList(Cursor, FieldName, false, false, text, WordList);
}

// Only reads the parameters and does not load them. Callers here build a word list first, which
// does the loading.
bool TTextIndexWords::IsStopWord(const TDataCursor& Cursor, const std::string& Word) {
    return Cursor.FParts->TextParams.IsStopWord(Word);
}

// Calls Each for the text-indexed fields in index order, up to the first zero entry. Each returns
// nothing and cannot end the loop, so a caller that wants to stop has to skip the remaining calls
// itself.
template <class TEach> void TTextIndexWords::ForEachTextField(TDataCursor& Cursor, TEach Each) {
    const TIndexDefinition& text = TextIndexDefinition(Cursor);
    for (uint16_t entry : text.KeyFields) {
        if (entry == 0) break;
        const TFieldDefinition& field = Cursor.FLayout.GetPhysicalFieldDefinition(entry);
        if (field.DataType != dtString && !IsMemo(field)) continue;
        Each(entry, field);
    }
}

std::string TTextIndexWords::FieldText(const TDataCursor& Cursor, const TFieldDefinition& Field,
                                       const uint8_t* RecordBuffer) {
    // One byte more than the field's size keeps a zero after the text even when it fills the
    // field: 41 bytes for 40 characters.
    std::vector<uint8_t> value(static_cast<size_t>(Field.DataSize) + 1, 0);
    bool blank = true;
    Cursor.FLayout.GetPhysicalField(Field.FieldNum, RecordBuffer, value.data(), blank);
    if (blank) return {};
    const char* text = reinterpret_cast<const char*>(value.data());
    // Ends the text at its first zero, so the padding of a short value never reaches the word
    // list.
    return std::string(text, strnlen(text, Field.DataSize));
}

std::string TTextIndexWords::StoredMemoText(TDataCursor& Cursor, const TFieldDefinition& Field,
                                            const uint8_t* RecordBuffer) {
    // The field's bytes in the record are a flag, zero when there is no value, then the block
    // number at offset 1 and the signature at offset 5, four bytes each.
    if (RecordBuffer[Field.Offset] == 0) return {};
    // Read from its chain without a handle: the caller already reads or
    // changes the table.
    TBlobBuffer value(Cursor);
    value.SetFieldDefinition(Field);
    value.SetBlockNumber(GetLE<int32_t>(RecordBuffer + Field.Offset + 1));
    value.SetSignature(GetLE<int32_t>(RecordBuffer + Field.Offset + 5));
    if (!TBlobChains::ReadBlobBlocks(Cursor, value)) Cursor.RaiseError(VELQOR_MEMOCORRUPT);
    // Copies the text, because the buffer behind the view goes away with value on return.
    return std::string(ValueText(value));
}

std::string TTextIndexWords::StoredFieldText(TDataCursor& Cursor, const TFieldDefinition& Field,
                                             const uint8_t* RecordBuffer) {
    return IsMemo(Field) ? StoredMemoText(Cursor, Field, RecordBuffer)
                         : FieldText(Cursor, Field, RecordBuffer);
}

// Finds the open MEMO values that the current change has written. The pointers belong to the open
// blobs, so the list can be used only while those stay open.
std::vector<TTextIndexWords::TTextMemo> TTextIndexWords::WrittenTextMemos(const TDataCursor& Cursor,
                                                                          const uint8_t* RecordBuffer) {
    std::vector<TTextMemo> memos;
    if (Cursor.FLayout.BlobFieldCount() == 0) return memos;
    for (uint16_t entry : TextIndexDefinition(Cursor).KeyFields) {
        if (entry == 0) break;
        // A field without a valid handle in this record was not opened for the change, so it has
        // nothing new to index.
        if (!IsMemo(Cursor.FLayout.GetPhysicalFieldDefinition(entry)) ||
            !Cursor.ValidBlobHandle(entry, RecordBuffer, true))
            continue;
        TBlobBuffer& value = TOpenBlobs::FieldBlobBuffer(Cursor, entry, RecordBuffer, true);
        // A private copy is never written back.
        if (value.IsDirty() && value.OpenMode() != TBlobBuffer::omCopy) memos.push_back({entry, &value});
    }
    return memos;
}

void TTextIndexWords::SettleTextMemos(const std::vector<TTextMemo>& Memos) {
    for (const TTextMemo& memo : Memos)
        memo.Value->SaveBuffer();
}

// Builds the key as the byte 1, the field number, the upper-cased word and the record ID. The ID
// makes the keys of two records with the same word differ.
void TTextIndexWords::MakeWordKey(const TDataCursor& Cursor, uint16_t KeySize, uint16_t FieldNum,
                                  const std::string& Word, int32_t RecordID, uint8_t* Key) {
    // Clears what an earlier word left in the buffer. Without the zeros after a short word, the
    // same word could give different keys and would not be found again.
    std::memset(Key, 0, KeySize);
    Key[0] = 1;
    // The high byte comes first so that keys sort by field number: field 2 is written as 0, 2 and
    // field 256 as 1, 0.
    Key[1] = static_cast<uint8_t>(FieldNum >> 8);
    Key[2] = static_cast<uint8_t>(FieldNum);
    std::string upper = Word.substr(0, TextWordLength - 1);
    UpperCaseByLocale(Cursor.FContext.LocaleID, upper);
    std::memcpy(Key + TextWordOffset, upper.data(), upper.size());
    EncodeIntegerKey(RecordID, Key + TextIDOffset);
}

// Makes one end of a search range. With Whole the padding starts at the ID, so the range takes in
// every record with exactly that word; otherwise it starts right after the prefix and takes in
// every longer word too.
void TTextIndexWords::MakeWordRangeKey(const TDataCursor& Cursor, const TIndexKey& TextKey, uint16_t FieldNum,
                                       const std::string& Prefix, bool Whole, bool High, uint8_t* Key) {
    // The ID of 0 only fills the place, since the padding below covers it in both cases.
    MakeWordKey(Cursor, TextKey.KeySize(), FieldNum, Prefix, 0, Key);
    // For the prefix AP the padding starts at TextWordOffset + 2, and for an empty prefix at the
    // word's first byte, which covers all words of the field. The minimum matches the cut
    // MakeWordKey makes in a long word.
    const int32_t from =
        Whole ? TextIDOffset : TextWordOffset + std::min<int32_t>(Prefix.size(), TextWordLength - 1);
    if (High)
        TextKey.PadKeyHigh(Key, from);
    else
        TextKey.PadKeyLow(Key, from);
}

// Adds one key to the tree that is selected at the moment. The undo entry names TextIndexPos, so
// the caller must have the text index selected, as the public methods do with TTextIndexSelection.
void TTextIndexWords::InsertWordKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber) {
    // While WordKeyRuns is set, keys are gathered there instead; they reach neither the tree nor
    // the undo list from here.
    if (Cursor.FParts->WordKeyRuns != nullptr) {
        Cursor.FParts->WordKeyRuns->Add(Key, RecordNumber);
        return;
    }
    // Called before the tree is touched, so an exception thrown from it leaves this key out. The
    // undo entry follows the insert, and so the list never names a key that was not added.
    Cursor.ChangeStepReached(TDataCursor::csIndexKey);
    Cursor.FTree.InsertIndexKey(Key, RecordNumber);
    if (Cursor.FParts->ChangeUndo != nullptr)
        Cursor.FParts->ChangeUndo->KeyInserted(TextIndexPos, Key, Cursor.FTree.KeySize(), RecordNumber);
}

bool TTextIndexWords::DeleteWordKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber) {
    // An absent key is no error: a word that was a stop word when the record was written has none.
    // Nothing is then changed, reported or noted for undo.
    if (!Cursor.FTree.KeyExists(Key)) return false;
    Cursor.ChangeStepReached(TDataCursor::csIndexKey);
    Cursor.FTree.DeleteIndexKey(Key);
    if (Cursor.FParts->ChangeUndo != nullptr)
        Cursor.FParts->ChangeUndo->KeyDeleted(TextIndexPos, Key, Cursor.FTree.KeySize(), RecordNumber);
    return true;
}

// Turns a field's text into keys and hands them to Each one at a time, stopping when Each returns
// false. With StopWordsToo the stop words come as well, which removal needs.
template <class TEach>
void TTextIndexWords::ForEachWordKey(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                     int32_t RecordID, std::string_view Text, bool StopWordsToo, TEach Each) {
    TLocaleStringList words;
    FieldWordList(Cursor, FieldName, Text, words);
    // One buffer serves all the words, so Each must not keep the pointer after it returns.
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (int i = 0; i < words.Count(); ++i) {
        if (!StopWordsToo && IsStopWord(Cursor, words.Strings(i))) continue;
        MakeWordKey(Cursor, FieldNum, words.Strings(i), RecordID, key.data());
        if (!Each(key.data())) return;
    }
}

void TTextIndexWords::AddFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                    int32_t RecordNumber, int32_t RecordID, std::string_view Text) {
    ForEachWordKey(Cursor, FieldNum, FieldName, RecordID, Text, false, [&](const uint8_t* Key) {
        InsertWordKey(Cursor, Key, RecordNumber);
        return true;
    });
}

// Changes only the words that differ. For "red green" turned into "green blue" with the same
// record ID, green drops out of both lists, red loses its key and blue gets one.
bool TTextIndexWords::UpdateFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                       int32_t RecordNumber, int32_t OldRecordID, int32_t NewRecordID,
                                       std::string_view OldText, std::string_view NewText) {
    TLocaleStringList added, removed;
    FieldWordList(Cursor, FieldName, NewText, added);
    FieldWordList(Cursor, FieldName, OldText, removed);
    // Words in both texts keep their keys.
    if (OldRecordID == NewRecordID) {
        // Runs from the end, so that deleting entry i does not shift the ones still to be visited.
        for (int i = added.Count() - 1; i >= 0; --i) {
            int at = 0;
            // The length is compared as well, so two spellings that the list takes as equal but
            // that differ in length are still handled as separate words.
            if (removed.Find(added.Strings(i), at) && removed.Strings(at).size() == added.Strings(i).size()) {
                removed.Delete(at);
                added.Delete(i);
            }
        }
    }
    bool changed = false;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    // No stop word test here: DeleteWordKey finds out whether a key exists, and only a key that
    // was really removed counts as a change.
    for (int i = 0; i < removed.Count(); ++i) {
        MakeWordKey(Cursor, FieldNum, removed.Strings(i), OldRecordID, key.data());
        if (DeleteWordKey(Cursor, key.data(), RecordNumber)) changed = true;
    }
    for (int i = 0; i < added.Count(); ++i) {
        if (IsStopWord(Cursor, added.Strings(i))) continue;
        MakeWordKey(Cursor, FieldNum, added.Strings(i), NewRecordID, key.data());
        InsertWordKey(Cursor, key.data(), RecordNumber);
        changed = true;
    }
    return changed;
}

// Asks for the stop words too and lets DeleteWordKey pass over those without a key. Returns true
// when at least one key went.
bool TTextIndexWords::DeleteFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                       int32_t RecordNumber, int32_t RecordID, std::string_view Text) {
    bool changed = false;
    ForEachWordKey(Cursor, FieldNum, FieldName, RecordID, Text, true, [&](const uint8_t* Key) {
        if (DeleteWordKey(Cursor, Key, RecordNumber)) changed = true;
        return true;
    });
    return changed;
}

// Stops at the first key that fails the check. A text without words, or with stop words only,
// counts as valid.
bool TTextIndexWords::VerifyFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                       int32_t RecordNumber, int32_t RecordID, std::string_view Text) {
    bool valid = true;
    ForEachWordKey(Cursor, FieldNum, FieldName, RecordID, Text, false, [&](const uint8_t* Key) {
        valid = TTableChecks::VerifyKey(Cursor, Key, RecordNumber);
        return valid;
    });
    return valid;
}

// Takes string fields from the record buffer but MEMO texts from the values in Memos, as
// WrittenTextMemos gathers them.
void TTextIndexWords::AddTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                        int32_t RecordNumber, const std::vector<TTextMemo>& Memos) {
    // A zero first entry means that the table has no text index, so the method returns before
    // selecting it.
    if (TextIndexDefinition(Cursor).KeyFields[0] == 0) return;
    // Stays in scope for the whole method, because the key calls below work on whichever tree the
    // cursor has selected.
    TTextIndexSelection selection(Cursor);
    const int32_t id = RecordIDOf(RecordBuffer);
    ForEachTextField(Cursor, [&](uint16_t FieldNum, const TFieldDefinition& Field) {
        if (!IsMemo(Field)) {
            const std::string text = FieldText(Cursor, Field, RecordBuffer);
            if (!text.empty()) AddFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, id, text);
            return;
        }
        // A MEMO the append did not write has no words.
        for (const TTextMemo& memo : Memos)
            if (memo.FieldNum == FieldNum)
                AddFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, id, ValueText(*memo.Value));
    });
}

bool TTextIndexWords::UpdateTextIndexWords(TDataCursor& Cursor, const uint8_t* OldRecordBuffer,
                                           const uint8_t* NewRecordBuffer, int32_t RecordNumber,
                                           const std::vector<TTextMemo>& Memos) {
    if (TextIndexDefinition(Cursor).KeyFields[0] == 0) return false;
    TTextIndexSelection selection(Cursor);
    // The two IDs can differ, and UpdateFieldWords then replaces all the keys of the fields it is
    // given.
    const int32_t oldID = RecordIDOf(OldRecordBuffer);
    const int32_t newID = RecordIDOf(NewRecordBuffer);
    bool changed = false;
    ForEachTextField(Cursor, [&](uint16_t FieldNum, const TFieldDefinition& Field) {
        if (!IsMemo(Field)) {
            const std::string oldText = FieldText(Cursor, Field, OldRecordBuffer);
            const std::string newText = FieldText(Cursor, Field, NewRecordBuffer);
            // Skips building two word lists when neither version has any text.
            if (oldText.empty() && newText.empty()) return;
            if (UpdateFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, oldID, newID, oldText,
                                 newText))
                changed = true;
            return;
        }
        // A MEMO the change did not write keeps its words.
        for (const TTextMemo& memo : Memos)
            if (memo.FieldNum == FieldNum &&
                UpdateFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, oldID, newID,
                                 BytesText(memo.Value->OldBuffer()), ValueText(*memo.Value)))
                changed = true;
    });
    return changed;
}

// Works from the record as stored, MEMO texts included, so it has to run while those values can
// still be read.
void TTextIndexWords::DeleteTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                           int32_t RecordNumber) {
    if (TextIndexDefinition(Cursor).KeyFields[0] == 0) return;
    TTextIndexSelection selection(Cursor);
    ForEachTextField(Cursor, [&](uint16_t FieldNum, const TFieldDefinition& Field) {
        // Stays empty when reading a MEMO fails, and the field is then passed over while the other
        // fields still lose their words.
        std::string text;
        try {
            text = StoredFieldText(Cursor, Field, RecordBuffer);
        } catch (const EVELQOREngineError&) {
            // A MEMO whose chain cannot be read must not keep its record from
            // being deleted; a repair takes out the words it leaves.
            if (!IsMemo(Field)) throw;
        }
        if (!text.empty())
            DeleteFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, RecordIDOf(RecordBuffer), text);
    });
}

// Indexes a record that is already in the table. Unlike AddTextIndexWords it reads MEMO texts from
// storage, since no change has them open. The keys go to WordKeyRuns when that is set.
void TTextIndexWords::BuildTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                          int32_t RecordNumber) {
    if (TextIndexDefinition(Cursor).KeyFields[0] == 0) return;
    TTextIndexSelection selection(Cursor);
    ForEachTextField(Cursor, [&](uint16_t FieldNum, const TFieldDefinition& Field) {
        const std::string text = StoredFieldText(Cursor, Field, RecordBuffer);
        if (!text.empty())
            AddFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber, RecordIDOf(RecordBuffer), text);
    });
}

// Checks that each word of the record has its key pointing to this slot. Surplus keys go unnoticed
// here; finding those takes a count of the keys.
bool TTextIndexWords::VerifyTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer,
                                           int32_t RecordNumber) {
    if (TextIndexDefinition(Cursor).KeyFields[0] == 0) return true;
    TTextIndexSelection selection(Cursor);
    bool valid = true;
    ForEachTextField(Cursor, [&](uint16_t FieldNum, const TFieldDefinition& Field) {
        // ForEachTextField cannot be stopped, so once a field has failed the others are skipped
        // here, and a later valid field cannot overwrite the result.
        if (!valid) return;
        const std::string text = StoredFieldText(Cursor, Field, RecordBuffer);
        if (!text.empty())
            valid = VerifyFieldWords(Cursor, FieldNum, Field.FieldName, RecordNumber,
                                     RecordIDOf(RecordBuffer), text);
    });
    return valid;
}

} // namespace velqor
