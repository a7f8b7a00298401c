/*
 * Turns a field type into its name for messages by using the enum value as an array index.
 */
#include "platform/data/field_type.h"

namespace velqor {

const char* FieldTypeName(TFieldType Type) {
    // The order must follow TFieldType: ftBCD is 8 and names[8] is "BCD".
    static constexpr const char* names[FieldTypeCount] = {
        "Unknown",     "String",    "Smallint",  "Integer",    "Word",     "Boolean",    "Float",
        "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
        "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
        "TypedBinary", "Cursor",    "FixedChar", "WideString", "Largeint", "ADT",        "Array",
        "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
        "Guid",        "TimeStamp", "FMTBcd"};
    // Values past the last type give "Unknown" instead of reading beyond the array.
    return Type < FieldTypeCount ? names[Type] : "Unknown";
}

} // namespace velqor
