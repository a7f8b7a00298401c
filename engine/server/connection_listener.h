#pragma once
// A listening port that serves each accepted connection on a thread of its
// own and keeps up to a number of idle threads for the next connections.
// It holds at most a limit of connections at once (the server's maximum
// connections and a margin): one more is closed as soon as it is accepted,
// so that silent or hostile peers cannot take every thread of the machine.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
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
    using TLimit = std::function<size_t()>;

    TConnectionListener(TMakeThread MakeThread, TLimit Limit, IErrorRecorder* Recorder);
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
    size_t ThreadCount() const;

  private:
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<TDataSocket> Socket;
        bool Done = false;
    };

    void AcceptLoop();
    void WorkerLoop(TWorker& Worker);
    void Serve(const std::shared_ptr<TDataSocket>& Socket);
    void ReapDoneWorkers(std::unique_lock<std::mutex>& Lock);

    TMakeThread FMakeThread;
    TLimit FLimit;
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
    std::set<std::shared_ptr<TDataSocket>> FConnections;
};

} // namespace velqor
