#pragma once
// A database folder of its own with an engine and a session, and a small
// table made through it as the application makes its tables: a string and
// an integer field and the automatic primary index.
#include <string>

#include "bench/bench_folder.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/table_record.h"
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

// Caches large enough to hold a million rows and their indexes, as the
// side-by-side benchmarks compare work on cached data.
inline void UseLargeCaches(TDataEngine& engine) {
    engine.SetMaxIndexBufferSize(512 << 20);
    engine.SetMaxIndexBufferCount(1 << 20);
    engine.SetMaxDataBufferSize(512 << 20);
    engine.SetMaxDataBufferCount(1 << 21);
}

class TBenchDatabase {
  public:
    explicit TBenchDatabase(bool KeepTablesOpen = false) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", folder.Path(), KeepTablesOpen, false, false);
    }
    ~TBenchDatabase() { session.CloseDataDirectory(directory, false); }
    TBenchDatabase(const TBenchDatabase&) = delete;
    TBenchDatabase& operator=(const TBenchDatabase&) = delete;

    TDataTable& Open(const std::string& name) {
        return static_cast<TDataTable&>(
            *directory->OpenDataTable(name, "", false, false, false, false, false, true));
    }
    void Close(TDataTable& table) { directory->CloseDataTable(&table, true, false, false, false); }
    // A record with that ID at the end of the table, in the cache.
    static void Append(TDataTable& table, int32_t id) {
        TBuffer* buffer = nullptr;
        table.GetRecord(nullptr, table.DataFile().GetNextFreeRecordNumber(), false, 0, buffer);
        static_cast<TRecord*>(buffer)->SetID(id);
        table.PutRecord(buffer);
        table.DataFile().IncRecordCount();
    }

    // An engine of its own: the components' one instance may be running.
    TDataEngine engine;
    TBenchFolder folder;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
};

} // namespace velqor::bench
