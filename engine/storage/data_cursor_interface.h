#pragma once
// What a database object asks of the cursors opened on it. The cursor layer
// implements it; the database frees the cursors still registered when it is
// itself freed.

#include <cstdint>

namespace velqor {

class IDataCursor {
  public:
    virtual ~IDataCursor() = default;

    // Returns the cursor to its state before it was opened.
    virtual void Reset() = 0;
    // The client data of every hook the cursor has set becomes NewClientData.
    virtual void CheckCallbacks(void* NewClientData) = 0;
    // The server's ID of the cursor (remote sessions).
    virtual int32_t RemoteID() const = 0;
};

} // namespace velqor
