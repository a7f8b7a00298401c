#pragma once
// Sending and receiving whole messages over a socket, in chunks of at most
// 65536 bytes.

#include <cstdint>
#include <span>
#include <vector>

namespace velqor {

class TBudgetHold;
class TDataSocket;
class TWireFramer;

enum class TReceiveResult : uint8_t {
    TimedOut = 0, // nothing (or no more) arrived within the time-out
    Complete = 1, // a whole message arrived
    Failed = 2,   // a foreign signature, a bad total size or a broken connection
};

// Receives one message into Message. Each wait lasts up to TimeoutMs, the
// wait for the rest of a started message included, so that a stalled peer
// ends in the caller's time-out handling. A total below the header's 27
// bytes or above Limit fails before anything is allocated for it, and the
// buffer grows only as the bytes arrive.
TReceiveResult ReceiveMessage(TDataSocket& Socket, const TWireFramer& Framer, int32_t TimeoutMs,
                              int32_t Limit, std::vector<uint8_t>& Message);

// Receives one message whose first byte must come within FirstWaitMs and
// which must then arrive whole within WholeMs, however the peer spreads its
// bytes: a peer that trickles cannot hold the receiver longer. What the
// buffer grows by past its first 64 KiB is held through Hold (when given):
// a message the budget has no room for fails.
TReceiveResult ReceiveMessageWithin(TDataSocket& Socket, const TWireFramer& Framer, int32_t FirstWaitMs,
                                    int32_t WholeMs, int32_t Limit, std::vector<uint8_t>& Message,
                                    TBudgetHold* Hold = nullptr);

// Writes the whole message; false when the connection failed.
bool SendMessage(TDataSocket& Socket, std::span<const uint8_t> Message);

} // namespace velqor
