#pragma once
// An object its owner keeps between uses and lends to one user at a time, so
// that what it has grown (its vectors and buffers) serves the next use
// without allocating. A user that comes while it is lent gets one of its own,
// which becomes the owner's spare when it comes back to an owner without one.

#include <memory>
#include <utility>

namespace velqor {

template <class T> class TLent {
  public:
    template <class... TArgs>
    explicit TLent(std::unique_ptr<T>& Spare, TArgs&&... Args)
        : FSpare(Spare),
          FObject(Spare ? std::move(Spare) : std::make_unique<T>(std::forward<TArgs>(Args)...)) {}
    ~TLent() {
        if (!FSpare) FSpare = std::move(FObject);
    }
    TLent(const TLent&) = delete;
    TLent& operator=(const TLent&) = delete;

    T& operator*() const { return *FObject; }
    T* operator->() const { return FObject.get(); }

  private:
    std::unique_ptr<T>& FSpare;
    std::unique_ptr<T> FObject;
};

} // namespace velqor
