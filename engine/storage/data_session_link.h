#pragma once
// What the engine asks of a data session it lists: to close. The session
// object implements it, joins the engine's list when it starts and leaves it
// when it goes; the engine closes every listed session when it resets.

namespace velqor {

class IDataSessionLink {
  public:
    // Closes the session's databases and cursors and frees its engine
    // resources. Called at most once per listing, outside the engine's list
    // section, so the session may leave the list meanwhile. Does not raise:
    // a reset closes every session whatever happens to one.
    virtual void Close() = 0;

  protected:
    ~IDataSessionLink() = default;
};

} // namespace velqor
