// The keep-alive ping of a logged-in remote session: a timer marks a ping
// due and wakes the session's ping thread, which sends request 1 under the
// request lock (so it never cuts into a request) and waits for no reply.
// A failed ping is dropped without a word and later pings go on.

#include <exception>

#include "engine/server/remote_data_session.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"

namespace velqor {

void TRemoteDataSession::StartPing() {
    if (!FDataSession.LoggedIn() || !FDataSession.Ping() || FPingThread.joinable()) return;
    {
        std::lock_guard lock(FPingSection);
        FPingSignalled = false;
        FPingTerminated = false;
    }
    FPingThread = std::thread([this] { PingThreadExecute(); });
    FPingTimer.SetInterval(static_cast<uint32_t>(FDataSession.PingInterval()) * 1000);
    FPingTimer.SetOnTimer([this](TThreadTimer*) { PingTimerEvent(); });
    FPingTimer.SetEnabled(true);
}

void TRemoteDataSession::StopPing() {
    FPingTimer.SetEnabled(false);
    if (!FPingThread.joinable()) return;
    {
        std::lock_guard lock(FPingSection);
        FPingTerminated = true;
    }
    FPingEvent.notify_one();
    FPingThread.join();
    FPinging = false;
}

void TRemoteDataSession::PingSettingsChanged() {
    // A new interval takes effect at once; the session keeps one ping thread.
    StopPing();
    StartPing();
}

void TRemoteDataSession::PingTimerEvent() {
    if (FPinging.exchange(true)) return;
    {
        std::lock_guard lock(FPingSection);
        FPingSignalled = true;
    }
    FPingEvent.notify_one();
}

void TRemoteDataSession::PingThreadExecute() {
    for (;;) {
        {
            std::unique_lock lock(FPingSection);
            FPingEvent.wait(lock, [this] { return FPingSignalled || FPingTerminated; });
            if (FPingTerminated) return;
            FPingSignalled = false;
        }
        SendPing();
        FPinging = false;
    }
}

void TRemoteDataSession::SendPing() {
    std::lock_guard lock(FSessionLock);
    try {
        CheckForConnection(false);
        const TRequestMessage message = BuildRequest(REQUEST_PING, {});
        size_t sent = 0;
        if (SendRequest(message, sent)) return;
        Disconnect();
        Reconnect();
        SendRequest(message, sent);
    } catch (const std::exception&) {
    }
}

} // namespace velqor
