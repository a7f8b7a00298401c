#pragma once
// The cursor's side of its table's definitions: the checks of a new
// definition against the context its failures name, the comparison of an
// index's definition with the open table's, and the definitions written to
// the open table (the current index's key description follows).

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"

namespace velqor {

struct TTableDefinitionParams;

struct TDataCursorParts::TTableDefinitions {
    static bool IndexIsUnique(const TDataCursor& Cursor, uint8_t IndexPos) {
        return Cursor.GetIndexDefinition(IndexPos).KeyUnique;
    }
    static void CheckTableDefinition(const TDataCursor& Cursor, const TTableDefinitionParams& Params,
                                     std::vector<TFieldDefinition>& Fields, uint8_t NumberOfIndexes,
                                     std::span<TIndexDefinition> Indexes, bool AllowExpressionFields);
    // Old is the open table's definition at its slot.
    static bool IndexDefinitionChanged(const TDataCursor& Cursor, const TIndexDefinition& Old,
                                       const TIndexDefinition& New,
                                       std::span<const TFieldDefinition> NewFields);
    static void SetIndexDefinition(TDataCursor& Cursor, uint8_t CurIndexPos,
                                   const TIndexDefinition& Definition);
    static void UpdateIndexDefinition(TDataCursor& Cursor, uint8_t CurIndexPos,
                                      const TIndexDefinition& Definition);
    static void UpdatePhysicalFieldDefinitionByPos(TDataCursor& Cursor, uint16_t Position,
                                                   const TFieldDefinition& Definition);
};

} // namespace velqor
