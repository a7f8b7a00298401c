/*
 * Checks the field and index definitions of a table and fills in what follows from them, in the
 * caller's own structures: trimmed names, data sizes, record offsets, key sizes and the defaults
 * of the primary index. Fields go first, because index keys are measured from the field
 * definitions. Definitions that fail are reported through FContext.RaiseError, on which the code
 * after a failed lookup relies not to return. The rest picks an index page size, tells whether a
 * field or index differs between two definitions, and turns key entries from field numbers into
 * positions, the form in which a table's own key fields are compared.
 */
#include "engine/cursor/definition_checks.h"

#include <algorithm>
#include <stdexcept>

#include "engine/cursor/cursor_limits.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/record_header.h"
#include "engine/support/char_classes.h"
#include "engine/support/engine_error.h"
#include "engine/support/number_text.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

constexpr size_t MaxPasswordLength = 128;
constexpr uint8_t MaxCompression = 9;

// Trims first, then cuts at MaxLength bytes without an error, so two long names that differ only
// past the limit become equal and are later refused as duplicates.
std::string TrimmedName(const std::string& Name, size_t MaxLength) {
    std::string name = TrimText(Name);
    if (name.size() > MaxLength) name.resize(MaxLength);
    return name;
}

// These two entries name the record's own ID and hash, which are not looked up in the field list,
// so callers test for them before a search by number.
bool IsPseudoField(uint16_t Entry) {
    return Entry == RecordIDFieldNum || Entry == RecordHashFieldNum;
}

// The result points into the caller's list and holds only until that list is resized; null when no
// field has the number.
const TFieldDefinition* FindFieldByNumber(std::span<const TFieldDefinition> Fields, uint16_t FieldNum) {
    for (const TFieldDefinition& field : Fields)
        if (field.FieldNum == FieldNum) return &field;
    return nullptr;
}

bool HasLengthLimit(uint8_t DataType) {
    return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// KeyUnique is not set here; CompletePrimaryIndex has set it before the call.
void MakeRecordIDIndex(TIndexDefinition& Definition) {
    Definition.KeyDescending = false;
    Definition.KeyCaseInsensitive = false;
    Definition.KeyFieldCount = 1;
    Definition.KeyFields.fill(0);
    Definition.KeyFields[0] = RecordIDFieldNum;
    Definition.KeySize = RecordIDKeySize;
    Definition.KeyDescendingFields.fill(false);
    Definition.KeyCompressionType = icNone;
    Definition.NoKeyStatistics = false;
}

// Slot 0: no name, unique; without key fields the record-ID index.
void CompletePrimaryIndex(TIndexDefinition& Definition) {
    Definition.IndexName.clear();
    Definition.KeyUnique = true;
    if (Definition.KeyFields[0] == 0) MakeRecordIDIndex(Definition);
}

// Guards the direct indexing of slots up to TextIndexPos. A short span is a caller's mistake, not
// a bad definition, so it throws invalid_argument instead of going through RaiseError.
void CheckIndexCount(std::span<TIndexDefinition> Indexes) {
    if (Indexes.size() < static_cast<size_t>(IndexSlotCount))
        throw std::invalid_argument("index definitions need all 32 slots");
}

} // namespace

// A table field takes one byte more than its key value, so a key size of 4 counts as 5; the record
// ID and hash have fixed sizes that already are the whole.
int32_t TDefinitionChecks::KeyFieldBytes(const TFieldDefinition& Field) {
    if (Field.FieldNum == RecordIDFieldNum) return RecordIDKeySize;
    if (Field.FieldNum == RecordHashFieldNum) return RecordHashKeySize;
    return 1 + GetFieldKeySize(Field);
}

// Slot 0 has its name cleared, so messages need a word in its place.
std::string TDefinitionChecks::IndexErrorName(int32_t Position, const TIndexDefinition& Definition) {
    return Position == 0 ? std::string("Primary") : Definition.IndexName;
}

// Fields and Indexes are completed in place while the checks run, so after an error they may be
// partly changed. Params stays as given.
void TDefinitionChecks::CheckTableDefinition(const TTableDefinitionParams& Params,
                                             std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                             std::span<TIndexDefinition> Indexes,
                                             bool AllowExpressionFields) const {
    if (Params.Encrypted) {
        // Only the length after trimming counts, so a password of blanks is refused like an empty
        // one; the trimmed text is not stored.
        const std::string password = TrimText(Params.Password);
        if (password.empty() || password.size() > MaxPasswordLength)
            FContext.RaiseError(VELQOR_INVALIDPASSWORD);
    }
    if (Params.LocaleID != 0 && !IsValidLocaleID(Params.LocaleID))
        FContext.RaiseError(VELQOR_CANNOTLOADLDDRV);
    if (Fields.empty() || Fields.size() > static_cast<size_t>(MaxFieldCount))
        FContext.RaiseError(VELQOR_FLDLIMIT);
    if (Params.IndexPageSize < 1024 || Params.IndexPageSize > 16384) FContext.RaiseError(VELQOR_INDEXLIMIT);
    // Refused here because CheckIndexDefinitions would only clamp the count and leave the surplus
    // indexes unchecked.
    if (NumberOfIndexes > MaxSecondaryIndexes) FContext.RaiseError(VELQOR_INDEXLIMIT);
    if (Params.BlobBlockSize < 64 || Params.BlobBlockSize > 65536) FContext.RaiseError(VELQOR_BLOBLIMIT);
    CheckFieldDefinitions(true, Fields, AllowExpressionFields);
    CheckIndexDefinitions(Params.IndexPageSize, Fields, NumberOfIndexes, Indexes);
}

// Compares the field only with those before it. Called in ascending order, as
// CheckFieldDefinitions does, this covers each pair once and finds the earlier names already
// trimmed.
void TDefinitionChecks::CheckFieldDefinition(std::vector<TFieldDefinition>& Fields, size_t Position,
                                             bool AllowExpressionFields) const {
    TFieldDefinition& field = Fields[Position];
    field.FieldName = TrimmedName(field.FieldName, MaxFieldNameLength);
    const std::string& name = field.FieldName;
    // The test for an empty name comes before name[0] is read. The two reserved names are refused
    // in whatever case they are written.
    if (name.empty() || CompareTextCI(name, "RecordID") == 0 || CompareTextCI(name, "RecordHash") == 0 ||
        !IsIdentStartChar(name[0]))
        FContext.RaiseError(VELQOR_INVALIDFIELDNAME, name);
    // A duplicate is reported at the second field of the pair.
    for (size_t i = 0; i < Position; ++i)
        if (CompareTextCI(Fields[i].FieldName, name) == 0) FContext.RaiseError(VELQOR_INVALIDFIELDNAME, name);
    if (!IsPseudoField(field.FieldNum)) {
        for (size_t i = 0; i < Position; ++i)
            if (Fields[i].FieldNum == field.FieldNum) FContext.RaiseError(VELQOR_INVALIDFLDTYPE, name);
    }
    if (field.DataType == dtUnknown) FContext.RaiseError(VELQOR_INVALIDFLDTYPE, name);
    // Wide-character fields have half the limit: a Length of 257 is refused for them and accepted
    // for the others. Types without a limit lose any Length they came with.
    if (HasLengthLimit(field.DataType)) {
        const uint16_t maxLength = field.SubType == fsWideChar ? 256 : 512;
        if (field.Length < 1 || field.Length > maxLength) FContext.RaiseError(VELQOR_INVALIDFLDTYPE, name);
    } else {
        field.Length = 0;
    }
    if (!IsValidDefaultValue(field.Default, field.DataType) ||
        !IsValidDefaultValue(field.Minimum, field.DataType) ||
        !IsValidDefaultValue(field.Maximum, field.DataType))
        FContext.RaiseError(VELQOR_INVALIDVCHKSTRUCT, name);
    // Level 0 suits every type; levels 1 to 9 are accepted for blobs only.
    if (field.Compression != 0 && (field.DataType != dtBlob || field.Compression > MaxCompression))
        FContext.RaiseError(VELQOR_INVALIDFLDTYPE, name);
    if (field.ExpressionField && !AllowExpressionFields) FContext.RaiseError(VELQOR_INVALIDFLDTYPE, name);
    if (field.DataType != dtBCD) field.Decimals = 0;
    // Derived last, once Length and Decimals have their final values; the offsets are then summed
    // from DataSize.
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
}

// Returns the record size, header included. Without AssignOffsets the stored offsets stay and the
// size is not held against MaxRecordSize.
int32_t TDefinitionChecks::CheckFieldDefinitions(bool AssignOffsets, std::vector<TFieldDefinition>& Fields,
                                                 bool AllowExpressionFields) const {
    // Summed in 32 bits so that a record too large is refused before a
    // 16-bit offset or record size wraps.
    int32_t offset = RecordHeaderSize;
    for (size_t i = 0; i < Fields.size(); ++i) {
        CheckFieldDefinition(Fields, i, AllowExpressionFields);
        TFieldDefinition& field = Fields[i];
        // An expression field is checked like the others but takes no room in the record, and its
        // Offset is left alone.
        if (field.ExpressionField) continue;
        // Each field takes one byte beyond its data. Data sizes 13 and 4 after a header of H bytes
        // give offsets H and H + 14 and a record size of H + 19.
        const int32_t next = offset + field.DataSize + 1;
        if (AssignOffsets) {
            if (next > MaxRecordSize) FContext.RaiseError(VELQOR_RECTOOBIG);
            field.Offset = static_cast<uint16_t>(offset);
        }
        offset = next;
    }
    return offset;
}

// NumberOfIndexes counts the secondary indexes only: with 1, slots 0 and 1 are checked. Later
// slots are left as they are, except the text index.
void TDefinitionChecks::CheckIndexDefinitions(int32_t IndexPageSize,
                                              const std::vector<TFieldDefinition>& Fields,
                                              uint8_t NumberOfIndexes,
                                              std::span<TIndexDefinition> Indexes) const {
    CheckIndexCount(Indexes);
    const int32_t count = std::min<int32_t>(NumberOfIndexes, MaxSecondaryIndexes);
    for (int32_t j = 0; j <= count; ++j) {
        TIndexDefinition& index = Indexes[j];
        if (j == 0) {
            CompletePrimaryIndex(index);
        } else {
            index.IndexName = TrimmedName(index.IndexName, MaxIndexNameLength);
            if (index.IndexName.empty() || !IsIdentStartChar(index.IndexName[0]))
                FContext.RaiseError(VELQOR_INVALIDINDEXNAME, {}, index.IndexName);
            // Starts at 1 since the primary has no name. The earlier names are trimmed by now, and
            // the second of two equal names is the one reported.
            for (int32_t k = 1; k < j; ++k)
                if (CompareTextCI(Indexes[k].IndexName, index.IndexName) == 0)
                    FContext.RaiseError(VELQOR_INDEXEXISTS, {}, index.IndexName);
        }
        CompleteIndexKey(IndexPageSize, Fields, index, j);
    }

    // The text index has a slot of its own outside the count, so it is completed even when there
    // are no secondary indexes.
    CompleteTextIndex(Fields, Indexes[TextIndexPos]);
}

// Name, key size and compression are fixed and do not depend on the fields. No fields at all is
// valid and gives a KeyFieldCount of 0.
void TDefinitionChecks::CompleteTextIndex(const std::vector<TFieldDefinition>& Fields,
                                          TIndexDefinition& text) const {
    text.IndexName = TextIndexName;
    text.KeySize = TextIndexKeySize;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
    int32_t walked = 0;
    for (int32_t i = 0; i < MaxKeyFields; ++i) {
        const uint16_t entry = text.KeyFields[i];
        if (entry == 0) {
            // The first 0 ends the key, and an entry right behind it is an error: {3, 0, 5} is
            // refused, {3, 5, 0} is not. The bound keeps the look ahead inside the array.
            if (i + 1 < MaxKeyFields && text.KeyFields[i + 1] != 0)
                FContext.RaiseError(VELQOR_INVALIDIDXDESC, IntToText(entry), text.IndexName);
            break;
        }
        ++walked;
        const TFieldDefinition* field = FindFieldByNumber(Fields, entry);
        if (field == nullptr) FContext.RaiseError(VELQOR_INVALIDIDXDESC, IntToText(entry), text.IndexName);
        if (field->DataType != dtString && !(field->DataType == dtBlob && field->SubType == fsMemo))
            FContext.RaiseError(VELQOR_SEARCHCOLREQD, field->FieldName, text.IndexName);
    }
    text.KeyFieldCount = static_cast<uint8_t>(walked);
}

// Sets KeyFieldCount and KeySize from the key entries, and only after all checks have passed.
void TDefinitionChecks::CompleteIndexKey(int32_t IndexPageSize, const std::vector<TFieldDefinition>& Fields,
                                         TIndexDefinition& index, int32_t Position) const {
    // Changes nothing when CheckIndexDefinitions has already done it; a direct call for slot 0
    // gets the same defaults.
    if (Position == 0) CompletePrimaryIndex(index);
    // A small page lowers the limit to a third of what its header leaves.
    const int32_t maxKeySize = std::min(MaxKeySize, (IndexPageSize - IndexPageHeaderSize) / 3);
    const std::string indexName = IndexErrorName(Position, index);
    int32_t keySize = 0;
    int32_t walked = 0;
    for (int32_t i = 0; i < MaxKeyFields; ++i) {
        const uint16_t entry = index.KeyFields[i];
        if (entry == 0) {
            if (i + 1 < MaxKeyFields && index.KeyFields[i + 1] != 0)
                FContext.RaiseError(VELQOR_INVALIDIDXDESC, IntToText(entry), indexName);
            break;
        }
        ++walked;
        if (entry == RecordIDFieldNum) {
            keySize += RecordIDKeySize;
        } else if (entry == RecordHashFieldNum) {
            keySize += RecordHashKeySize;
        } else {
            const TFieldDefinition* field = FindFieldByNumber(Fields, entry);
            if (field == nullptr) FContext.RaiseError(VELQOR_INVALIDIDXDESC, IntToText(entry), indexName);
            if (field->DataType == dtBlob)
                FContext.RaiseError(VELQOR_SEARCHCOLREQD, field->FieldName, index.IndexName);
            keySize += KeyFieldBytes(*field);
        }
    }
    // A size of 0 means a secondary index without key fields; the primary has at least the record
    // ID by now.
    if (keySize < 1 || keySize > maxKeySize) FContext.RaiseError(VELQOR_INVALIDKEY, {}, indexName);
    // Added after the limit test, so the KeySize of a non-unique index may exceed maxKeySize by
    // this suffix.
    if (!index.KeyUnique) keySize += NonUniqueKeySuffixSize;
    index.KeyFieldCount = static_cast<uint8_t>(walked);
    index.KeySize = static_cast<uint16_t>(keySize);
}

// Measures the keys without validating them, yet still writes to its arguments: the data sizes are
// set anew and slot 0 gets its defaults. The text index is not measured.
int32_t TDefinitionChecks::GetMaxPageSize(std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                          std::span<TIndexDefinition> Indexes) {
    CheckIndexCount(Indexes);
    for (TFieldDefinition& field : Fields)
        SetFieldDataSize(field);
    const int32_t count = std::min<int32_t>(NumberOfIndexes, MaxSecondaryIndexes);
    int32_t largest = 0;
    for (int32_t j = 0; j <= count; ++j) {
        TIndexDefinition& index = Indexes[j];
        if (j == 0) CompletePrimaryIndex(index);
        int32_t keySize = 0;
        for (int32_t i = 0; i < MaxKeyFields && index.KeyFields[i] != 0; ++i) {
            const uint16_t entry = index.KeyFields[i];
            if (entry == RecordIDFieldNum) {
                keySize += RecordIDKeySize;
            } else if (entry == RecordHashFieldNum) {
                // An entry that matches no field adds nothing here; CompleteIndexKey is where it
                // raises an error.
                keySize += RecordHashKeySize;
            } else if (const TFieldDefinition* field = FindFieldByNumber(Fields, entry)) {
                keySize += KeyFieldBytes(*field);
            }
        }
        if (!index.KeyUnique) keySize += NonUniqueKeySuffixSize;
        largest = std::max(largest, keySize);
    }
    // The bounds are inclusive: a largest key of 256 gives 4096, 257 gives 8192, and 513 gives
    // 16384. The non-unique suffix is part of that size.
    return largest <= 256 ? 4096 : largest <= 512 ? 8192 : 16384;
}

// The name is not compared, so a renamed field counts as unchanged. DataSize and DataDecimals must
// already be derived on both sides.
bool TDefinitionChecks::FieldDefinitionChanged(const TFieldDefinition& Old, const TFieldDefinition& New) {
    if (Old.FieldNum != New.FieldNum || Old.DataType != New.DataType || Old.DataSize != New.DataSize ||
        Old.DataDecimals != New.DataDecimals || Old.Required != New.Required ||
        Old.CharCase != New.CharCase || Old.Compression != New.Compression)
        return true;
    if (CompareTextCI(Old.Default, New.Default) != 0 || CompareTextCI(Old.Minimum, New.Minimum) != 0 ||
        CompareTextCI(Old.Maximum, New.Maximum) != 0)
        return true;
    // Only gaining auto-increment counts as a change; going from fsAutoInc to fsNone does not.
    return New.SubType == fsAutoInc && Old.SubType == fsNone;
}

// New must have been completed first, since its KeySize and KeyFieldCount are compared. A
// different index name alone is no change.
bool TDefinitionChecks::IndexDefinitionChanged(const TIndexDefinition& Old, const TIndexDefinition& New,
                                               std::span<const TFieldDefinition> TableFields,
                                               std::span<const TFieldDefinition> NewFields) const {
    if (Old.KeySize != New.KeySize || Old.KeyFieldCount != New.KeyFieldCount ||
        Old.KeyCaseInsensitive != New.KeyCaseInsensitive || Old.KeyUnique != New.KeyUnique ||
        Old.KeyCompressionType != New.KeyCompressionType || Old.NoKeyStatistics != New.NoKeyStatistics)
        return true;
    const TFieldDefinition recordID = MakeRecordIDField();
    const TFieldDefinition recordHash = MakeRecordHashField();
    // The pointers refer to the two locals above and are valid only within this call. Equal pseudo
    // entries compare one object with itself and so never differ.
    auto pseudoField = [&](uint16_t Entry) { return Entry == RecordIDFieldNum ? &recordID : &recordHash; };
    for (int32_t i = 0; i < MaxKeyFields && New.KeyFields[i] != 0; ++i) {
        const uint16_t oldEntry = Old.KeyFields[i];
        const uint16_t newEntry = New.KeyFields[i];
        // The table's key fields hold positions (the stored field numbers).
        const TFieldDefinition* oldField = nullptr;
        if (IsPseudoField(oldEntry))
            oldField = pseudoField(oldEntry);
        else if (oldEntry >= 1 && oldEntry <= TableFields.size())
            oldField = &TableFields[oldEntry - 1];
        else
            FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(oldEntry));
        // The new entries are looked up by field number, the old ones by position: an entry of 2
        // means TableFields[1] on the old side and the field numbered 2 on the new.
        const TFieldDefinition* newField =
            IsPseudoField(newEntry) ? pseudoField(newEntry) : FindFieldByNumber(NewFields, newEntry);
        if (newField == nullptr) FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(newEntry));
        if (oldEntry != newEntry || Old.KeyDescendingFields[i] != New.KeyDescendingFields[i] ||
            FieldDefinitionChanged(*oldField, *newField))
            return true;
    }
    return false;
}

// Replaces each field number with the field's position, counted from 1. Entries that match no
// stored field keep their value.
void TDefinitionChecks::RenumberKeyFields(TIndexDefinition& Definition,
                                          std::span<const TFieldDefinition> StoredFields) {
    for (int32_t i = 0; i < MaxKeyFields && Definition.KeyFields[i] != 0; ++i) {
        uint16_t& entry = Definition.KeyFields[i];
        if (IsPseudoField(entry)) continue;
        for (size_t pos = 0; pos < StoredFields.size(); ++pos) {
            if (StoredFields[pos].FieldNum == entry) {
                entry = static_cast<uint16_t>(pos + 1);
                // Needed for the result, not just for speed: entry has just changed, and a later
                // field could match the new value. With fields numbered 7 and 1, entry 7 becomes 1
                // and would go on to become 2.
                break;
            }
        }
    }
}

// Fields numbered 10, 20, 30 with a key of {30, 10} end as fields 1, 2, 3 with a key of {3, 1}.
// Running it again changes nothing.
void TDefinitionChecks::RenumberDefinitions(std::vector<TFieldDefinition>& StoredFields, uint8_t IndexCount,
                                            std::span<TIndexDefinition> Indexes) {
    CheckIndexCount(Indexes);
    const int32_t count = std::min<int32_t>(IndexCount, MaxSecondaryIndexes);
    for (int32_t j = 0; j <= count; ++j)
        RenumberKeyFields(Indexes[j], StoredFields);
    RenumberKeyFields(Indexes[TextIndexPos], StoredFields);
    // Must come after all indexes, the text index included, because their entries are matched
    // against the old numbers that this overwrites.
    for (size_t pos = 0; pos < StoredFields.size(); ++pos)
        StoredFields[pos].FieldNum = static_cast<uint16_t>(pos + 1);
}

} // namespace velqor
