/*
 * Builds, fills and copies the definitions that describe a dataset's columns. The setters here
 * store a value and then call Changed, and Add and both Assign methods put their run of changes
 * inside one update block. A definition joins its owner in its constructor, so AddFieldDef needs
 * no separate insertion.
 */
#include "platform/data/field_defs.h"

#include "platform/data/database_errors.h"

#include <string>

namespace velqor {

TFieldDef::TFieldDef(TFieldDefs* Owner) : TNamedItem(Owner) {
    // The base constructor has already added this item, so Count includes it: the first definition
    // gets number 1, the third 3. Without an owner the number stays 0.
    if (Owner) FFieldNo = Owner->Count();
}

void TFieldDef::SetDataType(TFieldType Value) {
    FDataType = Value;
    Changed(false);
}

void TFieldDef::SetSize(int32_t Value) {
    if (Value < 0) DatabaseError("Invalid field size");
    FSize = Value;
    Changed(false);
}

void TFieldDef::SetPrecision(int32_t Value) {
    FPrecision = Value;
    Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
    FAttributes = Value;
    Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
    // Works on a copy, so that SetAttributes stores the result and makes the one Changed call.
    TFieldAttributes attributes = FAttributes;
    if (Value)
        attributes.Include(faRequired);
    else
        attributes.Exclude(faRequired);
    SetAttributes(attributes);
}

void TFieldDef::SetInternalCalcField(bool Value) {
    FInternalCalcField = Value;
    Changed(false);
}

void TFieldDef::Assign(const TFieldDef& Source) {
    TCollection* collection = Collection();
    if (collection) collection->BeginUpdate();
    // Replaces the number the constructor gave, so a copied list keeps its source's numbering.
    FFieldNo = Source.FFieldNo;
    SetName(Source.Name());
    FDataType = Source.FDataType;
    FSize = Source.FSize;
    FPrecision = Source.FPrecision;
    FAttributes = Source.FAttributes;
    FInternalCalcField = Source.FInternalCalcField;
    Changed(false);
    if (collection) collection->EndUpdate();
}

TFieldDef* TFieldDefs::AddFieldDef() {
    return new TFieldDef(this);
}

TFieldDef* TFieldDefs::Add(std::string_view Name, TFieldType DataType, int32_t Size, bool Required) {
    // The checks come before BeginUpdate, so a call they reject adds nothing and leaves no update
    // open.
    if (Name.empty()) DatabaseError("Field name missing", DataSet());
    if (IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {Name}, DataSet());
    if (Size < 0) DatabaseError("Invalid field size", DataSet());
    BeginUpdate();
    TFieldDef* def = AddFieldDef();
    def->SetName(std::string(Name));
    def->SetDataType(DataType);
    def->SetSize(Size);
    def->SetRequired(Required);
    EndUpdate();
    return def;
}

TFieldDef* TFieldDefs::Find(std::string_view Name) const {
    // The qualified name is needed: a plain Find would call this method again.
    TNamedItem* item = TDefCollection::Find(Name);
    if (!item) DatabaseErrorFmt("Field '%s' not found", {Name}, DataSet());
    return static_cast<TFieldDef*>(item);
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
    // Clear would otherwise empty the very list that is about to be copied.
    if (&Source == this) return;
    Updating([&] {
        Clear();
        for (int32_t i = 0; i < Source.Count(); ++i)
            AddFieldDef()->Assign(*Source.Items(i));
    });
}

} // namespace velqor
