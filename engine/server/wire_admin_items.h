#pragma once
// The items of the administration requests that both ends write and read
// the same way: a scheduled event's fields and the server settings. Every
// text is bounded; a reader that meets a malformed body raises the engine's
// error, as every item reader does.

#include "engine/storage/server_configuration.h"
#include "engine/storage/wire_items.h"

namespace velqor {

// Description, run type, the four dates and times, interval, the 7 day
// flags, day of month, day of week, the 12 month flags.
void PackEventFields(TWireItemWriter& Writer, const TServerEventFields& Fields);
TServerEventFields UnpackEventFields(TWireItemReader& Reader);

// Deny logins, the five words, the temporary folder and the two address
// lists. The lists read are appended to those of Fields.
void PackConfigFields(TWireItemWriter& Writer, const TServerConfigFields& Fields);
void UnpackConfigFields(TWireItemReader& Reader, TServerConfigFields& Fields);

} // namespace velqor
