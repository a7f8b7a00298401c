// Runs a fuzz target without libFuzzer: every file named on the command
// line, then the target's seeds and VELQOR_FUZZ_COUNT random changes of them
// (default 2000; a long run is asked for by hand).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include "engine/server/fuzz/fuzz_target.h"

namespace {

std::vector<uint8_t> Mutated(const std::vector<uint8_t>& seed, std::mt19937& rng) {
    std::vector<uint8_t> input = seed;
    const int changes = 1 + int(rng() % 4);
    for (int i = 0; i < changes; ++i) {
        const size_t at = input.empty() ? 0 : rng() % input.size();
        switch (rng() % 5) {
        case 0: // flip a bit
            if (!input.empty()) input[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // a byte of an edge value
            if (!input.empty())
                input[at] = std::vector<uint8_t>{0, 1, 0x7F, 0x80, 0xFF, 9, 10, 99, 100}[rng() % 9];
            break;
        case 2: // cut
            input.resize(at);
            break;
        case 3: // a run of random bytes
            for (size_t k = at; k < std::min(input.size(), at + 4); ++k)
                input[k] = uint8_t(rng());
            break;
        default: // grow
            input.insert(input.begin() + at, rng() % 16, uint8_t(rng()));
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file), {}};
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    const char* text = std::getenv("VELQOR_FUZZ_COUNT");
    const int count = text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 2000;
    const auto seeds = velqor::fuzz::Seeds();
    for (const auto& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    std::mt19937 rng(4242);
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> input = Mutated(seeds[i % seeds.size()], rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::cout << "ran " << seeds.size() << " seeds and " << count << " changed inputs\n";
    return 0;
}
