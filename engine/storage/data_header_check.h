#pragma once
// The header check and the header verify-and-repair of a data file, over the
// header, the field definitions (positions 1 .. FieldCount as Fields[0 ..])
// and the file's size.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/data_header.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/header_repair_log.h"

namespace velqor {

// 512 + 768 x FieldCount.
int64_t DataHeaderSizeFor(uint16_t FieldCount);

// The record length of a set of stored fields: 25 + (DataSize + 1) per field,
// rounded up to a multiple of 8.
int32_t ComputeRecordLength(const std::vector<TFieldDefinition>& Fields);

// 0 when the fields (positions 1 .. as Fields[0 ..]) and the header's record
// length hold together: each field named, typed and sized soundly, numbered
// in order and placed one after another from the record header on, and the
// record length the one they give; else 8961. Recomputes every field's DataSize
// and DataDecimals from its type and length first, whatever the result.
uint16_t CheckRecordLayout(const TDataHeader& Header, std::vector<TFieldDefinition>& Fields);

// 0 when the header is sound; else the code of the first finding: 15878 for
// a locale the system lacks, 8961 for anything else (a stored DataSize that
// the type and length do not give among them). Recomputes every field's
// DataSize and DataDecimals from its type and length first, whatever the
// result.
uint16_t CheckDataHeader(const TDataHeader& Header, std::vector<TFieldDefinition>& Fields, int64_t FileSize);

// Verifies, and unless VerifyOnly mends, logging one line per finding. The
// file is cut to whole slots through CutFile (with the new size), which also
// updates FileSize. True when nothing was found. A repair leaves VersionNum 6,
// NextFreeRecord 0 and the header dirty; the caller writes the definitions.
bool RepairDataHeader(TDataHeader& Header, std::vector<TFieldDefinition>& Fields, int64_t& FileSize,
                      bool VerifyOnly, const THeaderRepairLog& Log,
                      const std::function<void(int64_t)>& CutFile);

} // namespace velqor
