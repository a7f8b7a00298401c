#pragma once
// TRecordLayout: the field definitions a cursor works with and the
// operations on its record buffers.
//
// A record buffer is RecordSize bytes: the 25-byte record header, then per
// field, at its Offset, one presence byte (1 a value, 0 NULL) and DataSize
// bytes of the value in its native form. Strings count their terminator in
// DataSize and are zero-padded; a BLOB slot holds its first block number
// (the negated handle while the value is open) and its signature.
//
// The stored fields are a copy of the table's definitions ("physical"
// operations use them). The logical fields start as copies of them; a
// result set may replace them by a field mapping whose expression fields
// lie after the stored fields, so that RecordSize and FieldCount may exceed
// PhysicalRecordSize and PhysicalFieldCount.
//
// Field positions run from 1; 65535 and 65534 name the record ID and record
// hash pseudo-fields, which lie in the record header, have no presence byte
// and are never blank.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor_context.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_services.h"
#include "engine/storage/field_definition.h"
#include "engine/support/change_stamp.h"
#include "engine/support/md5.h"

namespace velqor {

class TExpressionEvaluator;

// Reads a BLOB field's whole value for the expression evaluator: opens the
// BLOB of the record for reading, copies it and frees it again, also when
// the read fails. The cursor provides it with its BLOB operations.
class IBlobValueReader {
  public:
    virtual void ReadBlobValue(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                               std::string& Value) = 0;

  protected:
    ~IBlobValueReader() = default;
};

// How CopyFieldDefinitions fills the origin of each logical field.
enum class TFieldOrigins : uint8_t {
    TableAndDatabase, // a table cursor: "table.field", the field number, the database
    FieldNumberOnly,  // a result set that is not a source table
    None,
};

class TRecordLayout : public IExpressionObject {
  public:
    // Failures name Context's table and database; the context outlives the
    // layout.
    explicit TRecordLayout(const TCursorContext& Context);
    ~TRecordLayout() override;
    TRecordLayout(const TRecordLayout&) = delete;
    TRecordLayout& operator=(const TRecordLayout&) = delete;

    // Takes the table's stored definitions and record length, and makes the
    // logical fields copies of them with their origins. Summary flags are
    // computed from the stored fields.
    void CopyFieldDefinitions(std::span<const TFieldDefinition> StoredFields, uint16_t StoredRecordSize,
                              bool IsResultSet, TFieldOrigins Origins,
                              const std::string& DatabaseOrigin = {});

    // A result set's logical fields: the definitions are checked (no offsets
    // assigned, expression fields allowed), copied, and each expression
    // field placed after the record so far. ExpressionTrees, when given,
    // holds the verified tree of each logical field by position (nil for
    // none); the caller keeps them alive while the mapping stands. A record
    // that would pass 65534 bytes raises 9477 and leaves the layout as it
    // was.
    void SetFieldMapping(std::vector<TFieldDefinition> NewFields,
                         std::vector<TExpToken*> ExpressionTrees = {});
    // Places the expression fields and fills every logical field's origin.
    void SetDefaultFieldMapping(const std::string& DatabaseOrigin);

    // Sizes and counts.
    uint16_t RecordSize() const { return FRecordSize; }
    uint16_t FieldCount() const { return static_cast<uint16_t>(FFields.size()); }
    uint16_t PhysicalRecordSize() const { return FPhysicalRecordSize; }
    uint16_t PhysicalFieldCount() const { return static_cast<uint16_t>(FStoredFields.size()); }
    // Changes with every new set of stored fields (see change_stamp.h).
    uint64_t StoredFieldsStamp() const { return FStoredFieldsStamp; }
    uint16_t BlobFieldCount() const { return FBlobFieldCount; }
    bool HasAutoIncFields() const { return FHasAutoIncFields; }
    bool HasValidityChecks() const { return FHasValidityChecks; }
    bool HasDefaultValues() const { return FHasDefaultValues; }
    bool HasExpressionFields() const { return FHasExpressionFields; }
    // While set (local alter), logical look-ups by FieldNum use field numbers.
    void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
    void SetBlobReader(IBlobValueReader* Reader) { FBlobReader = Reader; }

    // Look-ups; 9985 for a position, number or name no logical field has.
    const TFieldDefinition& GetFieldDefinition(uint16_t FieldNum) const;
    const TFieldDefinition& GetFieldDefinitionByPos(uint16_t Position) const;
    const TFieldDefinition& GetFieldDefinitionByNumber(uint16_t FieldNum) const;
    const TFieldDefinition& GetFieldDefinitionByName(const std::string& Name) const;
    bool FieldExists(const std::string& Name) const;
    void UpdateFieldDefinitionByPos(uint16_t Position, const TFieldDefinition& Definition);
    // Stored fields by position or pseudo-field number; 9985 otherwise.
    const TFieldDefinition& GetPhysicalFieldDefinition(uint16_t FieldNum) const;
    // The stored field behind a logical field (its OriginFieldNum); nil for
    // an unknown name or an origin of 0. The answers are kept until the
    // fields change: a search by field values asks at every call.
    const TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(const std::string& Name) const;

    // Record buffers (RecordSize bytes).
    void ClearRecord(uint8_t* Buffer) const;
    // Zeroes the record, then stores the defaults of the stored fields. The
    // default of a BYTES or VARBYTES field leaves it NULL: no text form of
    // such a value is defined.
    void InitRecord(uint8_t* Buffer);
    // Raises 9732, 9730 or 9731 at the first stored field that fails its
    // required flag, minimum or maximum; the buffer is not changed.
    void CheckRecordValidity(const uint8_t* Buffer) const;
    // Increment false (before an insert): blank auto-increment fields take
    // the number after LastAutoIncID (1 after the largest int32); the counter
    // does not move. Increment true (after the record is stored): the counter
    // becomes the larger of itself and each field's value, or the field's
    // value when the counter stood at the largest int32. The cursor copies
    // the new counter to the session's last auto-increment value.
    void SetAutoIncFields(uint8_t* Buffer, bool Increment, int32_t& LastAutoIncID);
    // The same for the record ID; SuppressRecordIDs keeps a new record's ID.
    static void SetRecordID(uint8_t* Buffer, bool Increment, bool SuppressRecordIDs, int32_t& LastRecordID);
    // MD5 of the stored fields' bytes; BLOB slots and hidden fields never
    // count.
    TMD5Digest CalcRecordHash(const uint8_t* Buffer);
    // CalcRecordHash of Count records into their own hash bytes, several
    // records digested side by side where the hash covers plain bytes.
    void PutRecordHashes(uint8_t* const* Buffers, size_t Count);

    // Field values. FieldBuffer nil reads only the blank flag (GetField) or
    // writes NULL (PutField).
    void GetField(uint16_t FieldNum, const uint8_t* Buffer, uint8_t* FieldBuffer, bool& IsBlank) const;
    void GetPhysicalField(uint16_t FieldNum, const uint8_t* Buffer, uint8_t* FieldBuffer,
                          bool& IsBlank) const;
    void PutField(uint16_t FieldNum, uint8_t* Buffer, const uint8_t* FieldBuffer,
                  bool WriteToExpressions = false, bool BlobEmpty = false);
    void PutPhysicalField(uint16_t FieldNum, uint8_t* Buffer, const uint8_t* FieldBuffer,
                          bool BlobEmpty = false);
    int32_t GetBlobSignature(uint16_t FieldNum, const uint8_t* Buffer, bool UsePhysicalFields) const;
    void PutBlobSignature(uint16_t FieldNum, uint8_t* Buffer, bool UsePhysicalFields,
                          int32_t Signature) const;
    void ResetBlobNull(uint16_t FieldNum, uint8_t* Buffer, bool UsePhysicalFields) const;

    // Recomputes every expression field of the buffer.
    void CalculateExpressionFields(uint8_t* Buffer);
    // The evaluator's column callback: ClientData is the layout; fills the
    // node from the stored field of its FieldNumber.
    static void FieldCallback(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                              TExpToken* FieldToken);

  private:
    const TFieldDefinition* FindStoredByNumber(uint16_t FieldNum) const;
    static void ReadField(const TFieldDefinition& Field, const uint8_t* Buffer, uint8_t* FieldBuffer,
                          bool& IsBlank);
    void WriteField(const TFieldDefinition& Field, uint8_t* Buffer, const uint8_t* FieldBuffer,
                    bool BlobEmpty) const;
    void FillFieldToken(const TFieldDefinition& Field, const uint8_t* RecordBuffer, TExpToken& Token);
    // Places expression fields from the physical record size on; 9477 when
    // the record would pass 65534 bytes.
    uint16_t PlaceExpressionFields(std::vector<TFieldDefinition>& Fields) const;
    void SetOrigins(TFieldDefinition& Field, const std::string& DatabaseOrigin) const;

    const TCursorContext& FContext;
    std::vector<TFieldDefinition> FStoredFields;
    std::vector<TFieldDefinition> FFields;
    TFieldDefinition FRecordIDField;
    TFieldDefinition FRecordHashField;
    // Per logical position: the expression tree and its prepared evaluator.
    std::vector<TExpToken*> FExpressionTrees;
    std::vector<std::unique_ptr<TExpressionEvaluator>> FEvaluators;
    std::vector<uint8_t> FHashBuffer;
    IBlobValueReader* FBlobReader = nullptr;
    uint16_t FRecordSize = 0;
    uint16_t FPhysicalRecordSize = 0;
    uint64_t FStoredFieldsStamp = NextChangeStamp();
    // Names asked of GetPhysicalFieldDefinitionForFieldName, as given, and
    // their answers; emptied at every change of the fields.
    mutable std::vector<std::pair<std::string, const TFieldDefinition*>> FPhysicalByName;
    uint16_t FBlobFieldCount = 0;
    bool FIsResultSet = false;
    bool FHasAutoIncFields = false;
    bool FHasValidityChecks = false;
    bool FHasDefaultValues = false;
    bool FHasExpressionFields = false;
    bool FCalculatingFields = false;
    bool FAlteringStructure = false;
};

} // namespace velqor
