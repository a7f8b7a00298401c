#pragma once
// The server's callback messages: while a request runs, the server may send
// a reply of result 11284 whose first item is the callback type, and for the
// types that ask, the client answers with request 780 before it waits again
// for the reply of its own request.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/wire_items.h"
#include "engine/support/engine_error.h"

namespace velqor {

enum TServerCallbackType : uint16_t {
    cbPassword = 0,
    cbFilterRecord = 1,
    cbProgress = 2,
    cbProgressWithAbort = 3,
    cbSteppedProgress = 4,
    cbLogMessage = 5,
    cbDataLost = 6,
    cbProcedureProgress = 7,
    cbCachedUpdateFailed = 8,
};

// Longest text a callback carries that a reader takes.
constexpr size_t kMaxCallbackText = 65535;

// One callback message; each type uses the fields its comment names.
struct TServerCallback {
    uint16_t Type = cbPassword;
    std::vector<uint8_t> Record;    // 1, 8
    std::vector<uint8_t> OldRecord; // 8
    int32_t RecordNumber = 0;       // 1, 8
    int32_t CursorHandle = 0;       // 1, from 4.40
    uint16_t Percent = 0;           // 2, 3, 4, 7
    bool Abort = false;             // 3, 7
    std::string Text;               // 4 step, 5 log, 6 context, 7 status
    uint8_t Cause = 0;              // 6, a TDataLossCause
    bool Continue = false;          // 6
    bool StopAsking = false;        // 6
    uint8_t Operation = 0;          // 8
    bool Retrying = false;          // 8, from 4.19
    TErrorContext Failure;          // 8, as an error body
};

// A callback of Type with every field empty.
inline TServerCallback ServerCallbackOf(uint16_t Type) {
    TServerCallback callback;
    callback.Type = Type;
    return callback;
}

// The answer of request 780; each type uses the fields its comment names.
struct TCallbackAnswer {
    bool Flag = false;       // 0 retry, 1 passes, 3 and 7 abort
    bool Continue = false;   // 6
    bool StopAsking = false; // 6
    uint8_t Response = 0;    // 8

    bool operator==(const TCallbackAnswer&) const = default;
};

// Whether the server waits for an answer to the type (types 2, 4 and 5 ask none).
bool CallbackWantsAnswer(uint16_t Type);
// What the server takes when no answer comes.
TCallbackAnswer DefaultCallbackAnswer(uint16_t Type);

// The items after the result code 11284, to a client of PeerVersion.
void PackServerCallback(TWireItemWriter& Writer, const TServerCallback& Callback, int64_t PeerVersion);
// The same after the type, which the writer has packed already.
void PackServerCallbackItems(TWireItemWriter& Writer, const TServerCallback& Callback, int64_t PeerVersion);
// Reads them back from a server of PeerVersion; the records must have
// exactly RecordSize bytes. An unknown type raises 15002.
TServerCallback UnpackServerCallback(TWireItemReader& Reader, int64_t PeerVersion, size_t RecordSize);
// The same after the type, which the reader has passed already.
TServerCallback UnpackServerCallbackItems(TWireItemReader& Reader, uint16_t Type, int64_t PeerVersion,
                                          size_t RecordSize);

// The items of request 780 for the type.
void PackCallbackAnswer(TWireItemWriter& Writer, uint16_t Type, const TCallbackAnswer& Answer);
TCallbackAnswer UnpackCallbackAnswer(TWireItemReader& Reader, uint16_t Type);

} // namespace velqor
