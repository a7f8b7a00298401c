/*
 * Copies the fleet's folder, adds suppliers to the copy and renames it to the kept name. That name
 * appears only through the rename, so finding it is enough to skip the build. AddSuppliers closes
 * its database before the folder moves.
 */
#include "bench/bench_supplier_fleet.h"

#include "bench/bench_fleet.h"
#include "bench/bench_size.h"
#include "components/components_start.h"
#include "components/velqor_database.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

namespace velqor::bench {

namespace {

void AddSuppliers(const std::string& Folder) {
    std::optional<TComponentsStart> start;
    // A running engine is used as it is; one started here outlives database, which is declared
    // later and so destroyed first.
    if (GlobalEngine() == nullptr) start.emplace();
    TVELQORDatabase database;
    database.SetDatabaseName("Fornecedores");
    database.SetDirectory(Folder);
    database.Open();
    database.StartTransaction();
    for (long n = 0; n < ExtraSuppliers(); ++n) {
        const char first = static_cast<char>('A' + n % 26);
        // Moves on every 26 rows: n = 28 gives "CB POSTO 29", and the pairs repeat after 676 rows.
        const char second = static_cast<char>('A' + (n / 26) % 26);
        const std::string name = std::string{first, second} + " POSTO " + std::to_string(n + 1);
        database.Execute("INSERT INTO T10_FORN (T10_Fornecedor, T10_CIDADE, T10_Inscricao) VALUES ('" + name +
                         "', 'CAMPINAS', '" + std::to_string(100000 + n) + "')");
    }
    database.Commit(true);
    database.Close();
}

} // namespace

long ExtraSuppliers() {
    return Scaled(5000);
}

std::string FleetWithSuppliersFolder(uint32_t Seed) {
    const std::string fleet = FleetFolder(Seed);
    const std::filesystem::path kept = fleet + "-suppliers";
    if (std::filesystem::exists(kept)) return kept.string();

    const std::filesystem::path building = kept.string() + ".building-" + std::to_string(::getpid());
    std::filesystem::remove_all(building);
    std::filesystem::copy(fleet, building, std::filesystem::copy_options::recursive);
    AddSuppliers(building.string());
    // Another process may have finished first: its folder stands.
    std::error_code taken;
    // Fails when the target already holds files; the process that comes second then drops its own
    // copy.
    std::filesystem::rename(building, kept, taken);
    if (taken) std::filesystem::remove_all(building, taken);
    return kept.string();
}

} // namespace velqor::bench
