/*
 * Builds, edits and copies field definitions that carry engine values beside the framework's own,
 * and makes live fields from them. Add and Insert both end in AddAt, which creates an item in the
 * collection and then fills it through the setters. The data type has to be set before the size,
 * because SetDataType overwrites the size with the type's default. CreateField relies on
 * FieldClass, which climbs from the definition to its collection and on to the dataset for the
 * field maker.
 */
#include "components/velqor_field_defs.h"

#include <exception>
#include <memory>

#include "components/velqor_base_dataset.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

int32_t DefaultFieldSize(TFieldType DataType) {
    switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return 20;
    case ftBCD:
        return 4;
    case ftBytes:
    case ftVarBytes:
        return 16;
    case ftArray:
        return 10;
    case ftGuid:
        return 38;
    default:
        return 0;
    }
}

TVELQORFieldDef::TVELQORFieldDef(TVELQORFieldDefs* Owner) : TFieldDef(Owner) {}

// The comma expression runs CheckFieldSize before the base constructor gets Owner, so a throw
// comes before the object exists. Unlike SetSize, this check also sees a size of 0.
TVELQORFieldDef::TVELQORFieldDef(TVELQORFieldDefs* Owner, std::string_view Name, TFieldType DataType,
                                 const TVELQORFieldDefValues& Values, int32_t FieldNo)
    : TFieldDef((CheckFieldSize(DataType, Values.Size), Owner)), FDefaultValue(Values.DefaultValue),
      FMinValue(Values.MinValue), FMaxValue(Values.MaxValue), FDescription(Values.Description),
      FCharCase(Values.CharCase), FCompression(Values.Compression) {
    SetName(std::string(Name));
    // Calling the base setters by name bypasses this class's default size and second check:
    // ftString with size 30 goes straight to 30, without 20 in between.
    TFieldDef::SetDataType(DataType);
    TFieldDef::SetSize(Values.Size);
    SetRequired(Values.Required);
    SetFieldNo(FieldNo);
}

void TVELQORFieldDef::SetDataType(TFieldType Value) {
    TFieldDef::SetDataType(Value);
    TFieldDef::SetSize(DefaultFieldSize(Value));
}

void TVELQORFieldDef::SetSize(int32_t Value) {
    // An unknown type gives nothing to check against, and 0 passes unchecked whatever the type.
    // The check has to precede the store, or a refused size would stay behind.
    if (DataType() != ftUnknown && Value != 0) CheckFieldSize(DataType(), Value);
    TFieldDef::SetSize(Value);
}

void TVELQORFieldDef::SetDefaultValue(std::string_view Value) {
    FDefaultValue = Value;
    Changed(false);
}

void TVELQORFieldDef::SetMinValue(std::string_view Value) {
    FMinValue = Value;
    Changed(false);
}

void TVELQORFieldDef::SetMaxValue(std::string_view Value) {
    FMaxValue = Value;
    Changed(false);
}

void TVELQORFieldDef::SetDescription(std::string_view Value) {
    FDescription = Value;
    Changed(false);
}

void TVELQORFieldDef::SetCharCase(TFieldCharCase Value) {
    FCharCase = Value;
    Changed(false);
}

void TVELQORFieldDef::SetCompression(uint8_t Value) {
    FCompression = Value;
    Changed(false);
}

// A definition without a collection, or in a foreign one, stops at the first cast; a dataset of
// another class stops at the second.
TFieldClass TVELQORFieldDef::FieldClass() const {
    auto* defs = dynamic_cast<TVELQORFieldDefs*>(Collection());
    if (!defs) return nullptr;
    auto* dataSet = dynamic_cast<TVELQORBaseDataSet*>(defs->DataSet());
    return dataSet ? dataSet->FieldClassOf(DataType()) : nullptr;
}

void TVELQORFieldDef::Assign(const TFieldDef& Source) {
    auto assign = [&] {
        SetFieldNo(Source.FieldNo());
        SetName(Source.Name());
        // Type before size, since the other order would leave the default: a source ftString of
        // size 30 would arrive as 20.
        SetDataType(Source.DataType());
        SetSize(Source.Size());
        SetAttributes(Source.Attributes());
        // A plain framework source has no such values, and this definition then keeps those it
        // already had.
        if (auto* own = dynamic_cast<const TVELQORFieldDef*>(&Source)) {
            FDefaultValue = own->FDefaultValue;
            FMinValue = own->FMinValue;
            FMaxValue = own->FMaxValue;
            FDescription = own->FDescription;
            FCharCase = own->FCharCase;
            FCompression = own->FCompression;
        }
    };
    if (Collection())
        Collection()->Updating(assign);
    else
        assign();
}

// The default, limits, description, case and compression are not passed on, even when Dest could
// hold them.
void TVELQORFieldDef::AssignTo(TFieldDef& Dest) const {
    auto assign = [&] {
        Dest.SetFieldNo(FieldNo());
        Dest.SetName(Name());
        Dest.SetDataType(DataType());
        Dest.SetSize(Size());
        Dest.SetPrecision(0);
        Dest.SetAttributes(Attributes());
        Dest.SetInternalCalcField(false);
    };
    if (Dest.Collection())
        Dest.Collection()->Updating(assign);
    else
        assign();
}

TField* TVELQORFieldDef::CreateField(TComponent* Owner, std::string_view FieldName) const {
    const TFieldClass fieldClass = FieldClass();
    if (!fieldClass) DatabaseErrorFmt(SUnknownFieldType, {Name()});
    // The smart pointer holds the field until release, so a setter that throws frees it.
    std::unique_ptr<TField> field(fieldClass(Owner));
    field->SetSize(Size());
    field->SetFieldName(FieldName.empty() ? std::string_view(Name()) : FieldName);
    field->SetRequired(Attributes().Contains(faRequired));
    field->SetReadOnly(Attributes().Contains(faReadonly));
    field->SetDataType(DataType());
    // A maker from FieldClass proves that the collection and its dataset have the expected
    // classes, so the unchecked cast holds.
    auto* defs = static_cast<TVELQORFieldDefs*>(Collection());
    field->SetDataSet(dynamic_cast<TDataSet*>(defs->DataSet()));
    return field.release();
}

TVELQORFieldDef* TVELQORFieldDefs::AddFieldDef() {
    return new TVELQORFieldDef(this);
}

TVELQORFieldDef* TVELQORFieldDefs::InsertFieldDef(int32_t InsertPos) {
    TVELQORFieldDef* def = AddFieldDef();
    def->SetIndex(InsertPos);
    return def;
}

TVELQORFieldDef* TVELQORFieldDefs::AddAt(int32_t InsertPos, std::string_view Name, TFieldType DataType,
                                         const TVELQORFieldDefValues& Values, int32_t FieldNo) {
    if (Name.empty()) DatabaseError("Field name missing", DataSet());
    TVELQORFieldDef* def = nullptr;
    Updating([&] {
        def = InsertPos < 0 ? AddFieldDef() : InsertFieldDef(InsertPos);
        // The item is in the collection before its values are accepted, so a throw from a setter
        // must delete it again.
        try {
            def->SetFieldNo(FieldNo);
            def->SetName(std::string(Name));
            def->SetDataType(DataType);
            // Replaces the default just set by SetDataType, also when Values.Size is 0: ftString
            // then goes from 20 to 0.
            def->SetSize(Values.Size);
            def->SetRequired(Values.Required);
            def->SetDefaultValue(Values.DefaultValue);
            def->SetMinValue(Values.MinValue);
            def->SetMaxValue(Values.MaxValue);
            def->SetDescription(Values.Description);
            def->SetCharCase(Values.CharCase);
            def->SetCompression(Values.Compression);
        } catch (...) {
            delete def;
            throw;
        }
    });
    return def;
}

TVELQORFieldDef* TVELQORFieldDefs::Add(std::string_view Name, TFieldType DataType,
                                       const TVELQORFieldDefValues& Values, int32_t FieldNo) {
    return AddAt(-1, Name, DataType, Values, FieldNo);
}

TVELQORFieldDef* TVELQORFieldDefs::Insert(int32_t InsertPos, std::string_view Name, TFieldType DataType,
                                          const TVELQORFieldDefValues& Values, int32_t FieldNo) {
    // AddAt would take a negative position as append, so it is raised to 0: -5 inserts at the
    // front.
    return AddAt(InsertPos < 0 ? 0 : InsertPos, Name, DataType, Values, FieldNo);
}

TVELQORFieldDef* TVELQORFieldDefs::Find(std::string_view Name) const {
    return static_cast<TVELQORFieldDef*>(TFieldDefs::Find(Name));
}

void TVELQORFieldDefs::Update() {
    auto* dataSet = dynamic_cast<TDataSet*>(DataSet());
    if (!dataSet) {
        TFieldDefs::Update();
        return;
    }
    TFieldDefs& own = dataSet->FieldDefs();
    // The flag is handed over first, so that definitions marked out of date here count as out of
    // date there too; the outcome is copied back below.
    own.SetUpdated(Updated());
    own.Update();
    SetUpdated(own.Updated());
}

} // namespace velqor
