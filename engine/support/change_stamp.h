#pragma once
// Stamps naming one state of something that changes in place (an index
// file's definitions, a record layout's stored fields): every call answers
// a value that no earlier call in the process gave, whatever object asks.
// What was derived from one state keeps its stamp and is still current
// while the stamps match, even across objects made at a freed address.

#include <cstdint>

namespace velqor {

uint64_t NextChangeStamp();

} // namespace velqor
