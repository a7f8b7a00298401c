/*
 * Keeps a table's index definitions and finds the one that serves a list of fields. One string
 * holds either the field list or an expression, and ixExpression in the options says which, so
 * SetFields and SetExpression change both together. GetIndexForFields calls Update before it reads
 * the list; FindIndexForFields builds on it and raises where it returns null.
 */
#include "platform/data/index_defs.h"

#include "engine/support/char_classes.h"
#include "platform/data/database_errors.h"

namespace velqor {

TIndexDef::TIndexDef(TIndexDefs* Owner) : TNamedItem(Owner) {}

std::string TIndexDef::Fields() const {
    return FOptions.Contains(ixExpression) ? std::string() : FFieldExpression;
}

void TIndexDef::SetFields(std::string_view Value) {
    // The same text still counts as a change if it was an expression until now.
    if (Value == FFieldExpression && !FOptions.Contains(ixExpression)) return;
    FOptions.Exclude(ixExpression);
    FFieldExpression = Value;
    Changed(false);
}

void TIndexDef::SetExpression(std::string_view Value) {
    if (Value == FFieldExpression && FOptions.Contains(ixExpression)) return;
    FOptions.Include(ixExpression);
    FFieldExpression = Value;
    Changed(false);
}

void TIndexDef::SetDescFields(std::string_view Value) {
    if (Value == FDescFields) return;
    // Naming descending fields turns ixDescending on; clearing them leaves the option as it is.
    if (!Value.empty()) FOptions.Include(ixDescending);
    FDescFields = Value;
    Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
    if (Value == FOptions) return;
    FOptions = Value;
    // A descending index that names no descending fields takes all its fields: "A;B" gives "A;B".
    // For an expression index Fields() is empty, so nothing is filled in.
    if (FOptions.Contains(ixDescending) && FDescFields.empty()) FDescFields = Fields();
    Changed(false);
}

std::string TIndexDef::DisplayName() const {
    if (Name().empty() && FOptions.Contains(ixPrimary)) return "<Primary>";
    return Name();
}

void TIndexDef::Assign(const TIndexDef& Source) {
    TCollection* collection = Collection();
    if (collection) collection->BeginUpdate();
    SetName(Source.Name());
    FFieldExpression = Source.FFieldExpression;
    FDescFields = Source.FDescFields;
    FOptions = Source.FOptions;
    Changed(false);
    if (collection) collection->EndUpdate();
}

TIndexDef* TIndexDefs::AddIndexDef() {
    return new TIndexDef(this);
}

TIndexDef* TIndexDefs::Add(std::string_view Name, std::string_view Fields, TIndexOptions Options) {
    // Unnamed indexes may repeat; only a non-empty name has to be unique.
    if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {Name}, DataSet());
    BeginUpdate();
    TIndexDef* def = AddIndexDef();
    def->SetName(std::string(Name));
    def->SetFields(Fields);
    // Must follow SetFields: it takes descending fields from the field list, and it puts back an
    // ixExpression that SetFields dropped.
    def->SetOptions(Options);
    EndUpdate();
    return def;
}

TIndexDef* TIndexDefs::Find(std::string_view Name) const {
    TNamedItem* item = TDefCollection::Find(Name);
    if (!item) DatabaseErrorFmt("Index '%s' not found", {Name}, DataSet());
    return static_cast<TIndexDef*>(item);
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
    Update();
    auto candidate = [&](const TIndexDef* def) {
        return !def->Options().Contains(ixExpression) &&
               (!CaseInsensitive || def->Options().Contains(ixCaseInsensitive));
    };
    // Equal lists are sought through the whole collection first, so a longer index that stands
    // earlier cannot win.
    for (int32_t i = 0; i < Count(); ++i) {
        TIndexDef* def = Items(i);
        if (candidate(def) && SameTextIgnoringAsciiCase(def->Fields(), Fields)) return def;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        TIndexDef* def = Items(i);
        const std::string fields = def->Fields();
        // The ';' makes the prefix end at a whole name: "A;B" accepts "A;B;C" but not "A;BC",
        // where character 3 is 'C'. The size test keeps that index inside the string.
        if (candidate(def) && fields.size() > Fields.size() && fields[Fields.size()] == ';' &&
            SameTextIgnoringAsciiCase(std::string_view(fields).substr(0, Fields.size()), Fields))
            return def;
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) {
    TIndexDef* def = GetIndexForFields(Fields, false);
    if (!def) DatabaseErrorFmt("No index for fields '%s'", {Fields}, DataSet());
    return def;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
    if (&Source == this) return;
    Updating([&] {
        Clear();
        for (int32_t i = 0; i < Source.Count(); ++i)
            AddIndexDef()->Assign(*Source.Items(i));
    });
}

} // namespace velqor
