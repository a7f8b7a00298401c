#pragma once
// The state checks every maintenance operation of a cursor runs first. The
// fourth, the commit of an open transaction, needs the cursor's database and
// stays with the cursor.

#include "engine/cursor/cursor_context.h"

namespace velqor {

// 10253 unless the cursor is exclusive.
void CheckExclusive(bool Exclusive, const TCursorContext& Context);
// 11013 when the cursor is read-only.
void CheckNotReadOnly(bool ReadOnly, const TCursorContext& Context);
// 10031 when the cursor is open.
void CheckNotOpen(bool Open, const TCursorContext& Context);

} // namespace velqor
