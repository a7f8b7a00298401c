/*
 * Runs a piece of work on the dataset's own cursor or on a temporary one, with a database flag
 * raised for its duration, and undoes both on return and on an exception alike.
 */
#pragma once
// TVELQORTable::WithCursor, shared by the files of the table component.

#include <memory>
#include <type_traits>

#include "components/velqor_table.h"
#include "engine/cursor/data_cursor.h"

namespace velqor {

template <class TWork> auto TVELQORTable::WithCursor(int32_t Flag, bool Open, TWork Work, bool Exclusive) {
    const bool previous = SetDBFlag(Flag, true);
    std::unique_ptr<TDataCursor> temporary;
    auto release = [&] {
        if (temporary) {
            if (temporary->IsOpen()) {
                // A failed close is swallowed, so that the flag is still put back and a failure of
                // Work reaches the caller as it was thrown.
                try {
                    temporary->CloseCursor(true);
                } catch (...) {
                }
            }
            temporary.reset();
        }
        SetDBFlag(Flag, previous);
    };
    try {
        if (!FHandle) temporary = OpenTemporaryCursor(Open, Exclusive);
        TDataCursor& cursor = FHandle ? *FHandle : *temporary;
        if constexpr (std::is_void_v<decltype(Work(cursor))>) {
            Work(cursor);
            release();
        } else {
            auto result = Work(cursor);
            release();
            return result;
        }
    } catch (...) {
        release();
        throw;
    }
}

} // namespace velqor
