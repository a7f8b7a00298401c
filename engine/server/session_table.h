#pragma once
// The server's table of sessions: handles from 1 to 4096, the lowest free
// one given out first, under a readers/writer lock for its structure. A
// session's own slot lock (TBaseSession::TryLock) is only ever tried while
// the table's lock is held, never waited for.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>

#include "engine/server/server_session.h"

namespace velqor {

class TSessionTable {
  public:
    static constexpr int32_t Capacity = 4096;

    // Adds the session under the lowest free handle, its slot lock taken
    // when Locked; nil handle (0) when the table is full.
    int32_t Add(std::unique_ptr<TBaseSession> Session, bool Locked);
    // Takes the session (whose slot lock the caller holds) out of the table.
    std::unique_ptr<TBaseSession> Remove(int32_t Handle);

    // Looks the handle up and, with Lock, tries its slot lock once. Busy is
    // set when the lock was held by another; the session is then not
    // returned.
    TBaseSession* Find(int32_t Handle, bool Lock, bool& Busy);
    // The first session of a handle above Position that Include accepts,
    // under the reader lock (locked once tried when Lock is set). BusyHandle
    // is set to that session's handle when another holds its lock, so that a
    // scan can pass over it; the session is then not returned. 0 otherwise.
    TBaseSession* Next(int32_t Position, bool Lock, int32_t& BusyHandle,
                       const std::function<bool(const TBaseSession&)>& Include);
    // Calls Visit on every session under the reader lock.
    void Scan(const std::function<void(TBaseSession&)>& Visit);
    // Every session, for the server's end: the caller makes sure nothing
    // else works on them.
    std::map<int32_t, std::unique_ptr<TBaseSession>> TakeAll();
    // Runs Work under the writer lock.
    void Exclusive(const std::function<void()>& Work);
    // Runs Work under the writer lock when no session that Include accepts
    // is in the table; false when there is one.
    bool ExclusiveWhenNone(const std::function<bool(const TBaseSession&)>& Include,
                           const std::function<void()>& Work);

  private:
    mutable std::shared_mutex FSection;
    std::map<int32_t, std::unique_ptr<TBaseSession>> FSessions;
};

} // namespace velqor
