// The lock holder: what its child holds refuses this process's writes to the
// table, soon and with the engine's lock error, and nothing of the child's
// write survives its letting go.

#include "app/testing/test_lock_holder.h"
#include "app/testing/test_record_windows.h"
#include "engine/support/engine_error.h"

#include <chrono>

namespace quelmaro::testing {
namespace {

using LockHolderTest = RecordWindowsTest;

TEST_F(LockHolderTest, AWriteWaitsBrieflyThenFailsWithTheLockErrorAndWorksOnceLetGo) {
    Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('GASOLINA')");
    TLockHolder Holder(folder.Path(), "T05_COMB", "UPDATE T05_COMB SET T05_Combustivel = 'DO FILHO'");
    ASSERT_TRUE(Holder.Holding());
    {
        TQuickLockWaits Quick(*DM->Database1);
        const auto Start = std::chrono::steady_clock::now();
        int32_t Code = 0;
        try {
            Sql("UPDATE T05_COMB SET T05_Combustivel = 'DO PAI'");
        } catch (const velqor::EVELQOREngineError& Error) {
            Code = Error.ErrorCode;
        }
        const auto Took = std::chrono::steady_clock::now() - Start;
        // The table's transaction byte (10229), its write lock (10227) or a
        // record's (10258): whichever the write reaches first.
        EXPECT_TRUE(Code == 10229 || Code == 10227 || Code == 10258) << Code;
        EXPECT_LT(Took, std::chrono::seconds(3));
        // Reading is not refused.
        EXPECT_EQ(Linhas("Select T05_Combustivel From T05_COMB"), std::vector<QString>{"GASOLINA"});
    }
    EXPECT_TRUE(Holder.LetGo());
    EXPECT_EQ(Sql("UPDATE T05_COMB SET T05_Combustivel = 'DO PAI'"), 1);
    EXPECT_EQ(Linhas("Select T05_Combustivel From T05_COMB"), std::vector<QString>{"DO PAI"});
}

} // namespace
} // namespace quelmaro::testing
