#include "engine/storage/index_header.h"

#include <algorithm>
#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

enum : size_t {
    oUpdateStamp = 0,
    oVersionNum = 8,
    oFileSignature = 9,
    oNextFreePage = 25,
    oNextEndingPage = 29,
    oIndexCount = 33,
    oRootPages = 34,
    oDataRootPages = 162,
    oIsDirty = 290,
};

} // namespace

void DecodeIndexHeader(std::span<const uint8_t, IndexHeaderSize> Bytes, TIndexHeader& Header) {
    const uint8_t* p = Bytes.data();
    Header.UpdateStamp = GetLE<int32_t>(p + oUpdateStamp);
    Header.VersionNum = p[oVersionNum];
    Header.FileSignature = TMD5Digest::FromBytes(p + oFileSignature);
    Header.NextFreePage = GetLE<int32_t>(p + oNextFreePage);
    Header.NextEndingPage = GetLE<int32_t>(p + oNextEndingPage);
    Header.IndexCount = p[oIndexCount];
    for (int32_t i = 0; i < IndexSlotCount; ++i) {
        Header.RootPages[i] = GetLE<int32_t>(p + oRootPages + 4 * i);
        Header.DataRootPages[i] = GetLE<int32_t>(p + oDataRootPages + 4 * i);
    }
    Header.IsDirty = p[oIsDirty] != 0;
}

void EncodeIndexHeader(const TIndexHeader& Header, std::span<uint8_t, IndexHeaderSize> Bytes) {
    uint8_t* p = Bytes.data();
    std::fill(Bytes.begin(), Bytes.end(), 0);
    PutLE<int32_t>(p + oUpdateStamp, Header.UpdateStamp);
    p[oVersionNum] = Header.VersionNum;
    const auto signature = Header.FileSignature.Bytes();
    std::memcpy(p + oFileSignature, signature.data(), signature.size());
    PutLE<int32_t>(p + oNextFreePage, Header.NextFreePage);
    PutLE<int32_t>(p + oNextEndingPage, Header.NextEndingPage);
    p[oIndexCount] = Header.IndexCount;
    for (int32_t i = 0; i < IndexSlotCount; ++i) {
        PutLE<int32_t>(p + oRootPages + 4 * i, Header.RootPages[i]);
        PutLE<int32_t>(p + oDataRootPages + 4 * i, Header.DataRootPages[i]);
    }
    p[oIsDirty] = Header.IsDirty ? 1 : 0;
}

} // namespace velqor
