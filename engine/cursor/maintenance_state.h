#pragma once
// What a maintenance run holds on the cursor while it runs: a verify's or
// repair's own open of the table, an alter's numbering of the fields, and
// the counts a verify keeps to what the files hold.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

class TDataCursorParts::TMaintenanceState {
  public:
    // A verify or repair opens the table itself, as it is.
    bool Repairing() const { return FRepairing; }
    void SetRepairing(bool Value) { FRepairing = Value; }
    // An alter names fields by their numbers, not their positions.
    bool AlteringStructure() const { return FAlteringStructure; }
    void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }

    // While a verify runs, the record slots, index pages and BLOB blocks the
    // files hold: the header counts it leaves as they are may claim more.
    void LimitCountsTo(int32_t Records, int32_t Pages, int32_t Blocks) {
        FRecordLimit = Records;
        FPageLimit = Pages;
        FBlockLimit = Blocks;
    }
    void ClearLimits() { LimitCountsTo(INT32_MAX, INT32_MAX, INT32_MAX); }
    // A count the header claims, kept within 0 and the limit.
    int32_t RecordsWithin(int32_t Count) const { return std::clamp(Count, 0, FRecordLimit); }
    int32_t PagesWithin(int32_t Count) const { return std::clamp(Count, 0, FPageLimit); }
    int32_t BlocksWithin(int32_t Count) const { return std::clamp(Count, 0, FBlockLimit); }

  private:
    bool FRepairing = false;
    bool FAlteringStructure = false;
    int32_t FRecordLimit = INT32_MAX;
    int32_t FPageLimit = INT32_MAX;
    int32_t FBlockLimit = INT32_MAX;
};

} // namespace velqor
