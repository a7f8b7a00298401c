#pragma once
// The hash by which result rows are judged equal (DISTINCT, set
// operations): the MD5 digest of the row's canonical image, so that two rows
// of equal values hash alike whatever bytes their buffers held beyond them.
// Rows matched in memory use a 64-bit hash of the same image instead, and
// compare the images where the hashes agree.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/support/md5.h"

namespace velqor {

class TRecordLayout;

// The image after the record header: hidden working fields and BLOB slots
// as NULL, the bytes of NULL fields and those after a string's end zeroed.
TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row);
// The same, building the image in Image, which keeps its room for the next
// row.
TMD5Digest CanonicalRowHash(const TRecordLayout& Layout, const uint8_t* Row, std::vector<uint8_t>& Image);
// Stores that hash in the row's header.
void SetCanonicalRowHash(const TRecordLayout& Layout, uint8_t* Row);
void SetCanonicalRowHash(const TRecordLayout& Layout, uint8_t* Row, std::vector<uint8_t>& Image);
// The same for Count rows of the layout at once (their hashes taken side by
// side), building their images in Images.
void SetCanonicalRowHashes(const TRecordLayout& Layout, uint8_t* const* Rows, size_t Count,
                           std::vector<uint8_t>& Images);

// The canonical image alone, without the record header: Image holds
// CanonicalImageSize(Layout) bytes afterwards.
size_t CanonicalImageSize(const TRecordLayout& Layout);
void BuildCanonicalImage(const TRecordLayout& Layout, const uint8_t* Row, std::vector<uint8_t>& Image);
// The MD5 digest of such an image, as CanonicalRowHash gives it.
TMD5Digest CanonicalImageDigest(const std::vector<uint8_t>& Image);
// A 64-bit hash of Size bytes; equal bytes hash alike, unequal ones may too.
uint64_t RowImageHash(const uint8_t* Bytes, size_t Size);

} // namespace velqor
