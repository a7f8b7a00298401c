#pragma once
// The text index's words: the keys of the words of a record's text-indexed
// fields, put in, moved, taken out and checked as its records change, and
// the word lists of texts and search texts.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TBlobBuffer;
class TIndexKey;
class TKeyRuns;

struct TDataCursorParts::TTextIndexWords {
    // A text-indexed MEMO field's open value that a record change writes.
    struct TTextMemo {
        uint16_t FieldNum = 0;
        TBlobBuffer* Value = nullptr;
    };
    // The words of every live record into the selected, empty text index.
    static void BuildTextIndexOverSlots(TDataCursor& Cursor);
    // Whether the stored field at FieldNum is a key field of the text index.
    static bool IsTextIndexedField(const TDataCursor& Cursor, uint16_t FieldNum);
    // The words of Text under the cursor's space and include characters,
    // each once (without case): PartialWords keeps '*' as a word character
    // (search texts), Occurrences counts each word's occurrences instead of
    // keeping its first position.
    static void BuildTextWordList(TDataCursor& Cursor, const std::string& FieldName, bool PartialWords,
                                  bool Occurrences, std::string_view Text, TLocaleStringList& WordList);
    // The record's words into an index that holds none of them (rebuilds).
    static void BuildTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer, int32_t RecordNumber);
    // Whether every word of the record has its key, pointing to the slot.
    static bool VerifyTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer, int32_t RecordNumber);
    // The dirty open values of the record's text-indexed MEMO fields, taken
    // before the change writes them (the write leaves them clean). Each
    // holds the value the text index has words of (as opened) and the new.
    static std::vector<TTextMemo> WrittenTextMemos(const TDataCursor& Cursor, const uint8_t* RecordBuffer);
    // Once the change is stored, the index has the words of the new values.
    static void SettleTextMemos(const std::vector<TTextMemo>& Memos);
    // Text-index upkeep of a record change: the keys of the words of the
    // record (in slot RecordNumber) in, moved or out; a MEMO's words come
    // from Memos when appending or modifying, from its stored value when
    // deleting, which is done before the change empties the value. Each key
    // change is kept in the change's undo list.
    static void AddTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer, int32_t RecordNumber,
                                  const std::vector<TTextMemo>& Memos);
    // True when a key changed.
    static bool UpdateTextIndexWords(TDataCursor& Cursor, const uint8_t* OldRecordBuffer,
                                     const uint8_t* NewRecordBuffer, int32_t RecordNumber,
                                     const std::vector<TTextMemo>& Memos);
    static void DeleteTextIndexWords(TDataCursor& Cursor, const uint8_t* RecordBuffer, int32_t RecordNumber);
    static const TIndexDefinition& TextIndexDefinition(const TDataCursor& Cursor) {
        return Cursor.GetIndexDefinition(TextIndexPos);
    }
    // Each text-indexed field's definition, in key-field order.
    template <class TEach> static void ForEachTextField(TDataCursor& Cursor, TEach Each);
    // A string field's text in a record buffer; empty when blank.
    static std::string FieldText(const TDataCursor& Cursor, const TFieldDefinition& Field,
                                 const uint8_t* RecordBuffer);
    // A MEMO field's stored value, read whole (plain, whatever the chain
    // stores); empty when NULL.
    static std::string StoredMemoText(TDataCursor& Cursor, const TFieldDefinition& Field,
                                      const uint8_t* RecordBuffer);
    // The text of a string field, or of a MEMO as stored.
    static std::string StoredFieldText(TDataCursor& Cursor, const TFieldDefinition& Field,
                                       const uint8_t* RecordBuffer);
    // A field's text after the text filter hook, as a word list.
    static void FieldWordList(TDataCursor& Cursor, const std::string& FieldName, std::string_view Text,
                              TLocaleStringList& WordList);
    static bool IsStopWord(const TDataCursor& Cursor, const std::string& Word);
    // The key of Word in field FieldNum of the record with that ID.
    static void MakeWordKey(const TDataCursor& Cursor, uint16_t FieldNum, const std::string& Word,
                            int32_t RecordID, uint8_t* Key) {
        MakeWordKey(Cursor, Cursor.KeySize(), FieldNum, Word, RecordID, Key);
    }
    static void MakeWordKey(const TDataCursor& Cursor, uint16_t KeySize, uint16_t FieldNum,
                            const std::string& Word, int32_t RecordID, uint8_t* Key);
    // A bound of the keys of Prefix in the text index of TextKey (Whole: of
    // that word exactly, else of every word starting with it), the rest
    // padded low or high.
    static void MakeWordRangeKey(const TDataCursor& Cursor, const TIndexKey& TextKey, uint16_t FieldNum,
                                 const std::string& Prefix, bool Whole, bool High, uint8_t* Key);
    // Each word of Text (stop words only when StopWordsToo) as its key, while
    // Each answers true.
    template <class TEach>
    static void ForEachWordKey(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                               int32_t RecordID, std::string_view Text, bool StopWordsToo, TEach Each);
    static void InsertWordKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber);
    // The word keys a build gathered into Runs, into the text index.
    static void InsertWordKeys(TDataCursor& Cursor, TKeyRuns& Runs);
    // Runs' keys into the current index, in their order: bottom-up into an
    // empty tree (EqualKeys: a key may equal the one before it), else one
    // by one.
    static void InsertRunKeys(TDataCursor& Cursor, TKeyRuns& Runs, bool EqualKeys);
    // False when the key is absent.
    static bool DeleteWordKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber);
    static void AddFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                              int32_t RecordNumber, int32_t RecordID, std::string_view Text);
    static bool UpdateFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                 int32_t RecordNumber, int32_t OldRecordID, int32_t NewRecordID,
                                 std::string_view OldText, std::string_view NewText);
    static bool DeleteFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                 int32_t RecordNumber, int32_t RecordID, std::string_view Text);
    static bool VerifyFieldWords(TDataCursor& Cursor, uint16_t FieldNum, const std::string& FieldName,
                                 int32_t RecordNumber, int32_t RecordID, std::string_view Text);
    // The search words that take part: prefix words, and the others unless
    // stop words.
    static std::vector<std::string> EffectiveSearchWords(TDataCursor& Cursor, const std::string& FieldName,
                                                         std::string_view SearchWords);
};

} // namespace velqor
