// Fuzz target: the item reader. The input starts with a count k (at most
// 32) and k bytes naming reads (their kind and limit); the rest is the body
// they read from.

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/storage/wire_items.h"

namespace velqor::fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<uint8_t> body;
    TWireItemWriter items(body);
    items.PackByte(1);
    items.PackWord(2);
    items.PackInt32(3);
    items.PackInt64(4);
    items.PackDouble(5.5);
    items.PackString("Abastecimento");
    items.PackInt32(2);
    // Nine reads follow the count, each with its kind in the low three bits and its limit above
    // them. 5 + 8 * 20 reads a string of at most 20, enough for the 13 letters; 7 + 8 * 3 reads a
    // count of at most 3, and finds 2. The last two reads come after the body's seven items are
    // used up.
    std::vector<uint8_t> seed = {9, 0, 1, 2, 3, 4, 5 + 8 * 20, 7 + 8 * 3, 6 + 8 * 30, 8};
    seed.insert(seed.end(), body.begin(), body.end());
    // The others are an input with no reads and no body, and a single byte read (8 & 7 = 0) over
    // four zero bytes.
    return {seed, {0}, {1, 8, 0, 0, 0, 0}};
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    // Capped at Size - 1 so that the body's start, 1 + reads, never passes the input's end.
    const size_t reads = std::min<size_t>(Data[0] % 33, Size - 1);
    TWireItemReader reader(std::span<const uint8_t>(Data + 1 + reads, Size - 1 - reads));
    for (size_t i = 0; i < reads; ++i) {
        const uint8_t op = Data[1 + i];
        const size_t limit = op >> 3;
        fuzz::Refused([&] {
            switch (op & 7) {
            case 0:
                reader.UnpackByte();
                break;
            case 1:
                reader.UnpackWord();
                break;
            case 2:
                reader.UnpackInt32();
                break;
            case 3:
                reader.UnpackInt64();
                break;
            case 4:
                reader.UnpackDouble();
                break;
            case 5:
                reader.UnpackString(limit);
                break;
            case 6:
                reader.UnpackBytes(limit);
                break;
            default:
                reader.UnpackCount(static_cast<int32_t>(limit));
                break;
            }
        });
    }
    fuzz::Refused([&] {
        // Ends only if each skip moves forward or throws; one doing neither would hang here.
        while (!reader.AtEnd())
            reader.SkipUnpack();
    });
    return 0;
}
