#pragma once
// The benchmark fleet (bench_fleet.h) with 5,000 suppliers more, for the
// register windows: names of two letters spread over the alphabet and a
// number ("CA POSTO 1234"), so that a two-letter filter lists a few of
// them. Built once from a copy of the fleet into a kept folder of its own
// (the fleet itself stays as the other benchmarks know it), whole under
// another name and renamed into place. Scaled: a handful in the tiny run.
#include <cstdint>
#include <string>

namespace velqor::bench {

// Suppliers added to the fleet's.
long ExtraSuppliers();

// The folder, built when it is not there yet. The components may be started
// or not.
std::string FleetWithSuppliersFolder(uint32_t Seed = 1);

} // namespace velqor::bench
