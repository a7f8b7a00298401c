#pragma once
// The header check and the header verify-and-repair of an index file, over
// its header, its 32 definition slots, the table's fields and the index page
// size; and the deletion of an index slot that both the file and a repair use.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/storage/field_helpers.h"
#include "engine/storage/header_repair_log.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace velqor {

using TIndexDefinitions = std::array<TIndexDefinition, IndexSlotCount>;

// The field of that number, or nullptr.
const TFieldDefinition* FindFieldByNumber(const std::vector<TFieldDefinition>& Fields, uint16_t FieldNum);

// 0 when sound, else 8961.
uint16_t CheckIndexHeader(const TIndexHeader& Header, const TIndexDefinitions& Definitions,
                          const std::vector<TFieldDefinition>& Fields, int32_t IndexPageSize);

// Verifies, and unless VerifyOnly mends, logging one line per finding; true
// when nothing was found. A repair deletes the indexes it marked for removal
// and leaves VersionNum 6. An invalid page pointer becomes 0: the free chain
// or the index's tree is dropped, and the table repair rebuilds every index.
bool RepairIndexHeader(TIndexHeader& Header, TIndexDefinitions& Definitions,
                       const std::vector<TFieldDefinition>& Fields, int32_t IndexPageSize, bool VerifyOnly,
                       const THeaderRepairLog& Log);

// Drops an index. With AdjustIndexDefinitions a secondary slot goes and the
// later ones (with their root pages) move down one; otherwise the index's
// tree is dropped and a user primary index becomes the automatic one again.
void DeleteIndexSlot(TIndexHeader& Header, TIndexDefinitions& Definitions, int32_t IndexPos,
                     bool AdjustIndexDefinitions);

// Whether slot 0 holds the automatic primary index on the record ID.
bool IsAutoPrimaryIndex(const TIndexDefinition& Definition);

} // namespace velqor
