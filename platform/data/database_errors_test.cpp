/*
 * Tests for the text that a raised database error carries and for how an engine error behaves when
 * caught through its database base class. The first two tests check the component prefix and the
 * placeholder filling, the third that the engine details are still reachable from a base
 * reference.
 */
#include "platform/data/database_errors.h"

#include "engine/support/engine_error.h"
#include "platform/data/component.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(DatabaseErrors, ANamedComponentPrefixesItsName) {
    TComponent named;
    named.SetName("Table1");
    TComponent unnamed;
    struct Case {
        const TComponent* component;
        const char* expected;
    };
    for (const Case& c : {Case{&named, "Table1: Field 'X' not found"}, Case{&unnamed, "Field 'X' not found"},
                          Case{nullptr, "Field 'X' not found"}}) {
        try {
            DatabaseErrorFmt("Field '%s' not found", {"X"}, c.component);
            // FAIL returns from the test body, so one case that raises nothing ends the loop and
            // the remaining cases are not tried.
            FAIL() << "no error raised";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
}

TEST(DatabaseErrors, PlaceholdersTakeTheArgumentsInOrder) {
    EXPECT_EQ(FormatDatabaseMessage("'%s' and '%d'", {"a", "12"}), "'a' and '12'");
    EXPECT_EQ(FormatDatabaseMessage("'%s' and '%s'", {"a"}), "'a' and '%s'");
    EXPECT_EQ(FormatDatabaseMessage("100%", {"a"}), "100%");
}

TEST(DatabaseErrors, AnEngineErrorCaughtAsDatabaseErrorKeepsItsCode) {
    TErrorContext context;
    context.TableName = "T07_ABAS";
    context.IndexName = "I07_DATA";
    try {
        RaiseEngineError(VELQOR_KEYVIOL, context);
    } catch (const EDatabaseError& e) {
        auto* engine = dynamic_cast<const EVELQOREngineError*>(&e);
        // Stops the test here on a failed cast, before the lines below would dereference null.
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->ErrorCode, VELQOR_KEYVIOL);
        EXPECT_EQ(engine->ErrorTableName, "T07_ABAS");
        // A search limited to position 0 is a starts-with test, so the rest of the message may
        // vary.
        EXPECT_EQ(e.Message().rfind("VELQOR Engine Error # 9729 ", 0), 0u) << e.Message();
        EXPECT_EQ(ConvertExceptionToCode(e), VELQOR_KEYVIOL);
    }
}

} // namespace
} // namespace velqor
