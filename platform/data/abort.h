#pragma once
// The silent exception: it unwinds like any failure, but the application's
// exception handler shows nothing for it. Handlers that want to end an
// operation without a message raise it through Abort.

#include <exception>

namespace velqor {

class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

} // namespace velqor
