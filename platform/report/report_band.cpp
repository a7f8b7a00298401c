/*
 * Puts objects on a band, each allocated apart so that its address survives the list's growth.
 */
#include "platform/report/report_band.h"

namespace velqor {

TReportObject& TReportBand::Add(TObjectKind Kind, std::string Name, TRectMm Box) {
    FObjects.push_back(std::make_unique<TReportObject>(Kind, std::move(Name)));
    FObjects.back()->Box = Box;
    return *FObjects.back();
}

} // namespace velqor
