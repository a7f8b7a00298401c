// A described table's definitions, checked as a table file's headers are.

#include "engine/storage/table_description_check.h"

#include <algorithm>

#include "engine/storage/data_header_check.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_header_check.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

uint16_t CheckTableDescription(const TDataHeader& DataHeader, std::vector<TFieldDefinition>& Fields,
                               const TIndexHeader& IndexHeader, const std::vector<TIndexDefinition>& Indexes,
                               const TIndexDefinition& TextIndex) {
    // Counts are compared first, so the layout check gets a header and a list that agree on the
    // number of fields.
    if (Fields.size() != DataHeader.FieldCount) return VELQOR_HEADERCORRUPT;
    if (const uint16_t code = CheckRecordLayout(DataHeader, Fields); code != 0) return code;
    const auto blobs = std::count_if(Fields.begin(), Fields.end(),
                                     [](const TFieldDefinition& f) { return f.DataType == dtBlob; });
    if (blobs != DataHeader.BlobFieldCount) return VELQOR_HEADERCORRUPT;
    if (DataHeader.IndexPageSize < MinIndexPageSize || DataHeader.IndexPageSize > MaxIndexPageSize)
        return VELQOR_HEADERCORRUPT;
    // Indexes holds slot 0 and then the secondary indexes, so a count of 3 needs 4 entries. The
    // upper bound on the count must come before the copy below, which writes into slots without a
    // check of its own.
    if (IndexHeader.IndexCount > MaxSecondaryIndexes || Indexes.size() != size_t(IndexHeader.IndexCount) + 1)
        return VELQOR_HEADERCORRUPT;
    TIndexDefinitions slots;
    std::copy(Indexes.begin(), Indexes.end(), slots.begin());
    // The text index comes apart from the list and is set after the copy, so that CheckIndexHeader
    // sees it in its fixed slot beside the others.
    slots[TextIndexPos] = TextIndex;
    return CheckIndexHeader(IndexHeader, slots, Fields, DataHeader.IndexPageSize);
}

} // namespace velqor
