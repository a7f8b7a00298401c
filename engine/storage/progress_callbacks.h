#pragma once
// The stepped-progress and log hooks of long operations (backup, restore,
// repair, upgrade). Each is a pair of client data, handed back unchanged,
// and a procedure; the result is not read.

#include <cstdint>
#include <string>

namespace velqor {

using pSteppedProgressCallback = bool (*)(void* ClientData, const std::string& Step, uint16_t PercentDone);
using pLogCallback = bool (*)(void* ClientData, const std::string& Message);

} // namespace velqor
