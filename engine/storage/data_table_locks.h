#pragma once
// One table's entry in a database folder's lock file: its name, its table ID
// (its position in the file's list, from 1) and the lock-file locks this
// database object holds for it.
//
// A read lock is one random byte of the table's range, so that readers
// coexist; the write lock is the whole range, so that it waits for every
// reader and keeps new ones out; the transaction byte serialises writers
// outside transactions with the table's restricted transactions and with
// every full transaction. Writers wait for the transaction byte in turn: a
// writer first takes the table's turn byte, and only its holder tries the
// transaction byte, so that a writer which has just let the byte go cannot
// take it back ahead of one already waiting (each try is refused or granted
// at once, and a waiter sleeping between tries would otherwise only see the
// byte free by chance). The states make the calls idempotent within the
// process: a second read or write lock returns false and takes nothing.
//
// Raises 10225 to 10228 (with the table and database names) and 10229,
// 10230 (with the database name) when a lock is refused after the engine's
// retries, or cannot be released.

#include <cstdint>
#include <string>

namespace velqor {

class TDataDirectoryLocks;

enum TLockState : uint8_t { lsReadLocked = 0, lsWriteLocked = 1, lsTransLocked = 2 };

// A set of lock states: bits 0, 1 and 2 of one byte.
class TLockStates {
  public:
    constexpr TLockStates() = default;
    constexpr bool Contains(TLockState State) const { return (FBits >> State) & 1u; }
    constexpr void Include(TLockState State) { FBits = static_cast<uint8_t>(FBits | (1u << State)); }
    constexpr void Exclude(TLockState State) { FBits = static_cast<uint8_t>(FBits & ~(1u << State)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint8_t Bits() const { return FBits; }
    friend constexpr bool operator==(TLockStates, TLockStates) = default;

  private:
    uint8_t FBits = 0;
};

class TDataTableLocks {
  public:
    TDataTableLocks(TDataDirectoryLocks& Owner, int32_t TableID, std::string TableName);
    TDataTableLocks(const TDataTableLocks&) = delete;
    TDataTableLocks& operator=(const TDataTableLocks&) = delete;

    TDataDirectoryLocks& DataDirectoryLocks() const { return FDataDirectoryLocks; }
    int32_t TableID() const { return FTableID; }
    void SetTableID(int32_t Value) { FTableID = Value; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& Value) { FTableName = Value; }
    // The transaction code marks an entry whose bytes a database-wide lock
    // covers (a full transaction) without touching the entry's own bytes.
    TLockStates LockStates() const { return FLockStates; }
    void SetLockStates(TLockStates Value) { FLockStates = Value; }
    std::string ProperDataDirectoryName() const;

    // False, taking nothing, when the entry holds any state already: a write
    // or transaction lock keeps writers out as well.
    bool ReadLock();
    void ReadUnlock();
    // With TransLock, takes the transaction byte first unless held. True only
    // when this call took the transaction byte. A refused range gives back a
    // transaction byte this call took before raising.
    bool WriteLock(bool TransLock);
    void WriteUnlock(bool TransUnlock);
    bool TransLock();
    void TransUnlock();
    // Gives back every byte the entry holds, ignoring refusals; for a lock
    // file that goes away while locks are still held.
    void ReleaseAll() noexcept;

  private:
    bool LockTransByteInTurn(uint16_t Retries, uint16_t WaitTime);
    [[noreturn]] void RaiseTableError(uint16_t Code) const;
    [[noreturn]] void RaiseDatabaseError(uint16_t Code) const;

    TDataDirectoryLocks& FDataDirectoryLocks;
    int32_t FTableID;
    std::string FTableName;
    TLockStates FLockStates;
    uint16_t FReadLockSlot = 0;
    // The bytes this entry took itself. A state that a database-wide lock
    // only marked is never released by start here: for the last table ID
    // that start is the start of the database-wide range.
    bool FOwnWriteRange = false;
    bool FOwnTransByte = false;
};

} // namespace velqor
