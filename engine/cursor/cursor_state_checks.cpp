/*
 * Turns cursor flags passed in as plain booleans into engine errors raised through the given
 * context; a check that passes has no effect.
 */
#include "engine/cursor/cursor_state_checks.h"

#include "engine/support/engine_error.h"

namespace velqor {

void CheckExclusive(bool Exclusive, const TCursorContext& Context) {
    if (!Exclusive) Context.RaiseError(VELQOR_NEEDEXCLACCESS);
}

void CheckNotReadOnly(bool ReadOnly, const TCursorContext& Context) {
    if (ReadOnly) Context.RaiseError(VELQOR_OSEACCES);
}

void CheckNotOpen(bool Open, const TCursorContext& Context) {
    if (Open) Context.RaiseError(VELQOR_TABLEOPEN);
}

} // namespace velqor
