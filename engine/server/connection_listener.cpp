// A listening port with a thread per connection and a cache of idle threads.

#include "engine/server/connection_listener.h"

#include <exception>
#include <vector>

#include "engine/server/base_thread.h"
#include "engine/server/data_socket.h"

namespace velqor {

namespace {

// How long one wait for a connection lasts before the stop flag is looked at.
constexpr int32_t kAcceptWaitMs = 500;

} // namespace

TConnectionListener::TConnectionListener(TMakeThread MakeThread, TLimit Limit, IErrorRecorder* Recorder)
    : FMakeThread(std::move(MakeThread)), FLimit(std::move(Limit)), FRecorder(Recorder) {}

TConnectionListener::~TConnectionListener() {
    Stop();
}

void TConnectionListener::Start(const std::string& Address, int32_t Port, int32_t ThreadCacheSize) {
    if (Active()) return;
    FListener = std::make_unique<TListenSocket>(Address, Port, FRecorder);
    FThreadCacheSize = ThreadCacheSize < 0 ? 0 : ThreadCacheSize;
    {
        std::lock_guard lock(FSection);
        FStopping = false;
    }
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TConnectionListener::Stop() {
    if (!FListener) return;
    std::vector<std::shared_ptr<TDataSocket>> connections;
    {
        std::lock_guard lock(FSection);
        FStopping = true;
        connections.assign(FConnections.begin(), FConnections.end());
        FWorkToDo.notify_all();
    }
    FListener->Close();
    if (FAcceptThread.joinable()) FAcceptThread.join();
    // Accepting has stopped: no connection joins the list any more.
    {
        std::lock_guard lock(FSection);
        connections.assign(FConnections.begin(), FConnections.end());
    }
    for (const auto& socket : connections)
        socket->Close();
    for (TWorker& worker : FWorkers)
        if (worker.Thread.joinable()) worker.Thread.join();
    FWorkers.clear();
    FIdleCount = 0;
    FConnections.clear();
    FListener.reset();
}

bool TConnectionListener::Active() const {
    return FListener != nullptr;
}

int32_t TConnectionListener::Port() const {
    return FListener ? FListener->Port() : 0;
}

size_t TConnectionListener::ConnectionCount() const {
    std::lock_guard lock(FSection);
    return FConnections.size();
}

size_t TConnectionListener::ThreadCount() const {
    std::lock_guard lock(FSection);
    size_t count = 0;
    for (const TWorker& worker : FWorkers)
        if (!worker.Done) ++count;
    return count;
}

void TConnectionListener::AcceptLoop() {
    for (;;) {
        std::shared_ptr<TDataSocket> socket;
        try {
            socket = FListener->Accept(kAcceptWaitMs);
        } catch (const std::exception&) {
            // A failed accept (no descriptors left, say) is no reason to stop listening.
        }
        std::unique_lock lock(FSection);
        if (FStopping) {
            if (socket) socket->Close();
            return;
        }
        ReapDoneWorkers(lock);
        if (!socket) continue;
        if (FConnections.size() >= FLimit()) {
            socket->Close();
            continue;
        }
        FConnections.insert(socket);
        bool handed = false;
        for (TWorker& worker : FWorkers) {
            if (worker.Done || worker.Socket) continue;
            worker.Socket = socket;
            --FIdleCount;
            handed = true;
            break;
        }
        if (handed) {
            FWorkToDo.notify_all();
            continue;
        }
        TWorker& worker = FWorkers.emplace_back();
        worker.Socket = socket;
        worker.Thread = std::thread([this, &worker] { WorkerLoop(worker); });
    }
}

void TConnectionListener::WorkerLoop(TWorker& Worker) {
    std::unique_lock lock(FSection);
    for (;;) {
        FWorkToDo.wait(lock, [&] { return FStopping || Worker.Socket != nullptr; });
        if (!Worker.Socket) break;
        std::shared_ptr<TDataSocket> socket = Worker.Socket;
        lock.unlock();
        Serve(socket);
        lock.lock();
        FConnections.erase(socket);
        Worker.Socket.reset();
        if (FStopping || FIdleCount >= static_cast<size_t>(FThreadCacheSize)) break;
        ++FIdleCount;
    }
    Worker.Done = true;
}

void TConnectionListener::Serve(const std::shared_ptr<TDataSocket>& Socket) {
    try {
        std::unique_ptr<TBaseThread> thread = FMakeThread(Socket);
        thread->ServeConnection();
    } catch (const std::exception&) {
        // The connection's own loop logs what goes wrong inside it.
    }
    Socket->Close();
}

void TConnectionListener::ReapDoneWorkers(std::unique_lock<std::mutex>& Lock) {
    (void)Lock;
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if (!it->Done) {
            ++it;
            continue;
        }
        if (it->Thread.joinable()) it->Thread.join();
        it = FWorkers.erase(it);
    }
}

} // namespace velqor
