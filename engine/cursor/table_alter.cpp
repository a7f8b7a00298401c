#include "engine/cursor/data_cursor.h"
namespace velqor {
void TDataCursor::AlterTable(TAlterTableParams&) {}
}
