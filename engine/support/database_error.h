#pragma once
// The database error: the one exception class for failures of data access,
// from misuse of a dataset or field to a numbered engine failure (which
// derives from it). One handler for EDatabaseError sees them all.

#include <exception>
#include <string>
#include <utility>

namespace velqor {

class EDatabaseError : public std::exception {
  public:
    explicit EDatabaseError(std::string Message) : FMessage(std::move(Message)) {}

    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const { return FMessage; }

  protected:
    // For classes that build their message from their own fields.
    EDatabaseError() = default;
    void SetMessage(std::string Message) { FMessage = std::move(Message); }

  private:
    std::string FMessage;
};

} // namespace velqor
