// The server's table of sessions.

#include "engine/server/session_table.h"

#include <mutex>

namespace velqor {

int32_t TSessionTable::Add(std::unique_ptr<TBaseSession> Session, bool Locked) {
    std::unique_lock lock(FSection);
    int32_t handle = 1;
    // The map is sorted by handle, so the first key that differs from the count marks the lowest
    // gap: with 1, 2 and 4 present, the loop stops with 3.
    for (const auto& entry : FSessions) {
        if (entry.first != handle) break;
        ++handle;
    }
    // Without a gap the count ends one past the last handle, 4097 for a full table; the refused
    // session is destroyed with the parameter.
    if (handle > Capacity) return 0;
    if (Locked) Session->TryLock();
    Session->SetHandle(handle);
    FSessions.emplace(handle, std::move(Session));
    return handle;
}

std::unique_ptr<TBaseSession> TSessionTable::Remove(int32_t Handle) {
    std::unique_lock lock(FSection);
    const auto found = FSessions.find(Handle);
    if (found == FSessions.end()) return nullptr;
    // Moved out first, because the erase would destroy a session still held by the entry.
    std::unique_ptr<TBaseSession> session = std::move(found->second);
    FSessions.erase(found);
    return session;
}

TBaseSession* TSessionTable::Find(int32_t Handle, bool Lock, bool& Busy) {
    std::shared_lock lock(FSection);
    Busy = false;
    const auto found = FSessions.find(Handle);
    if (found == FSessions.end()) return nullptr;
    // Remove expects its caller to hold the slot lock, so taking it here keeps the session in the
    // table while the caller uses it.
    if (Lock && !found->second->TryLock()) {
        Busy = true;
        return nullptr;
    }
    return found->second.get();
}

TBaseSession* TSessionTable::Next(int32_t Position, bool Lock, int32_t& BusyHandle,
                                  const std::function<bool(const TBaseSession&)>& Include) {
    std::shared_lock lock(FSection);
    BusyHandle = 0;
    // The search starts strictly above Position, so a scan goes on from the last handle or
    // BusyHandle without repeats, and 0 starts it.
    for (auto it = FSessions.upper_bound(Position); it != FSessions.end(); ++it) {
        if (!Include(*it->second)) continue;
        if (Lock && !it->second->TryLock()) {
            BusyHandle = it->first;
            return nullptr;
        }
        return it->second.get();
    }
    return nullptr;
}

void TSessionTable::Scan(const std::function<void(TBaseSession&)>& Visit) {
    std::shared_lock lock(FSection);
    for (auto& entry : FSessions)
        Visit(*entry.second);
}

std::map<int32_t, std::unique_ptr<TBaseSession>> TSessionTable::TakeAll() {
    std::unique_lock lock(FSection);
    return std::move(FSessions);
}

// Work must not call the table's own methods: the lock is not recursive.
void TSessionTable::Exclusive(const std::function<void()>& Work) {
    std::unique_lock lock(FSection);
    Work();
}

bool TSessionTable::ExclusiveWhenNone(const std::function<bool(const TBaseSession&)>& Include,
                                      const std::function<void()>& Work) {
    // One writer lock covers both the check and Work, so no session can be added between them.
    std::unique_lock lock(FSection);
    for (const auto& entry : FSessions)
        if (Include(*entry.second)) return false;
    Work();
    return true;
}

} // namespace velqor
