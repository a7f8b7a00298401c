/*
 * Runs each state check in both of its states and compares the code raised, expecting 0 when the
 * cursor passes.
 */
#include "engine/cursor/cursor_state_checks.h"

#include <gtest/gtest.h>

#include "engine/storage/test_raised_code.h"

namespace velqor {
namespace {

TEST(CursorStateChecksTest, EachCheckRaisesItsCodeOnlyInItsState) {
    TCursorContext context;
    context.TableName = "T04_VEIC";
    using velqor::testing::RaisedCode;
    // Exclusive access is required, so false fails here; the other two checks name forbidden
    // states and fail on true.
    EXPECT_EQ(RaisedCode([&] { CheckExclusive(false, context); }), 10253);
    EXPECT_EQ(RaisedCode([&] { CheckExclusive(true, context); }), 0);
    EXPECT_EQ(RaisedCode([&] { CheckNotReadOnly(true, context); }), 11013);
    EXPECT_EQ(RaisedCode([&] { CheckNotReadOnly(false, context); }), 0);
    EXPECT_EQ(RaisedCode([&] { CheckNotOpen(true, context); }), 10031);
    EXPECT_EQ(RaisedCode([&] { CheckNotOpen(false, context); }), 0);
}

} // namespace
} // namespace velqor
