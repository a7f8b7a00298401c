#pragma once
// The start and end of the database components: the global engine
// component and the default session "Default", made by one start object
// that the program's main (and each test fixture) holds for as long as the
// components are used, and freed in reverse when it goes. Nothing is made
// by static initialisation.

#include <memory>

namespace velqor {

class TVELQOREngine;
class TVELQORSession;

class TComponentsStart {
  public:
    // Makes the global engine component and the default session. A second
    // start object while one lives is refused with a database error; the
    // first one stays as it was.
    TComponentsStart();
    // Frees the default session, then the global engine component (and
    // with the last engine component the engine instance and its sessions).
    ~TComponentsStart();
    TComponentsStart(const TComponentsStart&) = delete;
    TComponentsStart& operator=(const TComponentsStart&) = delete;

    TVELQOREngine* Engine() const { return FEngine.get(); }
    TVELQORSession* Session() const { return FSession; }

  private:
    std::unique_ptr<TVELQOREngine> FEngine;
    // The session is freed here unless the engine instance freed it first.
    TVELQORSession* FSession = nullptr;
};

// The global engine component and the default session of the living start
// object; nullptr without one.
TVELQOREngine* GlobalEngine();
TVELQORSession* GlobalSession();

} // namespace velqor
