#pragma once
// The rights of a server user as the components hold them, as sets, and
// their conversion from and to the engine's integers, where bit n is the
// right of ordinal n. Each conversion reads and writes exactly the bits of
// the rights it knows.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/storage/database_rights.h"

namespace velqor {

enum TProcedureRight : uint8_t { prExecute };

// A set of the Count values of enumeration E.
template <class E, size_t Count> class TRightSet {
  public:
    TRightSet() = default;
    TRightSet(std::initializer_list<E> Values) {
        for (E value : Values)
            Include(value);
    }
    bool Contains(E Value) const { return FBits.test(static_cast<size_t>(Value)); }
    void Include(E Value) { FBits.set(static_cast<size_t>(Value)); }
    void Exclude(E Value) { FBits.reset(static_cast<size_t>(Value)); }
    bool Empty() const { return FBits.none(); }
    bool operator==(const TRightSet&) const = default;

  private:
    std::bitset<Count> FBits;
};

using TDatabaseRights = TRightSet<TDatabaseRight, drRestore + 1>;
using TProcedureRights = TRightSet<TProcedureRight, prExecute + 1>;

TDatabaseRights EngineRightsToDatabaseRights(int32_t Rights);
int32_t DatabaseRightsToEngineRights(const TDatabaseRights& Rights);
TProcedureRights EngineRightsToProcedureRights(int32_t Rights);
int32_t ProcedureRightsToEngineRights(const TProcedureRights& Rights);

} // namespace velqor
