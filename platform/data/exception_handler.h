#pragma once
// The application's exception handler: where failures go that no caller can
// take (an event handler that raised during a scan, a failure while a
// component is being destroyed). The program installs one that shows the
// message; tests install a recorder (test_exception_recorder.h). Without one
// installed the message goes to standard error. EAbort is never shown.

#include <exception>
#include <functional>

namespace velqor {

class TComponent;

using TExceptionHandler = std::function<void(TComponent* Sender, const std::exception& E)>;

// Installs Handler (an empty one restores the default) and answers the one
// installed before, so that a caller can put it back.
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler Handler);

// Hands E to the installed handler; EAbort is swallowed silently.
void HandleException(TComponent* Sender, const std::exception& E);
// The same for the exception being handled; call it inside a catch block.
// An exception that is no std::exception is reported as an unknown failure.
void HandleException(TComponent* Sender);

} // namespace velqor
