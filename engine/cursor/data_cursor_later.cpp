// The steps of open, close and refresh that belong to the cursor's filter,
// BLOB and text-index code. They stand here as the least an open or a
// refresh needs until that code fills them in.

#include "engine/cursor/data_cursor.h"

namespace velqor {

void TDataCursor::ReadTextIndexParams() {}

void TDataCursor::WriteTextIndexParams() {}

void TDataCursor::FreeAllBlobs() {}

} // namespace velqor
