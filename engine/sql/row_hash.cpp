/*
 * Copies the visible, non-NULL values of a row into a zero-filled buffer at their own relative
 * offsets, then hashes that buffer with MD5 or a 64-bit mixer. BuildImageAt does the copying for
 * single rows and for batches, so both paths give a row the same digest. The digest is stored in
 * the record header, which the image leaves out; storing it therefore does not change a later hash
 * of the row.
 */
#include "engine/sql/row_hash.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/record_buffer.h"
#include "engine/cursor/record_layout.h"
#include "engine/storage/record_header.h"
#include "engine/support/field_types.h"
#include "engine/support/md5_lanes.h"

namespace velqor {

namespace {

// The image of the record from byte Skip on (the header's room, or none),
// into the zero-filled bytes at Image, of the record's size less Skip.
void BuildImageAt(const TRecordLayout& Layout, const uint8_t* Row, size_t Skip, uint8_t* Image) {
    const size_t size = Layout.PhysicalRecordSize();
    for (uint16_t pos = 1; pos <= Layout.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = Layout.GetPhysicalFieldDefinition(pos);
        // A field is one flag byte followed by DataSize value bytes, and must end within the
        // record. In a record of 100 bytes, a field at offset 90 with DataSize 9 just fits; with
        // 10 it is passed over.
        const size_t offset = field.Offset;
        if (field.Hidden || field.DataType == dtBlob || offset < Skip || offset + 1 + field.DataSize > size)
            continue;
        // A NULL leaves its flag byte zero in the image, which keeps it apart from a stored zero,
        // whose flag is 1.
        if (Row[offset] == 0) continue;
        uint8_t* to = Image + (offset - Skip);
        to[0] = 1;
        const uint8_t* value = Row + offset + 1;
        size_t count = field.DataSize;
        // The count stops at DataSize when a string fills its field without a terminator.
        if (field.DataType == dtString) count = strnlen(reinterpret_cast<const char*>(value), count);
        std::memcpy(to + 1, value, count);
    }
}

void BuildImage(const TRecordLayout& Layout, const uint8_t* Row, size_t Skip, std::vector<uint8_t>& Image) {
    const size_t size = Layout.PhysicalRecordSize();
    // The assign also clears the previous row's bytes, which matters because BuildImageAt writes
    // only the fields that hold values.
    Image.assign(size > Skip ? size - Skip : 0, 0);
    BuildImageAt(Layout, Row, Skip, Image.data());
}

// Each step is reversible, so different inputs give different results; zero stays zero.
uint64_t Mix(uint64_t Value) {
    Value ^= Value >> 33;
    Value *= 0xff51afd7ed558ccdULL;
    Value ^= Value >> 33;
    Value *= 0xc4ceb9fe1a85ec53ULL;
    Value ^= Value >> 33;
    return Value;
}

} // namespace

TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row) {
    std::vector<uint8_t> image;
    return CanonicalRowHash(Layout, Row, image);
}

TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row, std::vector<uint8_t>& Image) {
    BuildCanonicalImage(Layout, Row, Image);
    return CanonicalImageDigest(Image);
}

void SetCanonicalRowHash(const TRecordLayout& Layout, uint8_t* Row) {
    PutRecordHash(CanonicalRowHash(Layout, Row), Row);
}

void SetCanonicalRowHash(const TRecordLayout& Layout, uint8_t* Row, std::vector<uint8_t>& Image) {
    PutRecordHash(CanonicalRowHash(Layout, Row, Image), Row);
}

void SetCanonicalRowHashes(const TRecordLayout& Layout, uint8_t* const* Rows, size_t Count,
                           std::vector<uint8_t>& Images) {
    const size_t size = CanonicalImageSize(Layout);
    // Sized once before any pointer into it is taken, so no later growth can move the images. Rows
    // of one layout have images of equal length, as hashing them side by side requires.
    Images.assign(size * Count, 0);
    const uint8_t* images[kMD5Lanes];
    TMD5Digest digests[kMD5Lanes];
    for (size_t at = 0; at < Count; at += kMD5Lanes) {
        // The last batch may be short: with 4 lanes, 10 rows go as 4, 4 and 2.
        const size_t lanes = std::min(kMD5Lanes, Count - at);
        for (size_t i = 0; i < lanes; ++i) {
            uint8_t* image = Images.data() + (at + i) * size;
            BuildImageAt(Layout, Rows[at + i], RecordHeaderSize, image);
            images[i] = image;
        }
        MD5DigestsOfEqualLengthBuffers(images, lanes, size, digests);
        for (size_t i = 0; i < lanes; ++i)
            PutRecordHash(digests[i], Rows[at + i]);
    }
}

size_t CanonicalImageSize(const TRecordLayout& Layout) {
    const size_t size = Layout.PhysicalRecordSize();
    return size > RecordHeaderSize ? size - RecordHeaderSize : 0;
}

void BuildCanonicalImage(const TRecordLayout& Layout, const uint8_t* Row, std::vector<uint8_t>& Image) {
    BuildImage(Layout, Row, RecordHeaderSize, Image);
}

TMD5Digest CanonicalImageDigest(const std::vector<uint8_t>& Image) {
    TMD5Digest digest;
    MD5DigestOfBuffer(Image.data(), Image.size(), digest);
    return digest;
}

uint64_t RowImageHash(const uint8_t* Bytes, size_t Size) {
    // The size enters the seed so that zero-filled buffers of different lengths start apart. Words
    // are read in the machine's byte order, so the hash suits matching in memory, not storage
    // shared between platforms.
    uint64_t hash = 0x9e3779b97f4a7c15ULL ^ (Size * 0x100000001b3ULL);
    size_t at = 0;
    for (; at + 8 <= Size; at += 8) {
        uint64_t word;
        std::memcpy(&word, Bytes + at, 8);
        hash = (hash ^ Mix(word)) * 0x9ddfea08eb382d69ULL;
    }
    // Of 20 bytes, two words are taken above and 4 bytes remain here. Their count goes into the
    // top byte, which a tail of at most 7 bytes leaves free on little-endian machines.
    if (at < Size) {
        uint64_t word = 0;
        std::memcpy(&word, Bytes + at, Size - at);
        hash = (hash ^ Mix(word ^ (static_cast<uint64_t>(Size - at) << 56))) * 0x9ddfea08eb382d69ULL;
    }
    return Mix(hash);
}

} // namespace velqor
