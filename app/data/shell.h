#pragma once
// The shell that opens a file with its program or starts a program, handed
// to whoever needs it so that tests put a recorder in its place.

#include <string>

namespace quelmaro {

class IShell {
  public:
    virtual ~IShell() = default;
    // Opens File (engine text): a program is started with Parameters, any
    // other file in the program the desktop gives it. False when it could
    // not be started.
    virtual bool Open(const std::string& File, const std::string& Parameters) = 0;
};

// The desktop's shell: an executable file is started with its parameters,
// any other file opened through the desktop's services.
class TDesktopShell : public IShell {
  public:
    bool Open(const std::string& File, const std::string& Parameters) override;
};

} // namespace quelmaro
