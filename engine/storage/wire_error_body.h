#pragma once
// The error body: how a failure of a request crosses the wire. Eight strings
// (user, database, table, field, index, message, procedure and scheduled
// event names), then, for peers from 4.09, the line and the column of an SQL
// error. The server packs it after a reply's result code, the client unpacks
// it and raises the engine error of that code.

#include <cstdint>
#include <exception>

#include "engine/storage/wire_items.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Longest text of an error body that a reader takes.
constexpr size_t kMaxErrorBodyText = 65535;

void PackErrorBody(TWireItemWriter& Writer, const TErrorContext& Context, int64_t PeerVersion);
// The names, message, line and column; the rest of the context stays empty.
TErrorContext UnpackErrorBody(TWireItemReader& Reader, int64_t PeerVersion);

// Packs the body of a failure and returns the result code it travels with:
// an engine error's own code and names, else 11279 with only the message.
uint16_t PackException(TWireItemWriter& Writer, const std::exception& E, int64_t PeerVersion);

} // namespace velqor
