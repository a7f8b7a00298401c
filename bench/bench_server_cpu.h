#pragma once
// The core a benchmark's server processes run on: the forked database server
// and the PostgreSQL cluster's programs alike, so that both engines' servers
// answer from a core of their own while the client keeps the core it was
// started on (taskset is inherited by forks, which would otherwise put
// client and server on one core and make each round trip wait for two
// context switches). VELQOR_BENCH_SERVER_CPU names the core; unset, empty
// or not a core number leaves the server where the fork put it.
#include <sched.h>

#include <cstdlib>

namespace velqor::bench {

// The core named by VELQOR_BENCH_SERVER_CPU, or -1 for none.
inline int BenchServerCpu() {
    const char* text = std::getenv("VELQOR_BENCH_SERVER_CPU");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    const long cpu = std::strtol(text, &end, 10);
    if (*end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE) return -1;
    return static_cast<int>(cpu);
}

// Called in a forked child before it runs the server's program, so that
// every thread and process it starts inherits the core.
inline void PinToBenchServerCpu() {
    const int cpu = BenchServerCpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

} // namespace velqor::bench
