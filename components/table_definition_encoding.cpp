/*
 * Fills the engine's field and index records from the components' definitions. Texts that are too
 * long are cut silently, while too many definitions or key fields raise a database error. The two
 * count checks are not called by the encoders, so a caller has to run them before it fills the
 * engine's arrays. Index encoding also needs the table's field definitions, because the engine
 * record holds key fields by number and not by name.
 */
#include "components/table_definition_encoding.h"

#include <string>

#include "components/param_types.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/field_names.h"

namespace velqor {

namespace {

// Both numbers lie far above the 1024 field definitions a table may have.
constexpr uint16_t RecordIDKeyField = 65535;
constexpr uint16_t RecordHashKeyField = 65534;
constexpr size_t MaxDefinitionText = 100;

std::string Cut(std::string_view Text, size_t Length) {
    return std::string(Text.substr(0, Length));
}

// The two pseudo-field names are tested first, so they win over a definition of the same name.
// Find raises an error for an unknown name, which is why its result is used without a null test.
uint16_t KeyFieldNumber(std::string_view Name, const TVELQORFieldDefs& FieldDefs) {
    if (CompareTextCI(Name, "RecordID") == 0) return RecordIDKeyField;
    if (CompareTextCI(Name, "RecordHash") == 0) return RecordHashKeyField;
    return static_cast<uint16_t>(FieldDefs.Find(Name)->FieldNo());
}

} // namespace

void CheckFieldDefinitionCount(int32_t Count, std::string_view TableName, const TComponent* Table) {
    if (Count > MaxTableFieldDefinitions)
        DatabaseErrorFmt("Table '%s' cannot have more than %s field definitions",
                         {TableName, std::to_string(MaxTableFieldDefinitions)}, Table);
}

void CheckIndexDefinitionCount(int32_t Count, bool FirstIsPrimary, std::string_view TableName,
                               const TComponent* Table) {
    // A list of 31 definitions passes when the first is the primary index and is refused
    // otherwise, as the limit is then 31 - 1 = 30.
    const int32_t room = FirstIsPrimary ? TableTextIndexSlot : TableTextIndexSlot - 1;
    if (Count > room)
        DatabaseErrorFmt("Table '%s' cannot have more than %s index definitions",
                         {TableName, std::to_string(room)}, Table);
}

TFieldDefinition EncodeFieldDefinition(const TVELQORFieldDef& Definition) {
    TFieldDefinition field;
    field.FieldNum = static_cast<uint16_t>(Definition.FieldNo());
    field.FieldName = Cut(Definition.Name(), MaxIndexNameLength);
    const TEngineFieldType type = EngineTypeOfParam(Definition.DataType());
    field.DataType = type.DataType;
    field.SubType = type.SubType;
    // Size means a length for the text and byte types but a number of decimals for ftBCD, so it
    // goes to a different member. Types under default keep the record's initial length and
    // decimals.
    switch (Definition.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
        field.Length = static_cast<uint16_t>(Definition.Size());
        break;
    case ftBCD:
        field.Decimals = static_cast<uint8_t>(Definition.Size());
        break;
    case ftGuid:
        // The length is fixed here, whatever Size the definition carries.
        field.Length = 38;
        break;
    default:
        break;
    }
    field.Required = Definition.Required();
    field.Default = Cut(Definition.DefaultValue(), MaxDefinitionText);
    field.Minimum = Cut(Definition.MinValue(), MaxDefinitionText);
    field.Maximum = Cut(Definition.MaxValue(), MaxDefinitionText);
    field.Description = Cut(Definition.Description(), MaxDefinitionText);
    field.CharCase = static_cast<uint8_t>(Definition.CharCase());
    field.Compression = Definition.Compression();
    return field;
}

TIndexDefinition EncodeIndexDefinition(const TIndexDefinitionValues& Values,
                                       const TVELQORFieldDefs& FieldDefs, std::string_view TableName,
                                       const TComponent* Table) {
    TIndexDefinition index;
    index.IndexName = Cut(Values.Name, MaxIndexNameLength);
    // ixDescending sets only the flag of the whole index; the flags of single key fields come from
    // DescFields below.
    index.KeyDescending = Values.Options.Contains(ixDescending);
    index.KeyCaseInsensitive = Values.Options.Contains(ixCaseInsensitive);
    index.KeyUnique = Values.Options.Contains(ixUnique);
    const std::vector<std::string_view> names = SplitFieldNames(Values.Fields);
    // This must come before the loop that fills KeyFields, which has fixed room and no check of
    // its own: 128 names pass, 129 raise the error.
    if (names.size() > static_cast<size_t>(MaxKeyFields))
        DatabaseErrorFmt("Index '%s' of table '%s' cannot have more than %s key fields",
                         {Values.Name, TableName, std::to_string(MaxKeyFields)}, Table);
    for (std::string_view name : names)
        index.KeyFields[index.KeyFieldCount++] = KeyFieldNumber(name, FieldDefs);
    // Descending names are matched by field number. With Fields "A;B" numbered 1 and 2 and
    // DescFields "B", number 2 is found at KeyFields[1], so KeyDescendingFields[1] is set. A known
    // field that is not in the key changes nothing.
    for (std::string_view name : SplitFieldNames(Values.DescFields)) {
        const uint16_t number = KeyFieldNumber(name, FieldDefs);
        for (uint8_t i = 0; i < index.KeyFieldCount; ++i)
            if (index.KeyFields[i] == number) index.KeyDescendingFields[i] = true;
    }
    index.KeyCompressionType = Values.Compression;
    index.NoKeyStatistics = Values.NoKeyStatistics;
    return index;
}

} // namespace velqor
