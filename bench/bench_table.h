#pragma once
// A small table made through a database object, as the application makes
// its tables: a string and an integer field and the automatic primary index.
#include <string>

#include "engine/storage/data_directory.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/field_types.h"

namespace velqor::bench {

inline TFieldDefinition BenchField(uint16_t num, const std::string& name, uint8_t type, uint16_t length,
                                   uint16_t offset) {
    TFieldDefinition field;
    field.FieldNum = num;
    field.FieldName = name;
    field.DataType = type;
    field.Length = length;
    field.Offset = offset;
    SetFieldDataSize(field);
    return field;
}

inline void CreateTable(TDataDirectory& directory, const std::string& name) {
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    params.FieldDefinitions = {BenchField(1, "Placa", dtString, 10, 25),
                               BenchField(2, "Km", dtInteger, 0, 37)};
    directory.CloseDataTable(directory.CreateDataTable(name, params, false), true, false, false, false);
}

} // namespace velqor::bench
