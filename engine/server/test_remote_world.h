#pragma once
// Test support for remote cursors: a server engine serving the database
// "Frota" and a client engine in the same process, with twin tables of
// vehicles (three secondary indexes, no primary one) on the server and in a
// local folder, so that a remote cursor can be set against a local one.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/test_in_process_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

// The vehicles with indexes "PorPlaca" (1), "PorKm" (2) and the unique
// "PorPlacaKm" (3); with WithBlob a BLOB field "Nota" too.
inline TCursorCreateParams IndexedVehicles(bool WithBlob = false) {
    TCursorCreateParams params = VehicleTable(WithBlob);
    params.Table.NumberOfIndexes = 3;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[1] = Index("PorPlaca", false, {1}, 0);
    params.Table.IndexDefinitions[2] = Index("PorKm", false, {2}, 0);
    params.Table.IndexDefinitions[3] = Index("PorPlacaKm", true, {1, 2}, 0);
    return params;
}

inline std::vector<uint8_t> VehicleRecord(TDataCursor& C, const std::string& Plate, int32_t Km) {
    std::vector<uint8_t> record(C.RecordSize());
    C.Layout().ClearRecord(record.data());
    std::vector<char> text(Plate.begin(), Plate.end());
    text.push_back(0);
    C.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
    uint8_t km[4];
    PutLE(km, Km);
    C.Layout().PutField(2, record.data(), km);
    return record;
}

// The plate of a vehicle record, "" when blank.
inline std::string VehiclePlate(TDataCursor& C, const std::vector<uint8_t>& Record) {
    char plate[11] = {};
    bool blank = false;
    C.Layout().GetField(1, Record.data(), reinterpret_cast<uint8_t*>(plate), blank);
    return blank ? "" : plate;
}

inline int32_t KmOfRecord(TDataCursor& C, const uint8_t* Record) {
    uint8_t km[4] = {};
    bool blank = false;
    C.Layout().GetField(2, Record, km, blank);
    return blank ? -1 : GetLE<int32_t>(km);
}

class RemoteWorld : public InProcessServer {
  public:
    // Rows vehicles "ABC<i>" with i * 100 km in "Veiculos" on both sides;
    // "Notas" (with a BLOB field) empty on both.
    explicit RemoteWorld(int Rows) {
        std::filesystem::create_directories(folder / "local");
        local = server.StartDataSession();
        localDatabase = local->OpenDataDirectory("Local", folder / "local", false, false, true);
        serverDatabase = local->OpenDataDirectory("Frota", folder / "dados", false, false, true);
        for (TDataDirectory* database : {localDatabase, serverDatabase}) {
            CreateTable(*database, "Veiculos", IndexedVehicles());
            CreateTable(*database, "Notas", IndexedVehicles(true));
            auto cursor = NewCursor(*database, "Veiculos");
            cursor->OpenCursor();
            for (int i = 1; i <= Rows; ++i)
                cursor->AppendRecord(VehicleRecord(*cursor, "ABC" + std::to_string(i), i * 100).data(), true,
                                     true, false, false, false);
        }
        Start();
    }
    ~RemoteWorld() { cursors.clear(); }

    TDataCursor& Open(TDataSession& Session, const std::string& Table = "Veiculos", int32_t RecordsToRead = 1,
                      bool Exclusive = false) {
        cursors.push_back(Unopened(Session, Table, Exclusive));
        TDataCursor& cursor = *cursors.back();
        cursor.SetRecordsToRead(RecordsToRead);
        cursor.OpenCursor();
        return cursor;
    }
    // A cursor of the session's "Frota" (the local twin for a local one)
    // not opened yet.
    std::unique_ptr<TDataCursor> Unopened(TDataSession& Session, const std::string& Table,
                                          bool Exclusive = false) {
        TDataDirectory* directory =
            Session.IsRemote() ? Session.OpenDataDirectory("Frota", "", false, false, true) : localDatabase;
        return NewCursor(*directory, Table, Exclusive);
    }
    TDataCursor& OpenLocal(const std::string& Table = "Veiculos") { return Open(*local, Table); }
    // A cursor of the server's own session on the table the clients see.
    TDataCursor& OpenServerSide(const std::string& Table = "Veiculos") {
        cursors.push_back(NewCursor(*serverDatabase, Table));
        cursors.back()->OpenCursor();
        return *cursors.back();
    }

    TDataSession* local = nullptr;
    TDataDirectory* localDatabase = nullptr;
    TDataDirectory* serverDatabase = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

} // namespace velqor::testing
