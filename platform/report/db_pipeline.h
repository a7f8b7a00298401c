#pragma once
// The pipeline that feeds a report row by row from the dataset of a data
// source. It never opens the dataset itself: whoever prepares the rows
// attaches the pipeline once they are ready.

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

#include <string_view>

namespace velqor {

class TDBPipeline {
  public:
    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* Value) { FDataSource = Value; }

    // The open dataset to read; raises EDatabaseError when no source is
    // attached or its dataset is missing or closed.
    TDataSet& DataSet() const;
    // The field of that name; raises EDatabaseError when there is none.
    TField& FieldByName(std::string_view Name) const;

  private:
    TDataSource* FDataSource = nullptr;
};

} // namespace velqor
