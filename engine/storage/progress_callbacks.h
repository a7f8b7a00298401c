#pragma once
// The progress, log and data-loss hooks of long operations (backup, restore,
// repair, upgrade, SQL statements). Each is a pair of client data, handed
// back unchanged, and a procedure; the result is not read.

#include <cstdint>
#include <string>

namespace velqor {

using pSteppedProgressCallback = bool (*)(void* ClientData, const std::string& Step, uint16_t PercentDone);
using pLogCallback = bool (*)(void* ClientData, const std::string& Message);
using pProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone);
// Setting Abort asks the operation to stop.
using pAbortProgressCallback = bool (*)(void* ClientData, uint16_t PercentDone, bool& Abort);
// Cause: 0 unknown, 1 key violation, 2 validity check failed, 3 field
// deleted, 4 field conversion. Clearing Continue stops the operation;
// setting StopAsking answers the same for the rest of it.
using pDataLostCallback = bool (*)(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                                   bool& Continue, bool& StopAsking);

} // namespace velqor
