#pragma once
// Re-entrant critical sections: the short in-process locks that guard the
// engine's shared state. The thread that holds a section may enter it again
// and must leave it as often as it entered.
//
// The engine raises exceptions while it holds sections, so code that can
// throw should hold one through std::lock_guard or std::scoped_lock, which
// leave it on every path; the free functions serve code that keeps a section
// by pointer.

#include <mutex>

namespace velqor {

class TCriticalSection {
  public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

    // For std::lock_guard and std::scoped_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }

  private:
    std::recursive_mutex FMutex;
};

// A new section, ready to enter.
inline TCriticalSection* NewCriticalSection() {
    return new TCriticalSection;
}

inline void EnterSection(TCriticalSection* Section) {
    Section->Enter();
}
inline void LeaveSection(TCriticalSection* Section) {
    Section->Leave();
}

// Frees the section (no thread may hold it) and clears the reference.
inline void FreeCriticalSection(TCriticalSection*& Section) {
    delete Section;
    Section = nullptr;
}

} // namespace velqor
