#pragma once
// A fuzz target for one reader of wire data. Each target defines the
// libFuzzer entry point and the seeds its inputs start from. Built with
// clang's libFuzzer (the fuzz preset) it runs for as long as asked; built
// with g++ it links fuzz_replayer.cpp, which feeds it its seeds, random
// changes of them and any files named on its command line.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/support/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace velqor::fuzz {

std::vector<std::vector<uint8_t>> Seeds();

// The reads of the targets may fail only with the engine's error.
template <typename Read> void Refused(Read&& read) {
    try {
        read();
    } catch (const EVELQOREngineError&) {
    }
}

} // namespace velqor::fuzz
