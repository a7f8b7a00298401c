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

// Nothing is bound and no thread runs until Start; construction only stores what the connections
// will need.
TConnectionListener::TConnectionListener(TMakeThread MakeThread, TStrangerBounds Bounds,
                                         IErrorRecorder* Recorder)
    : FMakeThread(std::move(MakeThread)), FBounds(Bounds), FRecorder(Recorder) {}

// Threads use this object through a captured pointer, and destroying a std::thread that is still
// joinable ends the program, so everything is joined first.
TConnectionListener::~TConnectionListener() {
    Stop();
}

void TConnectionListener::Start(const std::string& Address, int32_t Port, int32_t ThreadCacheSize) {
    if (Active()) return;
    // The socket is made before anything else changes: if this raises, FListener stays null and
    // the listener still counts as inactive.
    FListener = std::make_unique<TListenSocket>(Address, Port, FRecorder);
    // WorkerLoop compares this as a size_t, where -1 would become a huge number and keep every
    // finished thread idle.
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
        for (const TConnection& connection : FConnections)
            connections.push_back(connection.Socket);
        // Wakes the idle workers, which find no socket of their own and leave their loop.
        FWorkToDo.notify_all();
    }
    FListener->Close();
    if (FAcceptThread.joinable()) FAcceptThread.join();
    // Accepting has stopped: no connection joins the list any more.
    {
        std::lock_guard lock(FSection);
        connections.clear();
        for (const TConnection& connection : FConnections)
            connections.push_back(connection.Socket);
    }
    // The sockets are closed so that serving can end, and outside the lock, which the workers need
    // to take their connections off the list.
    for (const auto& socket : connections)
        socket->Close();
    // The list can be walked without the lock because only the accept thread, already joined, adds
    // or erases workers. Holding the lock here would deadlock, since a worker needs it to finish.
    for (TWorker& worker : FWorkers)
        if (worker.Thread.joinable()) worker.Thread.join();
    FWorkers.clear();
    FWaiting.clear();
    FIdleCount = 0;
    // Connections from FWaiting that no worker took are still listed here; they were closed with
    // the others above.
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

size_t TConnectionListener::StrangerCount() const {
    std::lock_guard lock(FSection);
    size_t count = 0;
    for (const TConnection& connection : FConnections)
        if (connection.IsStranger()) ++count;
    return count;
}

// The connection is found by the identity of its socket object. One marked as closing does not
// become a stranger again through a logout.
bool TConnectionListener::SetLoggedIn(const TDataSocket& Socket, bool LoggedIn) {
    std::lock_guard lock(FSection);
    for (TConnection& connection : FConnections) {
        if (connection.Socket.get() != &Socket) continue;
        connection.LoggedIn = LoggedIn;
        return true;
    }
    return false;
}

// The caller holds FSection. The address bound is tried first, so a crowded address gives up its
// own connection. With bounds of 4 and 2, a newcomer from an address with two strangers closes the
// older of them; one from a new address, with four strangers present, closes the oldest of all.
bool TConnectionListener::MakeRoomForStranger(const std::string& Address) {
    size_t strangers = 0;
    size_t ofAddress = 0;
    TConnection* oldest = nullptr;
    TConnection* oldestOfAddress = nullptr;
    for (TConnection& connection : FConnections) {
        if (!connection.IsStranger()) continue;
        ++strangers;
        if (oldest == nullptr) oldest = &connection;
        if (connection.Address != Address) continue;
        ++ofAddress;
        if (oldestOfAddress == nullptr) oldestOfAddress = &connection;
    }
    TConnection* going = nullptr;
    if (ofAddress >= FBounds.PerAddress)
        going = oldestOfAddress;
    else if (strangers >= FBounds.Listener)
        going = oldest;
    if (going == nullptr) return false;
    // Marked at once because its thread may take a while to let go: otherwise the next newcomer
    // would count it and choose it again.
    going->Closing = true;
    going->Socket->Close();
    return true;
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
            // Waits without the lock, so workers can finish meanwhile. A timeout or an exception
            // leaves the socket empty, and the round then only checks the stop flag and reaps.
            socket = FListener->Accept(kAcceptWaitMs);
        } catch (const std::exception&) {
            // A failed accept (no descriptors left, say) is no reason to stop listening.
        }
        std::string address = socket ? socket->RemoteAddress() : std::string();
        std::unique_lock lock(FSection);
        // Checked under the same lock that guards the list, so a connection accepted during Stop
        // is closed here and never misses its closing.
        if (FStopping) {
            if (socket) socket->Close();
            return;
        }
        ReapDoneWorkers(lock);
        if (!socket) continue;
        // Done before the newcomer is listed, so it neither counts towards the bounds nor gets
        // chosen itself.
        const bool roomMade = MakeRoomForStranger(address);
        FConnections.push_back({socket, std::move(address)});
        bool handed = false;
        for (TWorker& worker : FWorkers) {
            if (worker.Done || worker.Socket) continue;
            worker.Socket = socket;
            // Lowered here and not by the woken worker, so the count is right before the lock is
            // released.
            --FIdleCount;
            handed = true;
            break;
        }
        if (handed) {
            // Workers share one condition variable, so waking a single one could wake the wrong
            // one. The worker given the socket passes its test and the others sleep again.
            FWorkToDo.notify_all();
            continue;
        }
        // The thread of the stranger just closed takes it as soon as it is
        // free: a crowd of newcomers costs no new thread each.
        if (roomMade) {
            // Whichever worker finishes first takes the front of this queue.
            FWaiting.push_back(socket);
            continue;
        }
        // A std::list keeps its elements in place, so the reference held by the thread stays valid
        // while other workers come and go.
        TWorker& worker = FWorkers.emplace_back();
        worker.Socket = socket;
        worker.Thread = std::thread([this, &worker] { WorkerLoop(worker); });
    }
}

void TConnectionListener::WorkerLoop(TWorker& Worker) {
    std::unique_lock lock(FSection);
    for (;;) {
        // A new worker already has its socket and passes without sleeping. A socket handed over
        // just before a stop is still served; Stop closes it.
        FWorkToDo.wait(lock, [&] { return FStopping || Worker.Socket != nullptr; });
        if (!Worker.Socket) break;
        std::shared_ptr<TDataSocket> socket = Worker.Socket;
        lock.unlock();
        Serve(socket);
        lock.lock();
        FConnections.remove_if([&](const TConnection& Connection) { return Connection.Socket == socket; });
        Worker.Socket.reset();
        // Waiting connections come before going idle, since nothing else would wake a worker for
        // them.
        if (!FStopping && !FWaiting.empty()) {
            Worker.Socket = FWaiting.front();
            FWaiting.pop_front();
            continue;
        }
        // With a cache of 2, a worker that finds two idle ones ends; with 0 every worker ends
        // after its work.
        if (FStopping || FIdleCount >= static_cast<size_t>(FThreadCacheSize)) break;
        ++FIdleCount;
    }
    Worker.Done = true;
}

// An exception leaving a thread's function would end the program, so a standard one ends just this
// connection. The serving object is destroyed before the socket is closed, and the socket may
// already have been closed by Stop or for a newcomer.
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
        // Joining with the lock held cannot deadlock: Done is set under that lock as the worker's
        // last step, so seeing it means the worker needs the lock no more.
        if (it->Thread.joinable()) it->Thread.join();
        it = FWorkers.erase(it);
    }
}

} // namespace velqor
