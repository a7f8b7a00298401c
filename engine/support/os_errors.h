#pragma once
// The last operating-system error of the calling thread and its mapping to
// the engine's error codes.
//
// The operating-system routines report failure by their result and leave the
// reason (an errno value) here; the caller maps it right after the failing
// call. Values are kept per thread, like errno itself.

#include <cstdint>

namespace velqor {

// The errno value of this thread's last failed operating-system routine.
int32_t LastOSError();

// Records a failure's errno value as this thread's last error.
void SetLastOSError(int32_t error);

// The engine error code (positive, e.g. 11013) for an errno value.
uint16_t OSErrorToEngineError(int32_t error);

// OSErrorToEngineError(LastOSError()).
uint16_t LastOSErrorToEngineError();

} // namespace velqor
