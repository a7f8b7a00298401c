/*
 * Runs the connect and disconnect steps between their events and keeps the list of registered
 * clients.
 */
#include "platform/data/custom_connection.h"

#include <algorithm>

namespace velqor {

void TCustomConnection::SetConnected(bool Value) {
    // The state is asked of the descendant each time; no copy is kept here that could differ from
    // it.
    if (Value == GetConnected()) return;
    if (Value) {
        if (BeforeConnect) BeforeConnect(this);
        DoConnect();
        if (AfterConnect) AfterConnect(this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(this);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(this);
    }
}

void TCustomConnection::RegisterClient(IConnectionClient* Client) {
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) FClients.push_back(Client);
}

void TCustomConnection::UnRegisterClient(IConnectionClient* Client) {
    // A client that is not listed is ignored.
    std::erase(FClients, Client);
}

} // namespace velqor
