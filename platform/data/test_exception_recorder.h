#pragma once
// Installs itself as the application's exception handler for its lifetime
// and records what reaches it; the handler installed before comes back when
// it goes.

#include "platform/data/exception_handler.h"

#include <string>
#include <vector>

namespace velqor {

class TExceptionRecorder {
  public:
    struct TRecord {
        TComponent* Sender;
        std::string Message;
    };

    TExceptionRecorder()
        : FPrevious(SetApplicationExceptionHandler([this](TComponent* Sender, const std::exception& E) {
              Records.push_back({Sender, E.what()});
          })) {}
    ~TExceptionRecorder() { SetApplicationExceptionHandler(FPrevious); }
    TExceptionRecorder(const TExceptionRecorder&) = delete;
    TExceptionRecorder& operator=(const TExceptionRecorder&) = delete;

    std::vector<TRecord> Records;

  private:
    TExceptionHandler FPrevious;
};

} // namespace velqor
