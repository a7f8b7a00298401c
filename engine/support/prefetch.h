#pragma once
// A hint that the memory at an address will be read soon. GCC drops a
// __builtin_prefetch whose address it has just loaded from memory, so on
// x86-64 the instruction is asked for directly.

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace velqor {

inline void PrefetchForRead(const void* Address) {
#if defined(__x86_64__)
    _mm_prefetch(static_cast<const char*>(Address), _MM_HINT_T0);
#else
    __builtin_prefetch(Address);
#endif
}

} // namespace velqor
