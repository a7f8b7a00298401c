#pragma once
// The engine instance: the one object of the process that owns the engine.
// The database components create it with their first engine component and
// free it with the last; the components' own instance derives from this one.
// The database components reach the engine through GetDataEngine; engine
// objects are given the engine they work for by their owner.

#include <memory>

#include "engine/storage/data_engine.h"

namespace velqor {

class TEngineInstance {
  public:
    // Creates the engine. Only one instance may exist at a time; a second
    // one is refused with std::logic_error.
    TEngineInstance();
    virtual ~TEngineInstance();
    TEngineInstance(const TEngineInstance&) = delete;
    TEngineInstance& operator=(const TEngineInstance&) = delete;

    TDataEngine& Handle() { return *FHandle; }

  private:
    std::unique_ptr<TDataEngine> FHandle;
};

// The instance of the process, or nullptr while none exists.
TEngineInstance* GlobalEngineInstance();

// The engine of the process's instance. Engine operations run only while the
// instance exists; without one this throws std::logic_error.
TDataEngine& GetDataEngine();

} // namespace velqor
