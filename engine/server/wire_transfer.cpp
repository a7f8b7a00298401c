// Whole messages over a socket.

#include "engine/server/wire_transfer.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "engine/server/data_socket.h"
#include "engine/server/message_budget.h"
#include "engine/server/wire_frame.h"
#include "engine/support/bytes.h"

namespace velqor {

namespace {

// Reads exactly Count bytes into Buffer.
TReceiveResult ReceiveExactly(TDataSocket& Socket, int32_t TimeoutMs, uint8_t* Buffer, size_t Count) {
    // A read may hand over fewer bytes than asked for, so each pass continues behind what has
    // come. TimeoutMs starts anew at each pass: it bounds the silence between reads, not the whole
    // transfer.
    size_t done = 0;
    while (done < Count) {
        // A false return covers both a quiet peer and a lost connection; Connected() tells them
        // apart.
        if (!Socket.WaitForData(TimeoutMs))
            return Socket.Connected() ? TReceiveResult::TimedOut : TReceiveResult::Failed;
        const size_t read = Socket.ReceiveBuf(Buffer + done, Count - done);
        if (read == 0) return TReceiveResult::Failed; // the peer ended the connection
        done += read;
    }
    return TReceiveResult::Complete;
}

// Reads exactly Count bytes into Buffer before Deadline.
TReceiveResult ReceiveExactlyBy(TDataSocket& Socket, std::chrono::steady_clock::time_point Deadline,
                                uint8_t* Buffer, size_t Count) {
    size_t done = 0;
    while (done < Count) {
        // The time left is worked out anew for each wait, so arriving bytes never extend the
        // deadline. The cast drops fractions: 0.9 ms left becomes 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Socket.WaitForData(static_cast<int32_t>(left.count())))
            return Socket.Connected() ? TReceiveResult::TimedOut : TReceiveResult::Failed;
        const size_t read = Socket.ReceiveBuf(Buffer + done, Count - done);
        if (read == 0) return TReceiveResult::Failed;
        done += read;
    }
    return TReceiveResult::Complete;
}

// Reads one whole message, each part through Receive (a callable that reads
// exactly the bytes asked for or says why not). The buffer grows as the
// bytes arrive, never ahead of them on the header's word alone, and what it
// grows by is held from the budget.
template <typename TReceive>
TReceiveResult ReceiveFramed(const TWireFramer& Framer, int32_t Limit, std::vector<uint8_t>& Message,
                             TBudgetHold* Hold, TReceive&& Receive) {
    // Exceptions, whether from the socket or from a failed allocation, become Failed here. On a
    // result other than Complete, Message may hold part of a message.
    try {
        uint8_t start[kWireCipherStart];
        // The signature is read and checked by itself, so a foreign one is refused without waiting
        // for the four size bytes.
        TReceiveResult result = Receive(start, kWireSignatureSize);
        if (result != TReceiveResult::Complete) return result;
        if (!Framer.AcceptsSignature(start)) return TReceiveResult::Failed;
        result = Receive(start + kWireSignatureSize, 4);
        if (result != TReceiveResult::Complete) return result;
        const int32_t announced = GetLE<int32_t>(start + kWireSignatureSize);
        // The total counts the whole message, its start included. It is compared as a signed
        // number: -8 fails the lower bound, and only a positive value reaches the cast to size_t.
        if (announced < static_cast<int32_t>(kWireHeaderSize) || announced > Limit)
            return TReceiveResult::Failed;
        const auto total = static_cast<size_t>(announced);
        Message.assign(start, start + kWireCipherStart);
        for (size_t done = kWireCipherStart; done < total;) {
            const size_t part = std::min(kWireChunkSize, total - done);
            if (done + part > Message.capacity()) {
                // Doubling keeps the number of moves low, and total caps it. For 300000 bytes read
                // into an empty vector in 64 KiB chunks, the reserves are about 64, 128 and 256
                // KiB, then exactly 300000.
                const size_t grown = std::min(total, std::max(2 * Message.capacity(), done + part));
                // The budget is asked before the memory is taken, so a refusal leaves the buffer
                // as it was. Capacity the vector already has is not asked for.
                if (Hold != nullptr && !Hold->GrowTo(grown)) return TReceiveResult::Failed;
                Message.reserve(grown);
            }
            Message.resize(done + part);
            result = Receive(Message.data() + done, part);
            if (result != TReceiveResult::Complete) return result;
            done += part;
        }
        return TReceiveResult::Complete;
    } catch (const std::exception&) {
        return TReceiveResult::Failed;
    }
}

} // namespace

TReceiveResult ReceiveMessageWithin(TDataSocket& Socket, const TWireFramer& Framer, int32_t FirstWaitMs,
                                    int32_t WholeMs, int32_t Limit, std::vector<uint8_t>& Message,
                                    TBudgetHold* Hold) {
    try {
        if (!Socket.WaitForData(FirstWaitMs))
            return Socket.Connected() ? TReceiveResult::TimedOut : TReceiveResult::Failed;
    } catch (const std::exception&) {
        return TReceiveResult::Failed;
    }
    // The clock for the whole message starts once the first wait has ended, so idle time before
    // the message is not charged against WholeMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WholeMs);
    return ReceiveFramed(Framer, Limit, Message, Hold, [&](uint8_t* Buffer, size_t Count) {
        return ReceiveExactlyBy(Socket, deadline, Buffer, Count);
    });
}

TReceiveResult ReceiveMessage(TDataSocket& Socket, const TWireFramer& Framer, int32_t TimeoutMs,
                              int32_t Limit, std::vector<uint8_t>& Message) {
    return ReceiveFramed(Framer, Limit, Message, nullptr, [&](uint8_t* Buffer, size_t Count) {
        return ReceiveExactly(Socket, TimeoutMs, Buffer, Count);
    });
}

bool SendMessage(TDataSocket& Socket, std::span<const uint8_t> Message) {
    try {
        // SendBuf may take only part of what it is given, so the loop continues behind that part.
        // An empty message returns true without touching the socket.
        size_t done = 0;
        while (done < Message.size())
            done += Socket.SendBuf(Message.data() + done, Message.size() - done);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace velqor
