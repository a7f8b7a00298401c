#pragma once
// The checks of a table definition before a table is created or
// restructured. They also complete the definitions in place (trimmed names,
// data sizes, record offsets, key sizes, the primary and the text index), so
// that the table files receive consistent definitions; definitions completed
// before a failure stay completed. Also the page size of result tables, the
// comparisons and renumbering that restructuring needs.
//
// Index definitions are passed as IndexSlotCount slots: 0 the primary index,
// 1 .. NumberOfIndexes the secondary indexes, TextIndexPos the text index.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/cursor_context.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"

namespace velqor {

struct TTableDefinitionParams {
    int32_t LocaleID = 0;
    bool Encrypted = false;
    std::string Password;
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
};

class TDefinitionChecks {
  public:
    // Failures name Context's table and database.
    explicit TDefinitionChecks(const TCursorContext& Context) : FContext(Context) {}

    // The whole check: parameters, fields (with offsets), indexes.
    void CheckTableDefinition(const TTableDefinitionParams& Params, std::vector<TFieldDefinition>& Fields,
                              uint8_t NumberOfIndexes, std::span<TIndexDefinition> Indexes,
                              bool AllowExpressionFields) const;

    // Returns the record size the stored fields take (header included),
    // summed in 32 bits: a record that would pass MaxRecordSize raises 9477.
    int32_t CheckFieldDefinitions(bool AssignOffsets, std::vector<TFieldDefinition>& Fields,
                                  bool AllowExpressionFields) const;

    void CheckIndexDefinitions(int32_t IndexPageSize, const std::vector<TFieldDefinition>& Fields,
                               uint8_t NumberOfIndexes, std::span<TIndexDefinition> Indexes) const;

    // Completes one index's definition for a table of these fields: for
    // Position 0 the primary index's settings (no name, unique, the record-ID
    // key when it names no field); KeyFieldCount and KeySize (the fields,
    // then the record ID of a non-unique index). 10026 for a key of no
    // bytes or past MaxKeySize or a third of the page body; 9985 for a key
    // field no field has.
    void CompleteIndexKey(int32_t IndexPageSize, const std::vector<TFieldDefinition>& Fields,
                          TIndexDefinition& index, int32_t Position) const;

    // Completes the text index's definition: its name, key size and
    // settings, and KeyFieldCount; 10023 for a gap in the key fields or a
    // field no field has, 12292 for a field that is neither a string nor
    // a MEMO.
    void CompleteTextIndex(const std::vector<TFieldDefinition>& Fields, TIndexDefinition& text) const;

    // The index page size for a result table: 4096, 8192 or 16384 after the
    // largest key. Completes the primary index; raises nothing. A key field
    // that names none of the fields adds nothing.
    static int32_t GetMaxPageSize(std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                  std::span<TIndexDefinition> Indexes);

    static bool FieldDefinitionChanged(const TFieldDefinition& Old, const TFieldDefinition& New);
    // Old is the table's current definition, whose key fields name the
    // table's fields by position (TableFields) or the pseudo-fields; New's
    // name fields of NewFields by number. A key field naming neither raises
    // 9985.
    bool IndexDefinitionChanged(const TIndexDefinition& Old, const TIndexDefinition& New,
                                std::span<const TFieldDefinition> TableFields,
                                std::span<const TFieldDefinition> NewFields) const;

    // Each key field (up to the first 0) becomes the position of the stored
    // field of that number; the pseudo-fields and numbers no field has stay.
    static void RenumberKeyFields(TIndexDefinition& Definition,
                                  std::span<const TFieldDefinition> StoredFields);
    // After a restructure: the key fields of slots 0 .. IndexCount and of the
    // text index are renumbered, then every stored field's number becomes
    // its position. The cursor writes the changed definitions back.
    static void RenumberDefinitions(std::vector<TFieldDefinition>& StoredFields, uint8_t IndexCount,
                                    std::span<TIndexDefinition> Indexes);

    // The bytes one key field takes in a key: the presence byte and its key
    // size (5 and 17 for the record ID and record hash).
    static int32_t KeyFieldBytes(const TFieldDefinition& Field);

  private:
    // The slot's name in failures: "Primary" for slot 0.
    static std::string IndexErrorName(int32_t Position, const TIndexDefinition& Definition);
    void CheckFieldDefinition(std::vector<TFieldDefinition>& Fields, size_t Position,
                              bool AllowExpressionFields) const;

    const TCursorContext& FContext;
};

} // namespace velqor
