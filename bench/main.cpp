/*
 * Runs the registered benchmarks with allocation counting, or acts as the server when given a
 * server option and four more arguments, returning the server's result as the exit code.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/allocation_count.h"
#include "bench/bench_change_server.h"
#include "bench/bench_qt.h"

int main(int argc, char** argv) {
    // The remote benchmarks start this program again as their server.
    if (argc == 6 && (std::strcmp(argv[1], velqor::bench::kChangeServerOption) == 0 ||
                      std::strcmp(argv[1], velqor::bench::kFolderServerOption) == 0))
        return velqor::bench::RunChangeServer(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                                              std::strcmp(argv[1], velqor::bench::kChangeServerOption) == 0);
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever is left is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    velqor::bench::CountAllocations();
    // Owns both reporters, which the run below borrows as plain pointers.
    const velqor::bench::TAllocationReporters reporters = velqor::bench::MakeAllocationReporters();
    benchmark::RunSpecifiedBenchmarks(reporters.Display.get(), reporters.File.get());
    velqor::bench::EndApplication();
    benchmark::Shutdown();
    return 0;
}
