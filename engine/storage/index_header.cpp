/*
 * Converts the plain index file header between its 512 bytes and TIndexHeader. The two functions
 * mirror each other, so a change of layout has to be made in both. Decoding checks no ranges: a
 * damaged count or page number arrives as stored.
 */
#include "engine/storage/index_header.h"

#include <algorithm>

#include "engine/storage/table_header_start.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

// Each page array takes 32 * 4 = 128 bytes, so the second starts at 34 + 128 = 162 and the dirty
// flag follows at 290.
enum : size_t {
    oIndexCount = 33, // after the fields every table file header starts with
    oRootPages = 34,
    oDataRootPages = 162,
    oIsDirty = 290,
};

} // namespace

void DecodeIndexHeader(std::span<const uint8_t, IndexHeaderSize> Bytes, TIndexHeader& Header) {
    const uint8_t* p = Bytes.data();
    DecodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreePage, Header.NextEndingPage);
    Header.IndexCount = p[oIndexCount];
    for (int32_t i = 0; i < IndexSlotCount; ++i) {
        Header.RootPages[i] = GetLE<int32_t>(p + oRootPages + 4 * i);
        Header.DataRootPages[i] = GetLE<int32_t>(p + oDataRootPages + 4 * i);
    }
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeIndexHeader(const TIndexHeader& Header, std::span<uint8_t, IndexHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    // Clears the bytes after the dirty flag too, so that 291 to 511 are written as zeros.
    std::fill(Bytes.begin(), Bytes.end(), 0);
    EncodeTableHeaderStart(p, Header.UpdateStamp, Header.VersionNum, Header.FileSignature,
                           Header.NextFreePage, Header.NextEndingPage);
    p[oIndexCount] = Header.IndexCount;
    for (int32_t i = 0; i < IndexSlotCount; ++i) {
        PutLE<int32_t>(p + oRootPages + 4 * i, Header.RootPages[i]);
        PutLE<int32_t>(p + oDataRootPages + 4 * i, Header.DataRootPages[i]);
    }
    p[oIsDirty] = Header.IsDirty ? 1 : 0;
}

} // namespace velqor
