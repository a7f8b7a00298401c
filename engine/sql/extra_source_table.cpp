/*
 * Asks the table's cursor for the last auto-increment value, giving 0 when there is no cursor.
 */
#include "engine/sql/extra_source_table.h"

#include "engine/cursor/data_cursor.h"

namespace velqor {

int32_t TExtraSourceTable::LastAutoIncID() {
    return DataCursor() != nullptr ? DataCursor()->LastAutoIncID() : 0;
}

} // namespace velqor
