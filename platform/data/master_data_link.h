#pragma once
// The links between a master and its detail. A detail link names the dataset
// that follows its source (the provider walks these to find nested details).
// A master link, owned by the detail, watches the master's data source and
// tells the detail when the master moved to another record (OnMasterChange)
// or stopped serving one (OnMasterDisable). It follows the master's scrolls
// and record changes, not the edits of its fields: the detail moves once the
// master's record is posted or another one becomes current.

#include "platform/data/data_source.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TDetailDataLink : public TDataLink {
  public:
    // The dataset that follows this link's source.
    virtual TDataSet* DetailDataSet() const { return nullptr; }
};

class TMasterDataLink;
using TMasterLinkEvent = std::function<void(TMasterDataLink* Sender)>;

class TMasterDataLink : public TDetailDataLink {
  public:
    explicit TMasterDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    TDataSet* DetailDataSet() const override { return FDataSet; }
    // Raises "Circular data links are not allowed" when the source's dataset
    // is the detail itself or follows it through its own masters.
    void SetDataSource(TDataSource* ADataSource) override;

    // The master fields, separated by ';' (MasterFields of the detail).
    const std::string& FieldNames() const { return FFieldNames; }
    void SetFieldNames(std::string_view Value);
    // The master's fields named there, while the link is active.
    const std::vector<TField*>& Fields() const { return FFields; }

    TMasterLinkEvent OnMasterChange;
    TMasterLinkEvent OnMasterDisable;

  protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField* Field) override;

  private:
    TDataSet* FDataSet;
    std::string FFieldNames;
    std::vector<TField*> FFields;
};

} // namespace velqor
