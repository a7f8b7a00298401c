/*
 * Keeps index definitions with two engine settings, compression and key statistics, beside the
 * framework's values. Add refuses a name already present, then creates the item and fills it
 * through the setters inside Updating. Assign and AssignTo copy from and to framework definitions,
 * but AssignTo leaves the two settings out.
 */
#include "components/velqor_index_defs.h"

#include "platform/data/database_errors.h"

namespace velqor {

TVELQORIndexDef::TVELQORIndexDef(TVELQORIndexDefs* Owner) : TIndexDef(Owner) {}

void TVELQORIndexDef::SetCompression(TIndexCompression Value) {
    FCompression = Value;
    Changed(false);
}

void TVELQORIndexDef::SetNoKeyStatistics(bool Value) {
    FNoKeyStatistics = Value;
    Changed(false);
}

void TVELQORIndexDef::Assign(const TIndexDef& Source) {
    auto assign = [&] {
        TIndexDef::Assign(Source);
        const auto* own = dynamic_cast<const TVELQORIndexDef*>(&Source);
        // A plain framework source resets both settings, so nothing of this definition's earlier
        // state survives the copy.
        FCompression = own ? own->FCompression : icNone;
        FNoKeyStatistics = own ? own->FNoKeyStatistics : false;
    };
    if (Collection())
        Collection()->Updating(assign);
    else
        assign();
}

void TVELQORIndexDef::AssignTo(TIndexDef& Dest) const {
    auto assign = [&] {
        Dest.SetName(Name());
        Dest.SetFields(Fields());
        Dest.SetDescFields(DescFields());
        Dest.SetOptions(Options());
    };
    if (Dest.Collection())
        Dest.Collection()->Updating(assign);
    else
        assign();
}

TVELQORIndexDef* TVELQORIndexDefs::AddIndexDef() {
    return new TVELQORIndexDef(this);
}

TVELQORIndexDef* TVELQORIndexDefs::Add(std::string_view Name, std::string_view Fields, TIndexOptions Options,
                                       std::string_view DescFields, TIndexCompression Compression,
                                       bool NoKeyStatistics) {
    // Tested before the item is created, so a duplicate leaves the collection as it was.
    if (IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {Name}, DataSet());
    TVELQORIndexDef* def = nullptr;
    Updating([&] {
        def = AddIndexDef();
        def->SetName(std::string(Name));
        def->SetFields(Fields);
        def->SetDescFields(DescFields);
        // SetOptions replaces the whole set. If ixDescending is present after SetDescFields, it is
        // carried into Options first, or the next line would drop it.
        if (def->Options().Contains(ixDescending)) Options.Include(ixDescending);
        def->SetOptions(Options);
        def->SetCompression(Compression);
        def->SetNoKeyStatistics(NoKeyStatistics);
    });
    return def;
}

TVELQORIndexDef* TVELQORIndexDefs::Find(std::string_view Name) const {
    return static_cast<TVELQORIndexDef*>(TIndexDefs::Find(Name));
}

} // namespace velqor
