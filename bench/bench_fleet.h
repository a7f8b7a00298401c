#pragma once
// The benchmark fleet, the one data set of the application's benchmarks:
// the install step's ten tables (app/schema.sql) holding ten years
// (2013-2022) of a fleet's costs, placed through the engine's cursors.
//
// 200 vehicles and equipment (one in ten an equipment, one in 25
// deactivated), 40 suppliers with names of 40 characters (the 2nd and 3rd
// alike in their first 30), five fuel types, ten expense types, then in date
// order 500,000 fuellings, 50,000 oil changes and 100,000 other expenses,
// several on most days, each vehicle's readings rising; 1 % of the entries
// soft-deleted (exclusion date set). The counts are Scaled: tiny in the test
// run.
//
// Built once per seed and size into a kept folder under the temporary
// folder, made whole under another name and renamed into place, so that a
// later run (or another process) finds it complete or not at all.
#include <cstdint>
#include <string>

namespace velqor::bench {

struct TFleetSize {
    long Vehicles = 200;
    long Suppliers = 40; // supplier 1 of the install step among them
    long Fuellings = 500000;
    long OilChanges = 50000;
    long Expenses = 100000;
};

TFleetSize FleetSize();

// Builds the fleet for Seed into Folder, an empty folder. The components
// may be started or not.
void BuildFleet(const std::string& Folder, uint32_t Seed);

// The folder of the fleet for Seed, built when it is not there yet. The
// components may be started or not.
std::string FleetFolder(uint32_t Seed = 1);

// Seconds the last build in this process took; 0 when the fleet was found
// already built.
double LastFleetBuildSeconds();

// The install step's schema script, read from the source tree.
std::string SchemaScript();

} // namespace velqor::bench
