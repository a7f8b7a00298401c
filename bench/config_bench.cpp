// The server configuration: saving it whole (compressed, enciphered and
// synced, with its previous copy) beside SQLite writing the same rows in one
// synced transaction, and the lookups every login and database open makes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "engine/server/config_buffer.h"
#include "engine/server/configuration.h"
#include "engine/storage/engine_hooks.h"
#include "engine/support/md5.h"

namespace velqor::bench {
namespace {

// Times saving a server configuration and looking things up in it, on generated data whose size
// this shape sets. Every benchmark but the SQLite one builds a TShapedConfiguration, which writes
// a file through WriteShapeFile into its own folder and reads it back, so the timed loops start
// from a loaded configuration. The SQLite benchmark fills its tables from the same shape and name
// helpers, so both saves carry matching users, databases and memberships. Setup stands before each
// timed loop and stays out of the figures.
struct TConfigShape {
    long Users = Scaled(1000);
    long Databases = Scaled(200);
    long UsersPerDatabase = 5;
    long Addresses = 50;
};

std::string UserName(long i) {
    return "user" + std::to_string(i);
}
std::string DatabaseName(long i) {
    return "database" + std::to_string(i);
}
std::string AddressPattern(long i) {
    return "10." + std::to_string(i) + ".*";
}

// The configuration file of the shape, written as the server writes its own.
void WriteShapeFile(TEngineHooks& Hooks, const std::string& FileName, const TConfigShape& Shape) {
    // The fields have no names or tags in the buffer, so the order of the writes is the format.
    // Each list is preceded by its count, which must equal the number of entries the loop then
    // writes.
    TConfigWriter w;
    w.WriteInt32(static_cast<int32_t>(Shape.Addresses));
    for (long i = 0; i < Shape.Addresses; ++i)
        w.WriteString(AddressPattern(i));
    w.WriteInt32(0);
    w.WriteBool(false);
    // These follow the same order as the SQLite settings row. 43200 fits an unsigned 16-bit word
    // (at most 65535) but would not fit a signed one.
    for (const uint16_t value : {100, 300, 30, 43200, 64})
        w.WriteWord(value);
    w.WriteString("/tmp/");
    w.WriteInt32(static_cast<int32_t>(Shape.Users));
    for (long i = 0; i < Shape.Users; ++i) {
        w.WriteString(UserName(i));
        w.WriteString("");
        w.WriteString("password" + std::to_string(i));
        w.WriteString("A user of the fleet");
        w.WriteBool(false);
        w.WriteWord(10);
    }
    w.WriteInt32(static_cast<int32_t>(Shape.Databases));
    for (long d = 0; d < Shape.Databases; ++d) {
        w.WriteString(DatabaseName(d));
        w.WriteString("A database of the fleet");
        w.WriteString("/srv/data/" + DatabaseName(d));
        w.WriteInt32(static_cast<int32_t>(Shape.UsersPerDatabase));
        for (long u = 0; u < Shape.UsersPerDatabase; ++u) {
            // Hands out users in consecutive runs: with 5 per database, database 3 gets users 15
            // to 19. The modulo wraps to user 0 when the databases need more users than the shape
            // has, so every entry names a user written above.
            w.WriteString(UserName((d * Shape.UsersPerDatabase + u) % Shape.Users));
            w.WriteInt32(static_cast<int32_t>(1 + u));
        }
    }
    w.WriteInt32(0);
    w.WriteInt32(0);

    TMD5Digest digest;
    MD5DigestOfText(kDefaultConfigPassword, digest);
    const auto key = digest.Bytes();
    std::shared_ptr<void> data;
    int32_t dataSize = 0;
    Hooks.CryptoInit(key.data(), static_cast<int32_t>(key.size()), data, dataSize);
    std::vector<uint8_t> compressed;
    // Compression has to come before encryption, since enciphered bytes hardly shrink. Encrypt
    // then works in place on the compressed buffer, which is the one written out below.
    Hooks.Compress(w.Bytes().data(), static_cast<int32_t>(w.Bytes().size()), 9, compressed);
    Hooks.Encrypt(data.get(), compressed.data(), static_cast<int32_t>(compressed.size()));
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    // The version goes first, outside the compressed and enciphered part, as eight bytes with the
    // lowest first: 0x0102 would be written as 02 01 and six zeros.
    const uint64_t version = kConfigVersion;
    for (int i = 0; i < 8; ++i)
        out.put(static_cast<char>(version >> (8 * i)));
    out.write(reinterpret_cast<const char*>(compressed.data()),
              static_cast<std::streamsize>(compressed.size()));
}

struct TShapedConfiguration {
    // The members are already built when this body runs, so the folder and the shape can be used
    // here. The stream in WriteShapeFile closes on return, so the whole file is there before
    // ReadFromFile opens it.
    TShapedConfiguration() : Config(Hooks, nullptr) {
        WriteShapeFile(Hooks, Folder / "doduri.scf", Shape);
        Config.SetFileName(Folder / "doduri.scf");
        Config.ReadFromFile();
    }
    // Members are built in this order and destroyed in reverse: Hooks must precede Config, whose
    // constructor takes it, and Folder outlasts Config, whose file lies in it.
    TBenchFolder Folder;
    TConfigShape Shape;
    TEngineHooks Hooks;
    TConfiguration Config;
};

void ConfigSave_Velqor(benchmark::State& state) {
    TShapedConfiguration shaped;
    long round = 0;
    for (auto _ : state) {
        // One change, which saves the whole file.
        if (!shaped.Config.ModifyUserPassword(UserName(0), std::to_string(++round)) ||
            shaped.Config.IsDirty())
            state.SkipWithError("the configuration was not saved");
    }
}
BENCHMARK(ConfigSave_Velqor)->Name("ConfigSave/Velqor")->Unit(benchmark::kMillisecond);

void Exec(sqlite3* Db, const char* Sql) {
    sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr);
}

// The same rows as tables, all rewritten in one synced transaction.
void ConfigSave_Sqlite(benchmark::State& state) {
    TBenchFolder folder;
    const TConfigShape shape;
    sqlite3* db = nullptr;
    sqlite3_open((folder / "config.db").c_str(), &db);
    ApplySqliteSettings(db, TSqliteSettings{});
    Exec(db, "CREATE TABLE settings(deny INTEGER, maxconn INTEGER, timeout INTEGER, deadinterval INTEGER, "
             "deadexpires INTEGER, maxdead INTEGER, tempdir TEXT)");
    Exec(db, "CREATE TABLE addresses(blocked INTEGER, pattern TEXT)");
    // NOCASE makes the key ignore ASCII case, so "USER1" and "user1" would be one user.
    Exec(db, "CREATE TABLE users(name TEXT PRIMARY KEY COLLATE NOCASE, fullname TEXT, password TEXT, "
             "description TEXT, admin INTEGER, maxconn INTEGER)");
    Exec(db, "CREATE TABLE databases(name TEXT PRIMARY KEY COLLATE NOCASE, description TEXT, path TEXT)");
    Exec(db, "CREATE TABLE database_users(database TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, rights "
             "INTEGER, PRIMARY KEY(database, name))");
    // Prepared once before the loop, so the rounds pay for binding and running the inserts, not
    // for parsing them.
    sqlite3_stmt* address = nullptr;
    sqlite3_stmt* user = nullptr;
    sqlite3_stmt* database = nullptr;
    sqlite3_stmt* databaseUser = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO addresses VALUES(0, ?)", -1, &address, nullptr);
    // The constants match what WriteShapeFile stores for a user. Parameters are numbered by
    // question mark, not by column, so the password is parameter 2 although it is the third
    // column.
    sqlite3_prepare_v2(db, "INSERT INTO users VALUES(?, '', ?, 'A user of the fleet', 0, 10)", -1, &user,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO databases VALUES(?, 'A database of the fleet', ?)", -1, &database,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO database_users VALUES(?, ?, ?)", -1, &databaseUser, nullptr);
    const auto bindText = [](sqlite3_stmt* statement, int column, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. The callers pass temporary strings
        // that are gone before the statement is stepped.
        sqlite3_bind_text(statement, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    };
    const auto step = [](sqlite3_stmt* statement) {
        sqlite3_step(statement);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(statement);
    };
    long round = 0;
    for (auto _ : state) {
        ++round;
        // Without an open transaction each statement below would commit on its own.
        Exec(db, "BEGIN");
        // Emptying the tables first lets the same keys be inserted again from the second round on.
        Exec(db, "DELETE FROM settings");
        Exec(db, "DELETE FROM addresses");
        Exec(db, "DELETE FROM users");
        Exec(db, "DELETE FROM databases");
        Exec(db, "DELETE FROM database_users");
        Exec(db, "INSERT INTO settings VALUES(0, 100, 300, 30, 43200, 64, '/tmp/')");
        for (long i = 0; i < shape.Addresses; ++i) {
            bindText(address, 1, AddressPattern(i));
            step(address);
        }
        for (long i = 0; i < shape.Users; ++i) {
            bindText(user, 1, UserName(i));
            // Only user 0's password changes between rounds, the same change ConfigSave_Velqor
            // makes: in round 3 it is "3", while user 7 keeps "password7".
            bindText(user, 2, i == 0 ? std::to_string(round) : "password" + std::to_string(i));
            step(user);
        }
        for (long d = 0; d < shape.Databases; ++d) {
            bindText(database, 1, DatabaseName(d));
            bindText(database, 2, "/srv/data/" + DatabaseName(d));
            step(database);
            for (long u = 0; u < shape.UsersPerDatabase; ++u) {
                bindText(databaseUser, 1, DatabaseName(d));
                // The same formula as in WriteShapeFile. The names within one database differ as
                // long as there are at least UsersPerDatabase users, which the primary key needs.
                bindText(databaseUser, 2, UserName((d * shape.UsersPerDatabase + u) % shape.Users));
                sqlite3_bind_int(databaseUser, 3, static_cast<int>(1 + u));
                step(databaseUser);
            }
        }
        // Run directly rather than through Exec because its result code is needed here.
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("the transaction did not commit");
    }
    // Statements go before the connection: sqlite3_close refuses to close while one is left
    // unfinalized.
    for (sqlite3_stmt* statement : {address, user, database, databaseUser})
        sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(ConfigSave_Sqlite)->Name("ConfigSave/Sqlite")->Unit(benchmark::kMillisecond);

// An address that only the last authorised pattern admits.
void ConfigCheckIPAddress(benchmark::State& state) {
    TShapedConfiguration shaped;
    const std::string address = "10." + std::to_string(shaped.Shape.Addresses - 1) + ".7.9";
    for (auto _ : state)
        benchmark::DoNotOptimize(shaped.Config.CheckIPAddress(address));
}
BENCHMARK(ConfigCheckIPAddress)->Name("ConfigCheckIPAddress");

void ConfigLoginUser(benchmark::State& state) {
    TShapedConfiguration shaped;
    // The name is in upper case while the file holds it in lower case: with 1000 users, "USER500"
    // against "user500". The password is the one stored for that user.
    const std::string name = "USER" + std::to_string(shaped.Shape.Users / 2);
    const std::string password = "password" + std::to_string(shaped.Shape.Users / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(shaped.Config.LoginUser(name, password));
}
BENCHMARK(ConfigLoginUser)->Name("ConfigLoginUser");

// A user whose entry is the last of its database's entries.
void ConfigGetDatabaseRights(benchmark::State& state) {
    TShapedConfiguration shaped;
    // With 200 databases and 5 users each, this takes database100 and its last entry, 100 * 5 + 4,
    // user504. The modulo repeats the writer's, so the pair is one the file holds.
    const long d = shaped.Shape.Databases / 2;
    const std::string name = UserName(
        (d * shaped.Shape.UsersPerDatabase + shaped.Shape.UsersPerDatabase - 1) % shaped.Shape.Users);
    const std::string database = DatabaseName(d);
    for (auto _ : state)
        benchmark::DoNotOptimize(shaped.Config.GetDatabaseRights(name, database));
}
BENCHMARK(ConfigGetDatabaseRights)->Name("ConfigGetDatabaseRights");

} // namespace
} // namespace velqor::bench
