/*
 * Sets a select item's field name, which also seeds an empty result name.
 */
#include "engine/sql/query_items.h"

namespace velqor {

void TResultField::SetFieldName(const std::string& Value) {
    if (Value == FFieldName) return;
    FFieldName = Value;
    if (ResultName().empty() && Value != "*") SetResultName(Value);
}

} // namespace velqor
