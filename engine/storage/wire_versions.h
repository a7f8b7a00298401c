#pragma once
// Engine versions on the wire and the items that travel only to peers that
// know them. Versions are fixed-point numbers with four decimals (4.43 is
// 44300); each end learns the peer's from the connect request or reply, and
// an end that has not heard from its peer yet counts it as 0. Every gated
// item is asked about through PeerKnows, so that the gates live in one table.

#include <cstdint>

namespace velqor {

// The version this engine sends and answers with.
constexpr int64_t kWireEngineVersion = 44300;

enum class TWireGate : uint8_t {
    ParameterCount,       // prepare reply: the parameter count (after 4.03)
    TransactionTables,    // start transaction: the table list; filter execution time
    WireTokenTypesAsSent, // packed expression trees travel without renumbering
    ErrorLineColumn,      // error body: line and column; SQL text offsets
    MaxConnections,       // user records: maximum connections
    SmallBodyCompression, // bodies up to 16 bytes plain, up to 1024 at level 1
    ExecutePlanAndSends,  // execute: want-plan and the three send flags
    TablePassword,        // table description: the table's password
    KeepSharedTablesOpen, // open database: keep shared tables open; stream load mode
    CachedUpdateRetrying, // cached update failed: the retrying flag
    RemoveMemoryTables,   // request 41
    BuildNumber,          // connect reply: build number and edition tag
    LiveResultHandle,     // prepare reply: the live result's database handle
    IndexSendDataLost,    // add index: send data lost
    CopyData,             // copy table: copy data
    UniqueID,             // connect reply and reconnect request: the unique ID
    FilterCursorHandle,   // filter record callback: the cursor's handle
    FilterWithoutOldItem, // add filter: no unused item before calculate-costs
    ExecuteFirstRows,     // execute: a SELECT's first records in the reply
};

// Whether a peer of PeerVersion reads (or sends) the gated item.
bool PeerKnows(int64_t PeerVersion, TWireGate Gate);

// Whether a peer of PeerVersion speaks this protocol at all: the same major
// version as this engine's. Both server ports refuse any other.
bool PeerMajorVersionMatches(int64_t PeerVersion);

} // namespace velqor
