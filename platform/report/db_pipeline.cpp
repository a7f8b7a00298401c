/*
 * Looks up the dataset behind the report afresh on every access, so a source detached or a dataset
 * closed between two rows raises at the next read.
 */
#include "platform/report/db_pipeline.h"

#include "platform/data/dataset_messages.h"

#include <string>

namespace velqor {

TDataSet& TDBPipeline::DataSet() const {
    TDataSet* Data = FDataSource ? FDataSource->DataSet() : nullptr;
    if (!Data) throw EDatabaseError("The report's pipeline has no dataset");
    if (!Data->Active()) throw EDatabaseError(std::string(SDataSetClosed));
    return *Data;
}

TField& TDBPipeline::FieldByName(std::string_view Name) const {
    return *DataSet().FieldByName(Name);
}

} // namespace velqor
