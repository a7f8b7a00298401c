#pragma once
// An object that a component attaches to an engine object (a session or a
// database) for its own use. The engine object owns it and frees it; it
// never looks inside.

namespace velqor {

class TAttachedObject {
  public:
    virtual ~TAttachedObject() = default;
};

} // namespace velqor
