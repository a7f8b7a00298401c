#pragma once
// A listening port that serves each accepted connection on a thread of its
// own and keeps up to a number of idle threads for the next connections.
//
// A connection is a stranger until its thread says it has logged in.
// Strangers have bounds of their own, one for the listener and one for each
// peer address, so that silent or hostile peers cannot take every thread of
// the machine nor the room of logged-in work: when a bound is full, the
// oldest stranger (of that address, or of all) is closed for the newcomer,
// so a new client always gets its turn to log in.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velqor {

class IErrorRecorder;
class TBaseThread;
class TDataSocket;
class TListenSocket;

class TConnectionListener {
  public:
    using TMakeThread = std::function<std::unique_ptr<TBaseThread>(std::shared_ptr<TDataSocket>)>;
    struct TStrangerBounds {
        size_t Listener = 0;
        size_t PerAddress = 0;
    };

    TConnectionListener(TMakeThread MakeThread, TStrangerBounds Bounds, IErrorRecorder* Recorder);
    ~TConnectionListener();
    TConnectionListener(const TConnectionListener&) = delete;
    TConnectionListener& operator=(const TConnectionListener&) = delete;

    // Binds and starts accepting; a failure to bind raises.
    void Start(const std::string& Address, int32_t Port, int32_t ThreadCacheSize);
    // Stops accepting, closes every connection and joins every thread.
    void Stop();
    bool Active() const;
    // The port bound (the free one chosen for port 0).
    int32_t Port() const;
    size_t ConnectionCount() const;
    size_t StrangerCount() const;
    size_t ThreadCount() const;
    // Whether the connection of Socket has logged in (a logout makes it a
    // stranger again); false when it is not one of this listener's.
    bool SetLoggedIn(const TDataSocket& Socket, bool LoggedIn);

  private:
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<TDataSocket> Socket;
        bool Done = false;
    };
    struct TConnection {
        std::shared_ptr<TDataSocket> Socket;
        std::string Address;
        bool LoggedIn = false;
        // Closed for a newcomer; its thread has not let go of it yet.
        bool Closing = false;
        bool IsStranger() const { return !LoggedIn && !Closing; }
    };

    void AcceptLoop();
    void WorkerLoop(TWorker& Worker);
    void Serve(const std::shared_ptr<TDataSocket>& Socket);
    void ReapDoneWorkers(std::unique_lock<std::mutex>& Lock);
    // Closes the oldest stranger when a newcomer from Address would pass a
    // bound; true when it did.
    bool MakeRoomForStranger(const std::string& Address);

    TMakeThread FMakeThread;
    TStrangerBounds FBounds;
    IErrorRecorder* FRecorder;
    std::unique_ptr<TListenSocket> FListener;
    std::thread FAcceptThread;
    int32_t FThreadCacheSize = 0;

    mutable std::mutex FSection;
    std::condition_variable FWorkToDo;
    bool FStopping = false;
    std::list<TWorker> FWorkers;
    // Workers waiting for a connection.
    size_t FIdleCount = 0;
    // In the order they were accepted: the first stranger is the oldest.
    std::list<TConnection> FConnections;
    // Connections accepted in the room of a closed stranger, for its thread.
    std::deque<std::shared_ptr<TDataSocket>> FWaiting;
};

} // namespace velqor
