// Building and reading one 64 KB client/server message (items written,
// compressed, enciphered; then deciphered, inflated and read back) beside
// the engine's compression and cipher alone on the same body bytes. The
// frame should add little to the codec it calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/server/wire_frame.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/wire_versions.h"

namespace {

constexpr int kRecords = 512;
constexpr size_t kRecordBytes = 124; // with its length: 128 bytes an item, 64 KB a body

// Records that compress as table rows do: a counter, a plate, some text.
std::vector<std::vector<uint8_t>> Records() {
    std::vector<std::vector<uint8_t>> records(kRecords, std::vector<uint8_t>(kRecordBytes, ' '));
    for (int i = 0; i < kRecords; ++i) {
        const std::string text = std::to_string(i * 7919) + " ABC-" + std::to_string(1000 + i % 97) +
                                 " Abastecimento posto " + std::to_string(i % 13) + " diesel S10";
        std::copy(text.begin(), text.end(), records[i].begin());
    }
    return records;
}

struct FrameBench {
    velqor::TDataEngine engine;
    std::shared_ptr<void> cipher;
    std::vector<std::vector<uint8_t>> records = Records();

    FrameBench() {
        int32_t bytes = 0;
        engine.Hooks().CryptoInit("quorumplank", 11, cipher, bytes);
    }
};

// Args: the compression level, enciphered (1) or plain (0).
void Frame_Velqor(benchmark::State& state) {
    FrameBench b;
    velqor::TWireFramer framer(b.engine);
    const velqor::TFrameSettings settings{velqor::TWireSide::Client, static_cast<uint8_t>(state.range(0)),
                                          velqor::kWireEngineVersion,
                                          state.range(1) != 0 ? b.cipher.get() : nullptr};
    std::vector<uint8_t> message;
    velqor::TUnpackedMessage read;
    std::vector<uint8_t> record(kRecordBytes);
    for (auto _ : state) {
        velqor::TWireFramer::BeginPack(message);
        velqor::TWireItemWriter writer(message);
        for (const auto& r : b.records)
            writer.Pack(r);
        framer.EndPack(message, velqor::REQUEST_APPENDRECORD, settings);
        framer.BeginUnpack(message, settings.Cipher, velqor::kWireDefaultLimit, read);
        auto items = read.Items();
        for (int i = 0; i < kRecords; ++i)
            items.UnpackExact(record.data(), record.size());
        benchmark::DoNotOptimize(record.data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords * (kRecordBytes + 4));
    state.SetLabel("level " + std::to_string(state.range(0)) + (state.range(1) ? " enciphered" : " plain"));
}
BENCHMARK(Frame_Velqor)
    ->Name("Frame/Velqor")
    ->ArgsProduct({{0, 1, 6}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The same body bytes through the hooks alone: compress, encipher,
// decipher, inflate.
void Frame_Codec(benchmark::State& state) {
    FrameBench b;
    velqor::TEngineHooks& hooks = b.engine.Hooks();
    const uint8_t level = static_cast<uint8_t>(state.range(0));
    const bool enciphered = state.range(1) != 0;
    std::vector<uint8_t> body;
    velqor::TWireItemWriter writer(body);
    for (const auto& r : b.records)
        writer.Pack(r);
    std::vector<uint8_t> packed, inflated;
    for (auto _ : state) {
        if (level != 0)
            hooks.Compress(body.data(), static_cast<int32_t>(body.size()), level, packed);
        else
            packed = body;
        if (enciphered) {
            hooks.Encrypt(b.cipher.get(), packed.data(), static_cast<int32_t>(packed.size()));
            hooks.Decrypt(b.cipher.get(), packed.data(), static_cast<int32_t>(packed.size()));
        }
        if (level != 0) hooks.Decompress(packed.data(), static_cast<int32_t>(packed.size()), inflated);
        benchmark::DoNotOptimize(inflated.data());
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.SetLabel("level " + std::to_string(level) + (enciphered ? " enciphered" : " plain"));
}
BENCHMARK(Frame_Codec)->Name("Frame/Codec")->ArgsProduct({{0, 1, 6}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace
