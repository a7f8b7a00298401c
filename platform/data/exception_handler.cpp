/*
 * Keeps one process-wide handler behind a mutex and passes exceptions to it, or to standard error
 * when none is installed.
 */
#include "platform/data/exception_handler.h"

#include "platform/data/abort.h"

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace velqor {
namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

TExceptionHandler& InstalledHandler() {
    static TExceptionHandler handler;
    return handler;
}

} // namespace

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler Handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    return std::exchange(InstalledHandler(), std::move(Handler));
}

void HandleException(TComponent* Sender, const std::exception& E) {
    if (dynamic_cast<const EAbort*>(&E)) return;
    TExceptionHandler handler;
    {
        // Only the copy is made under the lock; the call comes after its release, so a handler may
        // install another without deadlocking on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = InstalledHandler();
    }
    if (handler)
        handler(Sender, E);
    else
        std::cerr << E.what() << '\n';
}

void HandleException(TComponent* Sender) {
    try {
        // Rethrowing recovers the exception's type; with none being handled, this would terminate
        // the program.
        throw;
    } catch (const std::exception& e) {
        HandleException(Sender, e);
    } catch (...) {
        HandleException(Sender, std::runtime_error("An unknown failure occurred"));
    }
}

} // namespace velqor
