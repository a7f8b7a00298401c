#pragma once
// The silent exception: it unwinds like any failure, but nothing shows it.
// The engine raises it when a callback answers "abort" (an error callback's
// answer 1, a login or reconnection the user gave up); the application's
// exception handler swallows it.

#include <exception>

namespace velqor {

class EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace velqor
