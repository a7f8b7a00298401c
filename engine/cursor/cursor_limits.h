#pragma once
// Sizes the cursor's buffers and definition checks share.

#include <cstdint>

#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace velqor {

// Key, range and bookmark buffers: the largest key (MaxKeySize) plus the
// record ID a non-unique index appends to each key.
constexpr int32_t NonUniqueKeySuffixSize = 4;
constexpr int32_t MaxKeyBufferSize = MaxKeySize + NonUniqueKeySuffixSize;
static_assert(MaxKeyBufferSize == 4110);

// The largest record: offsets and the record size are 16-bit in the stored
// definitions, so a record may not pass this.
constexpr int32_t MaxRecordSize = 65534;

// An index page's header; at least three keys must fit one page.
constexpr int32_t IndexPageHeaderSize = 13;

} // namespace velqor
