#pragma once
// The changes a client dataset hands its provider, one row per change: a
// memory dataset with the client's data fields (provider flags included),
// whose fields read the values written (a deleted row's last values) and
// whose OldValue reads the values before the change (null for an insert).
// The provider marks each row applied, and refreshed when it read the row
// back into the fields.

#include "platform/data/memory_dataset.h"

#include <cstdint>
#include <vector>

namespace velqor {

class TUpdateDelta : public TMemoryDataSet {
  public:
    explicit TUpdateDelta(TComponent* AOwner = nullptr) : TMemoryDataSet(AOwner) {}

    // Closes, takes one field per data field of Source (name, type, size,
    // provider flags; none read-only or required) and opens with no rows.
    void Prepare(const TDataSet& Source);
    // Appends a change: Values per field in field order; OldValues the same,
    // or empty for an insert.
    void AddChange(TUpdateKind Kind, const std::vector<Variant>& Values, std::vector<Variant> OldValues);

    // Of the current row.
    TUpdateKind UpdateKind() const { return Current().Kind; }
    void SetApplied(bool Value) { Current().Applied = Value; }
    void SetRefreshed(bool Value) { Current().Refreshed = Value; }
    // Of the row at Index (from 0, in the order the changes were added).
    bool Applied(int32_t Index) const { return FChanges[static_cast<size_t>(Index)].Applied; }
    bool Refreshed(int32_t Index) const { return FChanges[static_cast<size_t>(Index)].Refreshed; }
    // No row applied or refreshed: the work was undone.
    void ResetApplied();

  protected:
    Variant GetStateFieldValue(TDataSetState State, const TField* Field) override;

  private:
    struct TChange {
        TUpdateKind Kind;
        bool Applied;
        bool Refreshed;
        std::vector<Variant> OldValues;
    };
    TChange& Current();
    const TChange& Current() const { return const_cast<TUpdateDelta*>(this)->Current(); }

    std::vector<TChange> FChanges;
};

} // namespace velqor
