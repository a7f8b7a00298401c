// The versions from which gated items travel.

#include "engine/storage/wire_versions.h"

namespace velqor {

namespace {

int64_t FirstVersion(TWireGate Gate) {
    switch (Gate) {
    case TWireGate::ParameterCount:
        return 40301; // "after 4.03"
    case TWireGate::TransactionTables:
    case TWireGate::WireTokenTypesAsSent:
        return 40600;
    case TWireGate::ErrorLineColumn:
    case TWireGate::MaxConnections:
        return 40900;
    case TWireGate::SmallBodyCompression:
    case TWireGate::ExecutePlanAndSends:
    case TWireGate::FilterWithoutOldItem:
        return 41100;
    case TWireGate::TablePassword:
        return 41600;
    case TWireGate::KeepSharedTablesOpen:
        return 41700;
    case TWireGate::CachedUpdateRetrying:
        return 41900;
    case TWireGate::RemoveMemoryTables:
        return 42000;
    case TWireGate::BuildNumber:
        return 42300;
    case TWireGate::LiveResultHandle:
        return 42400;
    case TWireGate::IndexSendDataLost:
        return 42500;
    case TWireGate::CopyData:
        return 43500;
    case TWireGate::UniqueID:
        return 43800;
    case TWireGate::FilterCursorHandle:
        return 44000;
    // A trailing item of the request, which this engine's servers of the
    // same version read only when it is there.
    case TWireGate::ExecuteFirstRows:
        return 44300;
    }
    return INT64_MAX;
}

} // namespace

bool PeerKnows(int64_t PeerVersion, TWireGate Gate) {
    return PeerVersion >= FirstVersion(Gate);
}

bool PeerMajorVersionMatches(int64_t PeerVersion) {
    return PeerVersion / 10000 == kWireEngineVersion / 10000;
}

} // namespace velqor
