// The connection's requests and replies.

#include "engine/server/wire_connect_requests.h"

#include <algorithm>

namespace velqor {

// Takes no peer version: the client speaks first, so none of these items can depend on what the
// server knows.
void TConnectRequest::Pack(TWireItemWriter& W) const {
    W.PackInt64(Version);
    W.PackBool(Encrypted);
    W.PackString(Process);
    W.PackInt32(Thread);
}
TConnectRequest TConnectRequest::Unpack(TWireItemReader& R) {
    TConnectRequest q;
    q.Version = R.UnpackInt64();
    q.Encrypted = R.UnpackBool();
    q.Process = R.UnpackString(kMaxWireProcessText);
    q.Thread = R.UnpackInt32();
    return q;
}

void TConnectReply::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt32(Session);
    W.PackInt64(Version);
    // The reader goes by the version in the reply: an item goes when both know it.
    const int64_t known = std::min(PeerVersion, Version);
    // A 4.38 server answering a 4.23 client gets 4.23 as the minimum, so the build and edition go
    // out and the unique ID does not.
    if (PeerKnows(known, TWireGate::BuildNumber)) {
        W.PackInt32(Build);
        W.PackString(Edition);
    }
    if (PeerKnows(known, TWireGate::UniqueID)) W.PackString(UniqueID);
}
// Items must be read in the order Pack writes them, because Version has to be known before the
// first gate. Fields behind a closed gate keep their defaults, 0 or empty.
TConnectReply TConnectReply::Unpack(TWireItemReader& R) {
    TConnectReply q;
    q.Session = R.UnpackInt32();
    q.Version = R.UnpackInt64();
    if (PeerKnows(q.Version, TWireGate::BuildNumber)) {
        q.Build = R.UnpackInt32();
        q.Edition = R.UnpackString(kMaxWireEditionTag);
    }
    if (PeerKnows(q.Version, TWireGate::UniqueID)) q.UniqueID = R.UnpackString(kMaxWireUniqueID);
    return q;
}

void TReconnectRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt64(Version);
    W.PackInt32(Session);
    W.PackBool(Encrypted);
    W.PackString(Process);
    W.PackInt32(Thread);
    // The gated item comes last, so the items before it are the same for old and new peers.
    if (PeerKnows(std::min(PeerVersion, Version), TWireGate::UniqueID)) W.PackString(UniqueID);
}
TReconnectRequest TReconnectRequest::Unpack(TWireItemReader& R) {
    TReconnectRequest q;
    q.Version = R.UnpackInt64();
    q.Session = R.UnpackInt32();
    q.Encrypted = R.UnpackBool();
    q.Process = R.UnpackString(kMaxWireProcessText);
    q.Thread = R.UnpackInt32();
    // The sender's version was read first, so the caller need not supply one.
    if (PeerKnows(q.Version, TWireGate::UniqueID)) q.UniqueID = R.UnpackString(kMaxWireUniqueID);
    return q;
}

} // namespace velqor
