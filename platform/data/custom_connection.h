#pragma once
// The base of the components that connect to a database. Writing Connected
// runs the connect or disconnect steps of the descendant between the Before
// and After events; Open and Close write it. The datasets that work through
// the connection register as its clients, so that it can disconnect them
// before it disconnects itself.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/component.h"

namespace velqor {

class TCustomConnection;

using TConnectionEvent = std::function<void(TCustomConnection* Sender)>;

// What a connection asks of a dataset bound to it: to close and leave the
// connection's list of clients.
class IConnectionClient {
  public:
    virtual void Disconnect() = 0;

  protected:
    ~IConnectionClient() = default;
};

class TCustomConnection : public TComponent {
  public:
    explicit TCustomConnection(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

    bool Connected() const { return GetConnected(); }
    // True: BeforeConnect, DoConnect, AfterConnect; False: BeforeDisconnect,
    // DoDisconnect, AfterDisconnect. Nothing when the state is already the
    // one asked for. An event or step that raises ends the sequence.
    void SetConnected(bool Value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    TConnectionEvent BeforeConnect;
    TConnectionEvent AfterConnect;
    TConnectionEvent BeforeDisconnect;
    TConnectionEvent AfterDisconnect;

    int32_t DataSetCount() const { return static_cast<int32_t>(FClients.size()); }
    IConnectionClient* DataSets(int32_t Index) const { return FClients.at(static_cast<size_t>(Index)); }
    // A client registered twice is listed once.
    void RegisterClient(IConnectionClient* Client);
    void UnRegisterClient(IConnectionClient* Client);

  protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() const = 0;

  private:
    std::vector<IConnectionClient*> FClients;
};

} // namespace velqor
