#pragma once
// The check of a table's definitions that a peer describes over the wire
// (a server to its client when a cursor opens a table): they must hold
// together as those of a table file must when it opens, or no cursor may
// take them, since its records and keys are laid out by them.

#include <cstdint>
#include <vector>

#include "engine/storage/data_header.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace velqor {

// 0 when sound, else 8961: as many fields as the data header counts, laid
// out as a data file's header check requires (offsets and sizes inside the
// record length), as many BLOB fields as it counts, an index page size a
// table can have, and index slots 0 to the index header's count and the
// text index's as an index file's header check requires (key fields that
// exist, key sizes they give). Recomputes the fields' sizes as that check
// does.
uint16_t CheckTableDescription(const TDataHeader& DataHeader, std::vector<TFieldDefinition>& Fields,
                               const TIndexHeader& IndexHeader, const std::vector<TIndexDefinition>& Indexes,
                               const TIndexDefinition& TextIndex);

} // namespace velqor
