#pragma once
// The header check and the header verify-and-repair of a BLOB file.

#include <cstdint>
#include <functional>

#include "engine/storage/blob_header.h"
#include "engine/storage/header_repair_log.h"

namespace velqor {

// 0 when sound, else 8961.
uint16_t CheckBlobHeader(const TBlobHeader& Header);

// Verifies, and unless VerifyOnly mends, logging one line per finding; the
// file is cut to whole blocks through CutFile, which FileSize follows. True
// when nothing was found.
bool RepairBlobHeader(TBlobHeader& Header, int32_t BlobBlockSize, int64_t& FileSize, bool VerifyOnly,
                      const THeaderRepairLog& Log, const std::function<void(int64_t)>& CutFile);

} // namespace velqor
