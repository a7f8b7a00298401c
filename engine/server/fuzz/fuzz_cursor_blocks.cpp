// Fuzz target: the cursor requests' shared blocks. The first input byte
// chooses the block and the bookmark size; the rest is the body.

#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/server/fuzz/fuzz_target.h"

namespace velqor::fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
    // One seed for each block kind, indexed by the kind's number, so the count here, the loop's
    // bound and the two switches have to change together.
    std::vector<std::vector<uint8_t>> seeds(5);
    for (uint8_t block = 0; block < 5; ++block) {
        // The kind goes in the low three bits and the bookmark size in the upper five: kind 2
        // gives 2 | 64 = 66, which the target splits back into 66 & 7 = 2 and 66 >> 3 = 8.
        seeds[block].push_back(uint8_t(block | (8 << 3)));
        TWireItemWriter w(seeds[block]);
        // The eight bytes have to agree with the 8 packed into the first byte, since the target
        // hands that size to the readers of kinds 0 and 1.
        const std::vector<uint8_t> bookmark(8, 3);
        switch (block) {
        case 0:
            PackPositionPrefix(w, {bookmark, true, false});
            break;
        case 1:
            PackCursorState(w, {.RecordNumber = 5, .Bookmark = bookmark});
            break;
        case 2:
            PackBlobAttachments(w, {{1, true, {1, 2, 3}}, {2, false, {}}});
            break;
        case 3:
            PackResultSet(w, {9, "T07_ABAS", false, true, true, false});
            break;
        default:
            PackTextIndexParams(w, {false, {"de", "da"}, " ,.", "-"});
            break;
        }
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    // Without a first byte there is no kind to read, and Size - 1 would wrap around.
    if (Size < 1) return 0;
    // Five bits allow sizes from 0 to 31, so the readers also meet an empty bookmark and sizes
    // that disagree with the body.
    const size_t bookmarkSize = Data[0] >> 3;
    TWireItemReader reader(std::span<const uint8_t>(Data + 1, Size - 1));
    fuzz::Refused([&] {
        // Kinds 5, 6 and 7 fall into the default along with 4, so no input is wasted on an unknown
        // kind.
        switch (Data[0] & 7) {
        case 0:
            UnpackPositionPrefix(reader, bookmarkSize);
            break;
        case 1:
            UnpackCursorState(reader, bookmarkSize);
            break;
        case 2:
            UnpackBlobAttachments(reader, 16, 1 << 16);
            break;
        case 3:
            UnpackResultSet(reader);
            break;
        default:
            UnpackTextIndexParams(reader);
            break;
        }
    });
    return 0;
}
