// What a dataset answers a provider by itself, before a database-bound
// dataset answers for its database.
#include "platform/data/test_memory_table.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(ProviderSupport, ADatasetWithoutSqlAnswersForItself) {
    auto table = MakeNumberedTable(1);
    // The calls go through the interface, as a provider makes them, so they reach the dataset's
    // own overrides.
    IProviderSupport& provider = *table;
    EXPECT_EQ(provider.PSGetQuoteChar(), "\"");
    EXPECT_FALSE(provider.PSIsSQLBased());
    EXPECT_FALSE(provider.PSIsSQLSupported());
    EXPECT_FALSE(provider.PSInTransaction());
    // These three calls pass simply by not throwing: a dataset without transactions must still
    // accept the bracket a provider puts around its updates.
    provider.PSStartTransaction();
    provider.PSEndTransaction(true);
    provider.PSReset();
    EXPECT_FALSE(provider.PSUpdateRecord(TUpdateKind::ukModify, table.get()));
    try {
        provider.PSExecuteStatement("DELETE FROM T", nullptr);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Table: SQL not supported");
    }
}

TEST(ProviderSupport, AnUpdateErrorKeepsTheMessageThePreviousCodeAndTheCause) {
    auto table = MakeNumberedTable(1);
    const EUpdateError previous("earlier", "", 7, 0, nullptr);
    try {
        throw EDatabaseError("key violation");
    } catch (const EDatabaseError& e) {
        // The earlier error has code 7 and previous code 0; its own code is what must turn up as
        // PreviousError in the new one.
        const EUpdateError error = table->PSGetUpdateException(e, &previous);
        EXPECT_STREQ(error.what(), "key violation");
        EXPECT_EQ(error.PreviousError(), 7);
        EXPECT_EQ(error.ErrorCode(), 0);
        ASSERT_TRUE(error.OriginalException());
        // Rethrowing shows that the pointer holds the full EDatabaseError, although the method
        // received it as a plain std::exception.
        EXPECT_THROW(std::rethrow_exception(error.OriginalException()), EDatabaseError);
    }
}

} // namespace
} // namespace velqor
