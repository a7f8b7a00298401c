#include "engine/storage/lock_regions.h"

#include "engine/storage/data_engine.h"

namespace velqor {

int64_t DatabaseReadLockBase(const TDataEngine& engine) {
    return engine.FileLockByte() - engine.FileLockRange();
}

TLockRegion DatabaseWriteLockRegion(const TDataEngine& engine) {
    return {DatabaseReadLockBase(engine), engine.FileLockRange()};
}

TLockRegion DatabaseTransLockRegion(const TDataEngine& engine) {
    return {engine.TransLockByte() - engine.TransLockRange(), engine.TransLockRange()};
}

TLockRegion TransWriteLockRegion(const TDataEngine& engine) {
    return {engine.TransWriteLockByte() - engine.TransWriteLockRange(), engine.TransWriteLockRange()};
}

int64_t TableTransLockByte(const TDataEngine& engine, int32_t tableID) {
    return engine.TransLockByte() - tableID;
}

TLockRegion TableWriteLockRegion(const TDataEngine& engine, int32_t tableID) {
    return {engine.WriteLockByte() - static_cast<int64_t>(tableID) * engine.WriteLockRange(),
            engine.WriteLockRange()};
}

} // namespace velqor
