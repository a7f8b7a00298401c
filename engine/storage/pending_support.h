#pragma once
// Stand-ins for routines that are still being written elsewhere in the tree.
// Each one is replaced by the real routine as soon as that lands; nothing
// outside the file layer may use them.

#include <cstdint>
#include <mutex>
#include <vector>

namespace velqor {

// Re-entrant in-process section, until the engine's critical sections land.
class TPendingSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

// zlib at the level, until the engine's compression hooks land. Raise 15001
// and 15002 on failure, as the hooks do.
void PendingCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out);
// At most maxOut bytes come out; more is a failure.
void PendingDecompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, int32_t maxOut);

}  // namespace velqor

#include <string_view>

namespace velqor {

// Case-insensitive comparison of names (-1, 0, 1), until the operating-system
// layer's locale comparison lands. Folds ASCII letters only.
int32_t PendingCompareTextCI(std::string_view s1, std::string_view s2);

// This thread's operating-system id, until the system routines land.
uint32_t PendingCurrentThreadID();

}  // namespace velqor
