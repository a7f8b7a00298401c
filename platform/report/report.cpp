/*
 * Keeps the report's groups, finds objects by name and runs a page layout to its end.
 */
#include "platform/report/report.h"

#include "platform/report/page_layout.h"

#include <limits>
#include <utility>

namespace velqor {

TReportGroup& TReport::AddGroup(std::string BreakField) {
    // Held by pointer, so the reference and a calc's ResetGroup survive later additions.
    FGroups.push_back(std::make_unique<TReportGroup>(std::move(BreakField)));
    return *FGroups.back();
}

TReportObject* TReport::FindObject(std::string_view Name) const {
    auto Search = [Name](const TReportBand& Band) -> TReportObject* {
        for (const auto& Object : Band.Objects())
            if (Object->Name() == Name) return Object.get();
        return nullptr;
    };
    // The first match wins: a name on the report's own bands hides the same name in a group.
    for (const TReportBand* Band : {&Header, &Detail, &Footer, &Summary})
        if (TReportObject* Found = Search(*Band)) return Found;
    for (const auto& Group : FGroups) {
        if (TReportObject* Found = Search(Group->Header)) return Found;
        if (TReportObject* Found = Search(Group->Footer)) return Found;
    }
    return nullptr;
}

TReportDocument TReport::Layout() {
    TPageLayout Pages(*this);
    // The largest limit there is, so one call covers the whole report.
    Pages.Continue(std::numeric_limits<size_t>::max());
    return Pages.TakeDocument();
}

} // namespace velqor
