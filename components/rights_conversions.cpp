/*
 * Converts between right sets and engine integers by walking the bits from 0 to Count - 1, with
 * the set's size as the only difference between database and procedure rights.
 */
#include "components/rights_conversions.h"

namespace velqor {
namespace {

// Bits from Count upwards are dropped, so a round trip can lose them: procedure rights 5 become
// the set of prExecute, which converts back to 1.
template <class E, size_t Count> TRightSet<E, Count> FromBits(int32_t Rights) {
    TRightSet<E, Count> set;
    for (size_t bit = 0; bit < Count; ++bit)
        if ((static_cast<uint32_t>(Rights) >> bit) & 1u) set.Include(static_cast<E>(bit));
    return set;
}

template <class E, size_t Count> int32_t ToBits(const TRightSet<E, Count>& Rights) {
    uint32_t bits = 0;
    for (size_t bit = 0; bit < Count; ++bit)
        if (Rights.Contains(static_cast<E>(bit))) bits |= 1u << bit;
    return static_cast<int32_t>(bits);
}

} // namespace

TDatabaseRights EngineRightsToDatabaseRights(int32_t Rights) {
    return FromBits<TDatabaseRight, drRestore + 1>(Rights);
}

int32_t DatabaseRightsToEngineRights(const TDatabaseRights& Rights) {
    return ToBits(Rights);
}

TProcedureRights EngineRightsToProcedureRights(int32_t Rights) {
    return FromBits<TProcedureRight, prExecute + 1>(Rights);
}

int32_t ProcedureRightsToEngineRights(const TProcedureRights& Rights) {
    return ToBits(Rights);
}

} // namespace velqor
