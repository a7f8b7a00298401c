#pragma once
// For tests: a memory dataset of numbered rows, and a log of the events a
// dataset and a data source fire.

#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"

#include <memory>
#include <string>
#include <vector>

namespace velqor {

// ID (integer, required) and NAME (text of 20), opened with rows ID 1 .. Rows
// and NAME "row <ID>".
inline std::unique_ptr<TMemoryDataSet> MakeNumberedTable(int Rows) {
    auto table = std::make_unique<TMemoryDataSet>();
    table->SetName("Table");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("NAME", ftString, 20, false);
    table->Open();
    for (int i = 1; i <= Rows; ++i) {
        table->Append();
        table->FieldByName("ID")->SetAsInteger(i);
        table->FieldByName("NAME")->SetAsString("row " + std::to_string(i));
        table->Post();
    }
    table->First();
    return table;
}

// The ID of the current row, 0 when none.
inline int CurrentId(TDataSet& DataSet) {
    return DataSet.FieldByName("ID")->AsInteger();
}

// Records the dataset's Before/After events in the order they come, while
// it lives.
class TEventLog {
  public:
    explicit TEventLog(TDataSet& DataSet) : FDataSet(DataSet) { Attach(true); }
    ~TEventLog() { Attach(false); }
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // The events since the last call, joined by blanks.
    std::string Take() {
        std::string text;
        for (const std::string& e : Events)
            text += (text.empty() ? "" : " ") + e;
        Events.clear();
        return text;
    }

    std::vector<std::string> Events;

  private:
    void Attach(bool On) {
        TDataSet& DataSet = FDataSet;
        auto log = [this, On](const char* name) -> TDataSetNotifyEvent {
            if (!On) return nullptr;
            return [this, name](TDataSet*) { Events.push_back(name); };
        };
        DataSet.BeforeInsert = log("BeforeInsert");
        DataSet.AfterInsert = log("AfterInsert");
        DataSet.BeforeEdit = log("BeforeEdit");
        DataSet.AfterEdit = log("AfterEdit");
        DataSet.BeforePost = log("BeforePost");
        DataSet.AfterPost = log("AfterPost");
        DataSet.BeforeCancel = log("BeforeCancel");
        DataSet.AfterCancel = log("AfterCancel");
        DataSet.BeforeDelete = log("BeforeDelete");
        DataSet.AfterDelete = log("AfterDelete");
        DataSet.BeforeScroll = log("BeforeScroll");
        DataSet.AfterScroll = log("AfterScroll");
        DataSet.OnNewRecord = log("OnNewRecord");
        DataSet.BeforeOpen = log("BeforeOpen");
        DataSet.AfterOpen = log("AfterOpen");
        DataSet.BeforeClose = log("BeforeClose");
        DataSet.AfterClose = log("AfterClose");
        DataSet.BeforeRefresh = log("BeforeRefresh");
        DataSet.AfterRefresh = log("AfterRefresh");
    }

    TDataSet& FDataSet;
};

} // namespace velqor
