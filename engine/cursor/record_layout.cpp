/*
 * Translates between field numbers or names and bytes in a record buffer, where an ordinary field
 * is a presence byte followed by its value. Two field lists drive it: the stored fields as they
 * lie on disk, and the cursor's own list, which may reorder or rename them and add computed fields
 * placed behind the stored record. CopyFieldDefinitions has to run first, since it fills both
 * lists; a mapping call then reshapes the second. Writes through the put methods end in a
 * recalculation of the computed fields, which read their inputs back from the same buffer through
 * a callback. A flag shared by those two stops the recalculation from re-entering itself.
 */
#include "engine/cursor/record_layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/cursor/cursor_limits.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/field_value_texts.h"
#include "engine/cursor/record_buffer.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/record_header.h"
#include "engine/support/buffer_routines.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5_lanes.h"
#include "engine/support/number_text.h"
#include "engine/support/numeric.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

constexpr size_t MaxOriginLength = 100;
// Values of a field's CharCase that WriteField acts on; with other values the text keeps the case
// it was given.
constexpr uint8_t CharCaseLower = 1;
constexpr uint8_t CharCaseUpper = 2;

// These two fields have no presence byte: their value starts right at Offset, and they cannot be
// blank. Reading code has to ask this before it adds the 1 that skips the presence byte, and the
// put methods ignore such fields.
bool IsPseudoField(uint16_t FieldNum) {
    return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

bool IsAutoIncField(const TFieldDefinition& Field) {
    return Field.DataType == dtInteger && Field.SubType == fsAutoInc;
}

std::string CutText(std::string Text, size_t MaxLength) {
    if (Text.size() > MaxLength) Text.resize(MaxLength);
    return Text;
}

// Sets a flag for the lifetime of the guard.
class TFlagGuard {
  public:
    explicit TFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    // Clears the flag rather than restoring its earlier value, so a guard may be set up only while
    // the flag is false; a nested one would clear it too early. Being a destructor, it also runs
    // when an exception leaves the scope.
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

  private:
    bool& FFlag;
};

} // namespace

TRecordLayout::TRecordLayout(const TCursorContext& Context)
    : FContext(Context), FRecordIDField(MakeRecordIDField()), FRecordHashField(MakeRecordHashField()) {}

TRecordLayout::~TRecordLayout() = default;

// Starts the layout afresh from the stored definitions, with the cursor's list as a plain copy of
// them. The summary flags and the BLOB count gathered here let later calls skip whole passes over
// the fields, so they must match the stored list. No expression trees exist after this; computed
// fields come in with SetFieldMapping.
void TRecordLayout::CopyFieldDefinitions(std::span<const TFieldDefinition> StoredFields,
                                         uint16_t StoredRecordSize, bool IsResultSet, TFieldOrigins Origins,
                                         const std::string& DatabaseOrigin) {
    FStoredFields.assign(StoredFields.begin(), StoredFields.end());
    FStoredFieldsStamp = NextChangeStamp();
    // The kept answers point into FStoredFields, whose elements were just replaced, so they must
    // not outlive the assignment.
    FPhysicalByName.clear();
    FPhysicalRecordSize = StoredRecordSize;
    FRecordSize = StoredRecordSize;
    FIsResultSet = IsResultSet;
    FHasAutoIncFields = FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = false;
    FBlobFieldCount = 0;
    FFields.clear();
    FFields.reserve(FStoredFields.size());
    for (const TFieldDefinition& stored : FStoredFields) {
        TFieldDefinition field = stored;
        if (Origins == TFieldOrigins::TableAndDatabase) {
            SetOrigins(field, DatabaseOrigin);
        } else if (Origins == TFieldOrigins::FieldNumberOnly) {
            field.OriginFieldNum = field.FieldNum;
        }
        FHasAutoIncFields |= IsAutoIncField(field);
        FHasValidityChecks |= field.Required || !field.Minimum.empty() || !field.Maximum.empty();
        FHasDefaultValues |= !field.Default.empty();
        if (field.DataType == dtBlob) ++FBlobFieldCount;
        FFields.push_back(std::move(field));
    }
    FExpressionTrees.assign(FFields.size(), nullptr);
    // Cleared before the resize so that evaluators built for earlier trees are dropped; a resize
    // alone would keep those at the front.
    FEvaluators.clear();
    FEvaluators.resize(FFields.size());
    // Scratch space for CalcRecordHash, as long as the stored record so that field offsets can be
    // used in it unchanged.
    FHashBuffer.assign(FPhysicalRecordSize, 0);
}

// Makes the field name its own origin: table "orders" and field "Total" give "orders.Total", cut
// at MaxOriginLength bytes. OriginFieldNum is what later leads from a renamed field back to the
// stored one.
void TRecordLayout::SetOrigins(TFieldDefinition& Field, const std::string& DatabaseOrigin) const {
    Field.FieldOrigin = CutText(FContext.TableName + "." + Field.FieldName, MaxOriginLength);
    Field.OriginFieldNum = Field.FieldNum;
    Field.FieldDatabaseOrigin = CutText(DatabaseOrigin, MaxOriginLength);
}

// Lays the computed fields one after another behind the stored record, each with one extra byte
// for its presence mark. With a stored size of 40 and computed fields of 4 and 10 bytes, the
// offsets are 40 and 45 and the result is 56. Counting starts from the physical size, not the
// current record size, so repeating the mapping does not make the record grow. Stored fields keep
// their offsets.
uint16_t TRecordLayout::PlaceExpressionFields(std::vector<TFieldDefinition>& Fields) const {
    // Summed in 32 bits: refuse a record that a 16-bit size cannot hold.
    int32_t size = FPhysicalRecordSize;
    for (TFieldDefinition& field : Fields) {
        if (!field.ExpressionField) continue;
        const int32_t next = size + field.DataSize + 1;
        if (next > MaxRecordSize) FContext.RaiseError(VELQOR_RECTOOBIG);
        field.Offset = static_cast<uint16_t>(size);
        size = next;
    }
    return static_cast<uint16_t>(size);
}

// Replaces the cursor's field list. The check and the placement, which can both raise, work on the
// arguments before a member is touched, so a refused mapping leaves the old one in force. The tree
// at index i belongs to the field at index i, and missing trees are filled up with null. The trees
// are kept as plain pointers and are not freed here, so they have to stay valid until the next
// mapping or copy.
void TRecordLayout::SetFieldMapping(std::vector<TFieldDefinition> NewFields,
                                    std::vector<TExpToken*> ExpressionTrees) {
    TDefinitionChecks(FContext).CheckFieldDefinitions(false, NewFields, true);
    const uint16_t recordSize = PlaceExpressionFields(NewFields);
    ExpressionTrees.resize(NewFields.size(), nullptr);
    FHasExpressionFields = std::any_of(NewFields.begin(), NewFields.end(),
                                       [](const TFieldDefinition& f) { return f.ExpressionField; });
    FFields = std::move(NewFields);
    FPhysicalByName.clear();
    FExpressionTrees = std::move(ExpressionTrees);
    // Each evaluator was built on a tree of the old mapping; new ones are made on demand in
    // CalculateExpressionFields.
    FEvaluators.clear();
    FEvaluators.resize(FFields.size());
    FRecordSize = recordSize;
}

// Keeps the present fields and trees but gives every field itself as origin and places the
// computed ones again. It works on a copy, because the placement may raise halfway through.
void TRecordLayout::SetDefaultFieldMapping(const std::string& DatabaseOrigin) {
    std::vector<TFieldDefinition> fields = FFields;
    const uint16_t recordSize = PlaceExpressionFields(fields);
    for (TFieldDefinition& field : fields)
        SetOrigins(field, DatabaseOrigin);
    FFields = std::move(fields);
    FPhysicalByName.clear();
    FRecordSize = recordSize;
}

// ---- Look-ups ----

const TFieldDefinition* TRecordLayout::FindStoredByNumber(uint16_t FieldNum) const {
    if (FieldNum == RecordIDFieldNum) return &FRecordIDField;
    if (FieldNum == RecordHashFieldNum) return &FRecordHashField;
    // Stored fields are numbered by position; look there first.
    if (FieldNum >= 1 && FieldNum <= FStoredFields.size() && FStoredFields[FieldNum - 1].FieldNum == FieldNum)
        return &FStoredFields[FieldNum - 1];
    for (const TFieldDefinition& field : FStoredFields)
        if (field.FieldNum == FieldNum) return &field;
    return nullptr;
}

// FieldNum means the position in the cursor's list, except while the structure is being altered,
// when it is matched against the FieldNum inside the definitions. The pseudo fields are tested
// first because they are not in that list and a position check would refuse them.
const TFieldDefinition& TRecordLayout::GetFieldDefinition(uint16_t FieldNum) const {
    if (FieldNum == RecordIDFieldNum) return FRecordIDField;
    if (FieldNum == RecordHashFieldNum) return FRecordHashField;
    return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

const TFieldDefinition& TRecordLayout::GetFieldDefinitionByPos(uint16_t Position) const {
    if (Position < 1 || Position > FFields.size())
        FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(Position));
    return FFields[Position - 1];
}

const TFieldDefinition& TRecordLayout::GetFieldDefinitionByNumber(uint16_t FieldNum) const {
    for (const TFieldDefinition& field : FFields)
        if (field.FieldNum == FieldNum) return field;
    FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(FieldNum));
}

const TFieldDefinition& TRecordLayout::GetFieldDefinitionByName(const std::string& Name) const {
    const std::string name = TrimText(Name);
    for (const TFieldDefinition& field : FFields)
        if (CompareTextCI(field.FieldName, name) == 0) return field;
    FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, Name);
}

bool TRecordLayout::FieldExists(const std::string& Name) const {
    const std::string name = TrimText(Name);
    return std::any_of(FFields.begin(), FFields.end(),
                       [&](const TFieldDefinition& f) { return CompareTextCI(f.FieldName, name) == 0; });
}

// Swaps one definition in place. The kept name answers go because the name or the origin may have
// changed; the summary flags, offsets of other fields and record size stay as they were.
void TRecordLayout::UpdateFieldDefinitionByPos(uint16_t Position, const TFieldDefinition& Definition) {
    if (Position < 1 || Position > FFields.size())
        FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(Position));
    FFields[Position - 1] = Definition;
    FPhysicalByName.clear();
}

// Takes the number strictly as a position in the stored list, without the scan that
// FindStoredByNumber falls back on.
const TFieldDefinition& TRecordLayout::GetPhysicalFieldDefinition(uint16_t FieldNum) const {
    if (FieldNum == RecordIDFieldNum) return FRecordIDField;
    if (FieldNum == RecordHashFieldNum) return FRecordHashField;
    if (FieldNum < 1 || FieldNum > FStoredFields.size())
        FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(FieldNum));
    return FStoredFields[FieldNum - 1];
}

// Goes from a name in the cursor's list, through OriginFieldNum, to the stored field behind it.
// The answer is null for an unknown name and for a field without an origin, such as one with
// origin number 0. Null answers are kept as well, so repeated misses are cheap too.
const TFieldDefinition* TRecordLayout::GetPhysicalFieldDefinitionForFieldName(const std::string& Name) const {
    // Compared exactly, before trimming and case folding, so two spellings of one name take two
    // entries with the same answer.
    for (const auto& [asked, answer] : FPhysicalByName)
        if (asked == Name) return answer;
    const std::string name = TrimText(Name);
    const TFieldDefinition* answer = nullptr;
    for (const TFieldDefinition& field : FFields) {
        if (CompareTextCI(field.FieldName, name) != 0) continue;
        answer = field.OriginFieldNum == 0 ? nullptr : FindStoredByNumber(field.OriginFieldNum);
        break;
    }
    // A few names: those of the searches a program repeats.
    constexpr size_t MostKeptNames = 16;
    // When the list is full, further names are still answered but looked up anew each time.
    if (FPhysicalByName.size() < MostKeptNames) FPhysicalByName.emplace_back(Name, answer);
    return answer;
}

// ---- Field values ----

void TRecordLayout::ReadField(const TFieldDefinition& Field, const uint8_t* Buffer, uint8_t* FieldBuffer,
                              bool& IsBlank) {
    if (IsPseudoField(Field.FieldNum)) {
        IsBlank = false;
        if (FieldBuffer != nullptr) std::memcpy(FieldBuffer, Buffer + Field.Offset, Field.DataSize);
        return;
    }
    IsBlank = Buffer[Field.Offset] == 0;
    if (FieldBuffer != nullptr)
        std::memcpy(FieldBuffer, Buffer + Field.Offset + 1, Field.DataType == dtBlob ? 4 : Field.DataSize);
}

void TRecordLayout::GetField(uint16_t FieldNum, const uint8_t* Buffer, uint8_t* FieldBuffer,
                             bool& IsBlank) const {
    ReadField(GetFieldDefinition(FieldNum), Buffer, FieldBuffer, IsBlank);
}

void TRecordLayout::GetPhysicalField(uint16_t FieldNum, const uint8_t* Buffer, uint8_t* FieldBuffer,
                                     bool& IsBlank) const {
    ReadField(GetPhysicalFieldDefinition(FieldNum), Buffer, FieldBuffer, IsBlank);
}

// Stores one value and sets its presence byte, without touching computed fields; callers see to
// those. A null FieldBuffer makes the field blank. Except for strings and BLOBs, FieldBuffer must
// hold at least DataSize bytes, or two for a Boolean.
void TRecordLayout::WriteField(const TFieldDefinition& Field, uint8_t* Buffer, const uint8_t* FieldBuffer,
                               bool BlobEmpty) const {
    uint8_t* presence = Buffer + Field.Offset;
    uint8_t* value = presence + 1;
    if (FieldBuffer == nullptr) {
        // A BLOB keeps its handle and signature when set to NULL; just the presence byte is
        // cleared.
        if (Field.DataType != dtBlob) std::memset(value, 0, Field.DataSize);
        *presence = 0;
        return;
    }
    switch (Field.DataType) {
    case dtString: {
        if (Field.DataSize == 0) return;
        std::memset(value, 0, Field.DataSize);
        // DataSize counts the closing zero, so a size of 6 takes at most 5 characters and longer
        // input is cut. The bound also means that input filling the field needs no terminator.
        const size_t length = strnlen(reinterpret_cast<const char*>(FieldBuffer), Field.DataSize - 1u);
        std::memcpy(value, FieldBuffer, length);
        char* text = reinterpret_cast<char*>(value);
        // Fixed-length text keeps its trailing blanks, so one made up of blanks has a first byte
        // that is not zero and counts as present. In other strings "ab  " becomes "ab", and blanks
        // alone become the empty text.
        if (Field.SubType != fsFixedChar) TrimCharRight(text, ' ');
        if (Field.CharCase == CharCaseLower) {
            LowerCaseByLocale(FContext.LocaleID, text);
        } else if (Field.CharCase == CharCaseUpper) {
            UpperCaseByLocale(FContext.LocaleID, text);
        }
        // Empty and all-blank texts are NULL.
        *presence = value[0] != 0 ? 1 : 0;
        break;
    }
    case dtBlob: {
        // A handle of zero or more leaves the presence byte as it was, so whoever stores one has
        // to set that byte separately, as ResetBlobNull does.
        std::memcpy(value, FieldBuffer, 4);
        // An open BLOB (a negated handle) says itself whether it is empty.
        if (GetLE<int32_t>(value) < 0) *presence = BlobEmpty ? 0 : 1;
        break;
    }
    case dtBoolean:
        // Any nonzero input is stored as 1, so equal truth values have equal bytes when records
        // are compared or hashed.
        PutLE<uint16_t>(value, GetLE<uint16_t>(FieldBuffer) != 0 ? 1 : 0);
        *presence = 1;
        break;
    default:
        std::memcpy(value, FieldBuffer, Field.DataSize);
        *presence = 1;
        break;
    }
}

// Writes to pseudo fields are dropped silently, and so are writes to computed fields unless
// WriteToExpressions is set, as CalculateExpressionFields does. Storing a computed field does not
// start another recalculation, which is what ends the loop between these two methods.
void TRecordLayout::PutField(uint16_t FieldNum, uint8_t* Buffer, const uint8_t* FieldBuffer,
                             bool WriteToExpressions, bool BlobEmpty) {
    const TFieldDefinition& field = GetFieldDefinition(FieldNum);
    if (IsPseudoField(field.FieldNum) || (field.ExpressionField && !WriteToExpressions)) return;
    WriteField(field, Buffer, FieldBuffer, BlobEmpty);
    if (!field.ExpressionField) CalculateExpressionFields(Buffer);
}

// Reaches a stored field even when the cursor's list has left it out or moved it. Computed fields
// are refreshed here too, since they may depend on it.
void TRecordLayout::PutPhysicalField(uint16_t FieldNum, uint8_t* Buffer, const uint8_t* FieldBuffer,
                                     bool BlobEmpty) {
    const TFieldDefinition& field = GetPhysicalFieldDefinition(FieldNum);
    if (IsPseudoField(field.FieldNum)) return;
    WriteField(field, Buffer, FieldBuffer, BlobEmpty);
    CalculateExpressionFields(Buffer);
}

// A BLOB slot is a presence byte, a 4-byte handle and then the 4-byte signature. For a field at
// offset 10 these are byte 10, bytes 11 to 14 and bytes 15 to 18. Blankness is not checked, so the
// bytes are returned as they stand.
int32_t TRecordLayout::GetBlobSignature(uint16_t FieldNum, const uint8_t* Buffer,
                                        bool UsePhysicalFields) const {
    const TFieldDefinition& field =
        UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
    return GetLE<int32_t>(Buffer + field.Offset + 1 + 4);
}

void TRecordLayout::PutBlobSignature(uint16_t FieldNum, uint8_t* Buffer, bool UsePhysicalFields,
                                     int32_t Signature) const {
    const TFieldDefinition& field =
        UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
    PutLE<int32_t>(Buffer + field.Offset + 1 + 4, Signature);
}

// Marks the BLOB as present, that is, not NULL; its handle and signature are left alone.
void TRecordLayout::ResetBlobNull(uint16_t FieldNum, uint8_t* Buffer, bool UsePhysicalFields) const {
    const TFieldDefinition& field =
        UsePhysicalFields ? GetPhysicalFieldDefinition(FieldNum) : GetFieldDefinition(FieldNum);
    Buffer[field.Offset] = 1;
}

// ---- Whole records ----

void TRecordLayout::ClearRecord(uint8_t* Buffer) const {
    std::memset(Buffer, 0, FRecordSize);
}

// Zeroes the record, which makes ordinary fields blank, and then stores the defaults. One time is
// taken for the whole record, so defaults that depend on it agree with each other. A default that
// does not convert is skipped and its field stays blank.
void TRecordLayout::InitRecord(uint8_t* Buffer) {
    ClearRecord(Buffer);
    if (!FHasDefaultValues) return;
    const TDateTime now = FContext.CurrentDateTime();
    std::string value;
    bool stored = false;
    for (const TFieldDefinition& field : FStoredFields) {
        if (field.Default.empty() || field.DataType == dtBlob) continue;
        if (!FieldTextToValue(field, field.Default, now, value)) continue;
        // WriteField is used instead of PutField so that the computed fields are worked out once
        // at the end, not after each default.
        WriteField(field, Buffer, reinterpret_cast<const uint8_t*>(value.c_str()), false);
        stored = true;
    }
    if (stored) CalculateExpressionFields(Buffer);
}

// Raises at the first field that breaks a rule, in stored order, testing Required before the
// minimum and the maximum. The buffer is not changed.
void TRecordLayout::CheckRecordValidity(const uint8_t* Buffer) const {
    if (!FHasValidityChecks) return;
    TDateTime now = 0;
    bool haveNow = false;
    for (const TFieldDefinition& field : FStoredFields) {
        if (!field.Required && field.Minimum.empty() && field.Maximum.empty()) continue;
        const bool blank = Buffer[field.Offset] == 0;
        if (field.Required && blank) FContext.RaiseError(VELQOR_REQDERR, field.FieldName);
        // A blank string compares as the empty string; other blank values
        // are not compared.
        if (blank && field.DataType != dtString) continue;
        // Asked for at most once, and only when a limit is really compared, so that every limit in
        // the record is measured against the same moment.
        if (!haveNow) {
            now = FContext.CurrentDateTime();
            haveNow = true;
        }
        const uint8_t* value = Buffer + field.Offset + 1;
        if (!field.Minimum.empty() &&
            CompareWithLimit(field, value, field.Minimum, FContext.LocaleID, now) == TLimitOrder::Below)
            FContext.RaiseError(VELQOR_MINVALERR, field.FieldName);
        if (!field.Maximum.empty() &&
            CompareWithLimit(field, value, field.Maximum, FContext.LocaleID, now) == TLimitOrder::Above)
            FContext.RaiseError(VELQOR_MAXVALERR, field.FieldName);
    }
}

// Works in two modes. Without Increment, blank counter fields receive a new number and filled ones
// keep theirs. With Increment, the record is left alone and the counter is raised to the values
// found in it: a counter of 7 becomes 12 after a record holding 12, but stays 7 after one holding
// 5.
void TRecordLayout::SetAutoIncFields(uint8_t* Buffer, bool Increment, int32_t& LastAutoIncID) {
    if (!FHasAutoIncFields) return;
    for (const TFieldDefinition& field : FStoredFields) {
        if (!IsAutoIncField(field)) continue;
        uint8_t* presence = Buffer + field.Offset;
        if (!Increment) {
            if (*presence != 0) continue;
            PutLE<int32_t>(presence + 1, NextWrappedID(LastAutoIncID));
            *presence = 1;
            continue;
        }
        const int32_t value = GetLE<int32_t>(presence + 1);
        // A counter at the largest value has wrapped: it follows the record.
        LastAutoIncID = LastAutoIncID == INT32_MAX ? value : std::max(LastAutoIncID, value);
    }
    // Expressions may use the numbers just given out; in the other mode the buffer has not
    // changed.
    if (!Increment) CalculateExpressionFields(Buffer);
}

// Follows the two modes of SetAutoIncFields for the record ID. SuppressRecordIDs keeps the ID
// already in the buffer, yet it does not stop the counter from following that ID in the Increment
// mode.
void TRecordLayout::SetRecordID(uint8_t* Buffer, bool Increment, bool SuppressRecordIDs,
                                int32_t& LastRecordID) {
    if (!Increment) {
        if (!SuppressRecordIDs) PutRecordID(NextWrappedID(LastRecordID), Buffer);
        return;
    }
    const int32_t id = GetRecordID(Buffer);
    LastRecordID = LastRecordID == INT32_MAX ? id : std::max(LastRecordID, id);
}

// Hashes the stored part of the record after its header. Computed fields lie beyond the physical
// size and so do not count. Tables without BLOBs take the short way, straight over the buffer;
// otherwise a cleaned copy is hashed, with fields at their usual offsets and zeros wherever
// something was left out.
TMD5Digest TRecordLayout::CalcRecordHash(const uint8_t* Buffer) {
    TMD5Digest digest;
    const size_t count = FPhysicalRecordSize > RecordHeaderSize ? FPhysicalRecordSize - RecordHeaderSize : 0;
    if (FBlobFieldCount == 0 && !FIsResultSet) {
        MD5DigestOfBuffer(Buffer + RecordHeaderSize, count, digest);
        return digest;
    }
    // Only the stored fields' own bytes: BLOB slots change with every write
    // of the value, and hidden fields do not take part.
    std::fill(FHashBuffer.begin(), FHashBuffer.end(), 0);
    for (const TFieldDefinition& field : FStoredFields) {
        if (field.DataType == dtBlob || field.Hidden) continue;
        const size_t end = size_t{field.Offset} + 1 + field.DataSize;
        if (end > FHashBuffer.size()) continue;
        std::memcpy(FHashBuffer.data() + field.Offset, Buffer + field.Offset, 1 + size_t{field.DataSize});
    }
    MD5DigestOfBuffer(FHashBuffer.data() + RecordHeaderSize, count, digest);
    return digest;
}

// Gives the same hashes as calling CalcRecordHash per record, several at a time where possible.
// The test here must match the one there, or a record's hash would depend on which method wrote
// it. The slow way goes one by one because it has a single scratch buffer.
void TRecordLayout::PutRecordHashes(uint8_t* const* Buffers, size_t Count) {
    if (FBlobFieldCount != 0 || FIsResultSet) {
        for (size_t i = 0; i < Count; ++i)
            PutRecordHash(CalcRecordHash(Buffers[i]), Buffers[i]);
        return;
    }
    const size_t count = FPhysicalRecordSize > RecordHeaderSize ? FPhysicalRecordSize - RecordHeaderSize : 0;
    const uint8_t* messages[kMD5Lanes];
    TMD5Digest digests[kMD5Lanes];
    for (size_t at = 0; at < Count; at += kMD5Lanes) {
        // The last group may be smaller than kMD5Lanes; only the filled lanes are hashed and
        // stored.
        const size_t lanes = std::min(kMD5Lanes, Count - at);
        for (size_t i = 0; i < lanes; ++i)
            messages[i] = Buffers[at + i] + RecordHeaderSize;
        MD5DigestsOfEqualLengthBuffers(messages, lanes, count, digests);
        for (size_t i = 0; i < lanes; ++i)
            PutRecordHash(digests[i], Buffers[at + i]);
    }
}

// ---- Expression fields ----

void TRecordLayout::CalculateExpressionFields(uint8_t* Buffer) {
    if (!FHasExpressionFields || FCalculatingFields) return;
    for (size_t i = 0; i < FFields.size(); ++i) {
        TExpToken* tree = FExpressionTrees[i];
        if (!FFields[i].ExpressionField || tree == nullptr) continue;
        if (!FEvaluators[i])
            FEvaluators[i] = std::make_unique<TExpressionEvaluator>(tree, FContext.ExpressionEngine());
        FEvaluators[i]->Evaluate(Buffer, this, &TRecordLayout::FieldCallback, FContext.LocaleID);
        // Positions count from 1, hence i + 1. WriteToExpressions is true because PutField would
        // otherwise drop the value.
        PutField(static_cast<uint16_t>(i + 1), Buffer, tree->IsNull ? nullptr : tree->Value(), true, false);
    }
}

// Called by an evaluator for a field its expression mentions. The flag is held while the token is
// filled, since reading a BLOB leaves this class and could lead back to a put method on this
// layout.
void TRecordLayout::FieldCallback(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                                  TExpToken* FieldToken) {
    auto* layout = static_cast<TRecordLayout*>(ClientData);
    if (layout->FCalculatingFields) return;
    TFlagGuard calculating(layout->FCalculatingFields);
    const TFieldDefinition* field = layout->FindStoredByNumber(FieldToken->FieldNumber);
    if (field == nullptr)
        layout->FContext.RaiseErrorForTableName(VELQOR_OUTOFRANGE, IntToText(FieldToken->FieldNumber));
    layout->FillFieldToken(*field, RecordBuffer, *FieldToken);
}

// Copies a field's value into an expression token, sized to the actual data. ReadField is called
// without a target, just for the blank state.
void TRecordLayout::FillFieldToken(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                                   TExpToken& Token) {
    bool blank = false;
    ReadField(Field, RecordBuffer, nullptr, blank);
    const uint8_t* value = RecordBuffer + Field.Offset + (IsPseudoField(Field.FieldNum) ? 0 : 1);
    const bool memo = Token.SubType == fsMemo;
    switch (Field.DataType) {
    case dtBlob: {
        if (blank) {
            Token.SetDataSize(memo ? 1 : 0);
            Token.Value()[0] = 0;
            break;
        }
        // The BLOB operations are the cursor's; it provides the reader.
        if (FBlobReader == nullptr) throw std::logic_error("BLOB field read without a BLOB reader");
        std::string blob;
        FBlobReader->ReadBlobValue(Field, RecordBuffer, blob);
        const auto size = static_cast<int32_t>(blob.size());
        // Memo text gets a closing zero that is counted in the size, so 5 bytes of text give 6;
        // other BLOBs keep their exact length, as they may contain zeros.
        Token.SetDataSize(memo ? size + 1 : size);
        std::memcpy(Token.Value(), blob.data(), blob.size());
        if (memo) Token.Value()[size] = 0;
        break;
    }
    case dtString: {
        // Bounded by DataSize, so text that fills its field without a terminator does not run into
        // the next field.
        const size_t length = strnlen(reinterpret_cast<const char*>(value), Field.DataSize);
        Token.SetDataSize(static_cast<int32_t>(length + 1));
        std::memcpy(Token.Value(), value, length);
        Token.Value()[length] = 0;
        break;
    }
    default:
        Token.SetValueBufferSize(Field.DataSize);
        std::memcpy(Token.Value(), value, Field.DataSize);
        break;
    }
    // For a blank field the token still has a value, such as the empty text, so IsNull is what
    // tells NULL from a real value.
    Token.IsNull = blank;
}

} // namespace velqor
