#pragma once
// A table component's field and index definitions as the engine's
// TFieldDefinition and TIndexDefinition records, for creating and altering
// tables and adding indexes.
//
// The arrays handed to the engine have fixed room: 1024 field definitions,
// 32 index slots (0 the primary index, 1 to 30 the secondary indexes, 31
// the text index) and 128 key fields per index. Definitions beyond that
// room are refused with a database error naming the table and the limit,
// before anything reaches the engine.

#include <cstdint>
#include <string_view>

#include "components/velqor_field_defs.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "platform/data/index_defs.h"

namespace velqor {

class TComponent;

constexpr int32_t MaxTableFieldDefinitions = 1024;
constexpr int32_t TableIndexSlots = 32;
constexpr int32_t TableTextIndexSlot = 31;

// Raises the database error for Table when Count field definitions do not
// fit.
void CheckFieldDefinitionCount(int32_t Count, std::string_view TableName, const TComponent* Table);
// Raises the database error for Table when Count index definitions do not
// fit the slots beside the text index: 31 when the first is the primary
// index, 30 when slot 0 stays empty.
void CheckIndexDefinitionCount(int32_t Count, bool FirstIsPrimary, std::string_view TableName,
                               const TComponent* Table);

// Number, name (cut to 60 characters), engine type and subtype, length or
// decimals, required, the four texts (cut to 100 characters), character
// case and compression.
TFieldDefinition EncodeFieldDefinition(const TVELQORFieldDef& Definition);

struct TIndexDefinitionValues {
    std::string_view Name;
    std::string_view Fields;     // names separated by ';'
    std::string_view DescFields; // the same, those kept descending
    TIndexOptions Options;
    TIndexCompression Compression = icNone;
    bool NoKeyStatistics = false;
};

// The key fields by their numbers in FieldDefs: "RecordID" and "RecordHash"
// (without regard to case) give the pseudo-field numbers, any other name
// its definition's FieldNo ("Field '%s' not found" for none). More than
// 128 key fields raise the database error for Table.
TIndexDefinition EncodeIndexDefinition(const TIndexDefinitionValues& Values,
                                       const TVELQORFieldDefs& FieldDefs, std::string_view TableName,
                                       const TComponent* Table);

} // namespace velqor
