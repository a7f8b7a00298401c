#pragma once
// Stand-ins for support routines that are still being written elsewhere in the
// tree. Each one is replaced by the real routine as soon as that lands; nothing
// outside the file layer may use them.

#include <mutex>

namespace velqor {

// Re-entrant in-process section, until the engine's critical sections land.
class TPendingSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

}  // namespace velqor
