#include "components/velqor_base_dataset.h"

#include <cstring>

#include "engine/support/bcd.h"
#include "platform/data/field_defs.h"

namespace velqor {

TFieldClass TVELQORBaseDataSet::FieldClassOf(TFieldType DataType) const {
    return DataType == ftUnknown ? nullptr : GetFieldClass(DataType);
}

void TVELQORBaseDataSet::AddFieldDefinition(const TFieldDefinitionValues& Values) {
    if (Values.DataType == ftUnknown) return;
    TFieldDefs& defs = FieldDefs();
    defs.Updating([&] {
        TFieldDef* def = defs.AddFieldDef();
        def->SetName(Values.Name);
        def->SetDataType(Values.DataType);
        def->SetSize(Values.Size);
        def->SetRequired(Values.Required && Values.DataType != ftAutoInc);
        def->SetFieldNo(Values.FieldNo);
    });
}

void TVELQORBaseDataSet::DataConvert(const TField* Field, const void* Source, void* Dest, bool ToNative) {
    if (ToNative && Field->DataType() == ftBCD) std::memset(Dest, 0, TBcdSize);
    TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

} // namespace velqor
