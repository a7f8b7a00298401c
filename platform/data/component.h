#pragma once
// The base of every data-access object that has a name and an owner.
//
// An owner frees the components it owns when it is destroyed, the last one
// added first; a component with an owner is therefore made with new and
// never freed by anyone else than its owner or a delete of its own (which
// takes it out of its owner first). A component without an owner belongs to
// whoever made it.
//
// Free notification: a component that keeps a pointer to another one it does
// not own asks that one for FreeNotification and hears opRemove through
// Notification when it goes away. The request runs both ways, so neither
// keeps a dangling pointer to the other. The owner hears opInsert and
// opRemove for its own components too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

enum class TOperation { opInsert, opRemove };

class TComponent {
  public:
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }

    // Names are unique among the components of one owner, compared without
    // regard to ASCII case; a duplicate raises EDatabaseError ("A component
    // named %s already exists"). Empty names never clash.
    const std::string& Name() const { return FName; }
    void SetName(std::string_view NewName);

    int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
    // Index runs from 0 to ComponentCount() - 1.
    TComponent* Components(int32_t Index) const { return FComponents[static_cast<size_t>(Index)]; }
    // The owned component of that name (ASCII case ignored), or nullptr.
    TComponent* FindComponent(std::string_view AName) const;

    // Moves a component under this owner (taking it from its former owner).
    void InsertComponent(TComponent* AComponent);
    // Takes a component from this owner; it then belongs to the caller.
    void RemoveComponent(TComponent* AComponent);

    // AComponent hears opRemove when this one is destroyed, and the other
    // way round.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // True from the start of the destructor: handlers skip work that only
    // matters to a component that lives on.
    bool Destroying() const { return FDestroying; }

  protected:
    // AComponent was inserted into this owner or is going away.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    // The destructors of descendants that must be told first (before their
    // own members go) call this at their start; the base destructor calls it
    // too. It marks the component as destroying, tells those who asked for
    // free notification, frees the owned components and leaves the owner.
    // Running it twice does nothing the second time.
    void BeforeDestruction();

  private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FDestroying = false;
    bool FDestroyed = false;
};

} // namespace velqor
