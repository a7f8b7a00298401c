#pragma once
// The 127-byte data header of table files older than the current format
// (version byte below 6), converted to a current header so that a closed
// table of an older version can still be described before its upgrade.

#include <cstdint>
#include <span>

#include "engine/storage/data_header.h"

namespace velqor {

constexpr int32_t OlderDataHeaderSize = 127;

// The version byte sits at the same place in every format.
constexpr size_t DataHeaderVersionOffset = 8;

// Whether an older header says the table is encrypted. Such a header keeps
// its description and password scrambled under a seed this engine does not
// know, so its texts cannot be read.
bool OlderDataHeaderEncrypted(std::span<const uint8_t, OlderDataHeaderSize> Bytes);

// The older header as a current one: every field the older format lacks is
// zero, but IndexPageSize 4096, LastAutoIncID (the older files counted
// record IDs only) and the engine's current signature.
void DecodeOlderDataHeader(std::span<const uint8_t, OlderDataHeaderSize> Bytes, const TMD5Digest& Signature,
                           TDataHeader& Header);

} // namespace velqor
