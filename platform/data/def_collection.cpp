/*
 * Keeps a list of definitions in step with its source by running a reader callback only when the
 * list is stale. Changes arrive at Update(TCollectionItem*), where the shared FInternalUpdateCount
 * tells the reader's own changes from those made outside. Lookups scan the list in order and
 * return the first match.
 */
#include "platform/data/def_collection.h"

#include "engine/support/char_classes.h"

#include <utility>

namespace velqor {

TDefCollection::TDefCollection(TComponent* DataSet, TDefUpdateMethod Reader)
    : FDataSet(DataSet), FReader(std::move(Reader)) {}

void TDefCollection::Update() {
    if (FUpdated) return;
    // The announcement at the end of the bracket still counts as internal.
    ++FInternalUpdateCount;
    try {
        Updating([this] {
            if (FReader) FReader();
        });
    } catch (...) {
        // After a failed read the count is restored but FUpdated stays false, so the next Update
        // runs the reader again.
        --FInternalUpdateCount;
        throw;
    }
    --FInternalUpdateCount;
    FUpdated = true;
}

void TDefCollection::Update(TCollectionItem*) {
    if (FInternalUpdateCount > 0) return;
    FUpdated = false;
    if (OnChange) OnChange(*this);
}

TNamedItem* TDefCollection::Find(std::string_view AName) const {
    const int32_t i = IndexOf(AName);
    return i < 0 ? nullptr : static_cast<TNamedItem*>(Item(i));
}

int32_t TDefCollection::IndexOf(std::string_view AName) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (SameTextIgnoringAsciiCase(static_cast<TNamedItem*>(Item(i))->Name(), AName)) return i;
    return -1;
}

} // namespace velqor
