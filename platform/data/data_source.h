#pragma once
// Data sources and data links: how controls, masters and details hear a
// dataset. A dataset tells each of its data sources what happened; a data
// source passes it to each of its links, which turn it into the calls below.
// A disabled data source tells its links that the dataset is inactive.

#include "platform/data/component.h"
#include "platform/data/dataset.h"

#include <functional>
#include <vector>

namespace velqor {

class TDataLink;
class TDataSource;

using TDataChangeEvent = std::function<void(TDataSource* Sender, TField* Field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource* Sender)>;

class TDataSource : public TComponent {
  public:
    explicit TDataSource(TComponent* AOwner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    // Raises "Circular data links are not allowed" when ADataSet follows,
    // through its masters, this very source.
    void SetDataSet(TDataSet* ADataSet);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool Value) { FAutoEdit = Value; }
    // The dataset's state as this source's links see it.
    TDataSetState State() const { return FState; }
    // Whether ADataSet's chain of master sources runs through this source.
    bool IsLinkedTo(const TDataSet* ADataSet) const;
    // Puts the dataset in edit mode when AutoEdit allows it.
    void Edit();

    TDataChangeEvent OnDataChange;
    TDataSourceNotifyEvent OnStateChange;
    TDataSourceNotifyEvent OnUpdateData;

  protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent Event, const void* Info);
    void NotifyLinks(TDataEvent Event, const void* Info);
    void UpdateState();

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FState = TDataSetState::dsInactive;
    std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
  public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    virtual void SetDataSource(TDataSource* ADataSource);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    // The source is enabled and its dataset open.
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    // Puts the dataset in edit mode (when the source allows); answers Editing.
    bool Edit();
    // Asks the link to write its pending edit into the fields.
    void UpdateRecord();

  protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int32_t) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    // Field is the field whose value changed, nullptr for the whole record.
    virtual void RecordChanged(TField*) {}
    virtual void UpdateData() {}

  private:
    friend class TDataSource;

    void DataEvent(TDataEvent Event, const void* Info);
    void UpdateState();

    TDataSource* FDataSource = nullptr;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

} // namespace velqor
