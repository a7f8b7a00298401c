#pragma once
// The silent exception: it unwinds like any failure, but the application's
// exception handler shows nothing for it. Handlers that want to end an
// operation without a message raise it through Abort.

#include "engine/support/silent_abort.h"

namespace velqor {

[[noreturn]] void Abort();

} // namespace velqor
