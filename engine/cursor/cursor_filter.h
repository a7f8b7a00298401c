#pragma once
// What the cursor asks of one of its filters to keep the filter bitmap up to
// date: its bit set of passing record slots, a whole evaluation and the
// check of a single record. The filter code provides the expression and
// callback filters; the cursor only combines their results.

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/support/data_bitmap.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class ICursorFilter {
  public:
    virtual ~ICursorFilter() = default;
    virtual bool IsActive() const = 0;
    // Results may change at any time: the read lock refreshes the cursor.
    virtual bool IsCallbackFilter() const = 0;
    // Bit n set: record slot n passes.
    virtual TDataBitmap& Bitmap() = 0;
    // Evaluates every slot from 1 to SlotCount into Bitmap, which holds the
    // candidates on entry; UnderAnd: only those can pass.
    virtual void Evaluate(int32_t SlotCount, bool UnderAnd) = 0;
    // Sets or clears the record's bit; true when it passes.
    virtual bool VerifyRecord(int32_t RecordNumber, const uint8_t* RecordBuffer) = 0;
    virtual void DeleteRecord(int32_t RecordNumber) = 0;
    // Starts from the results of the active filters before it.
    virtual bool UseExistingBitmaps() const { return false; }
    // How far indexes serve it; a callback is never served.
    virtual TOptimizeLevel OptimizeLevel() const { return olNone; }
    // The condition it evaluates; nil for a callback.
    virtual const TExpToken* Condition() const { return nullptr; }
};

} // namespace velqor
