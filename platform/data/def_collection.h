#pragma once
// The collection under field and index definitions: it belongs to a dataset,
// knows whether it is up to date with the dataset's structure, and updates
// itself through a reader the dataset gives.
//
// A change made outside Update (by the program) marks the definitions as not
// up to date and tells the dataset through OnChange; the changes the reader
// makes inside Update do neither, and leave the definitions up to date.

#include "platform/data/collection.h"

#include <functional>
#include <string_view>

namespace velqor {

class TComponent;

class TDefCollection : public TCollection {
  public:
    using TDefUpdateMethod = std::function<void()>;

    // DataSet (may be nullptr) names the errors; Reader fills the collection
    // (without one, Update only marks the definitions up to date).
    explicit TDefCollection(TComponent* DataSet, TDefUpdateMethod Reader = nullptr);

    TComponent* DataSet() const { return FDataSet; }
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }

    // Runs the reader inside one update bracket when the definitions are not
    // up to date; then they are.
    void Update();

    // Called with the collection after a change made outside Update.
    std::function<void(TDefCollection&)> OnChange;

    // The item of that name (ASCII case ignored), or nullptr; -1 when none.
    TNamedItem* Find(std::string_view AName) const;
    int32_t IndexOf(std::string_view AName) const;

  protected:
    using TCollection::Update;
    void Update(TCollectionItem* Item) override;

  private:
    TComponent* FDataSet;
    TDefUpdateMethod FReader;
    bool FUpdated = false;
    int32_t FInternalUpdateCount = 0;
};

} // namespace velqor
