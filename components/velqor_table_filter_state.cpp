// The table's part in putting the filter state aside (cached updates): the
// master link goes aside with the filters and comes back with them, and
// the range in effect before is applied again.
#include "components/velqor_table.h"

namespace velqor {

void TVELQORTable::SaveFilterState() {
    TVELQORDBDataSet::SaveFilterState();
    FSaveMasterSource = FMasterLink.DataSource();
    FSaveMasterFields = FMasterLink.FieldNames();
    if (FSaveMasterSource) FMasterLink.SetDataSource(nullptr);
}

void TVELQORTable::RestoreFilterState() {
    TVELQORDBDataSet::RestoreFilterState();
    if (FSaveMasterSource) {
        FMasterLink.SetFieldNames(FSaveMasterFields);
        FMasterLink.SetDataSource(FSaveMasterSource);
        FSaveMasterSource = nullptr;
    }
    ApplyRangeInternal();
}

} // namespace velqor
