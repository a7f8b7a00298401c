// Cached updates through the dataset over the real engine: the filters and
// the range in effect put aside and brought back, changes dropped or
// applied, and a key violation met while applying answered by
// OnCachedUpdateError in each of its ways, the handler reading the failing
// row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/test_fleet_table.h"
#include "components/velqor_record.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::EngineErrorOf;

class CachedUpdatesTest : public testing::FleetTableTest {
  protected:
    // The rows the table holds, as another dataset reads them.
    std::vector<std::pair<int32_t, int32_t>> Stored() {
        auto other = Table("Veiculos");
        other->Open();
        std::vector<std::pair<int32_t, int32_t>> rows;
        for (other->First(); !other->Eof(); other->Next())
            rows.emplace_back(other->FieldByName("Codigo")->AsInteger(),
                              other->FieldByName("Km")->AsInteger());
        return rows;
    }
};

TEST_F(CachedUpdatesTest, CancelBringsBackTheFilterAndTheRangeAndLeavesTheTable) {
    const auto before = Stored();
    table->SetFilter("Km >= 3000");
    table->SetFiltered(true);
    table->SetRange({Variant(2)}, {Variant(8)});
    ASSERT_EQ(Codes(*table), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));

    table->BeginCachedUpdates();
    EXPECT_TRUE(table->CachingUpdates());
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(table->Filter(), "");
    table->Locate("Codigo", Variant(5), {});
    table->Edit();
    table->FieldByName("Km")->SetAsInteger(1);
    table->Post();
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(50);
    table->Post();
    EXPECT_EQ(Stored(), before);

    table->CancelCachedUpdates();
    EXPECT_FALSE(table->CachingUpdates());
    EXPECT_TRUE(table->Filtered());
    EXPECT_EQ(table->Filter(), "Km >= 3000");
    EXPECT_TRUE(table->Ranged());
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Stored(), before);
    table->CancelRange();
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(CachedUpdatesTest, ApplyWritesTheChangesAndEndsCaching) {
    table->BeginCachedUpdates();
    table->Locate("Codigo", Variant(2), {});
    table->Edit();
    table->FieldByName("Km")->SetAsInteger(2222);
    table->Post();
    table->Locate("Codigo", Variant(9), {});
    table->Delete();
    table->ApplyCachedUpdates();
    EXPECT_FALSE(table->CachingUpdates());
    const auto rows = Stored();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[1].second, 2222);
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 10}));
}

// The copy inserts Codigo 11 and changes Km of Codigo 2; meanwhile another
// dataset stores its own Codigo 11, so the insert meets a key violation.
TEST_F(CachedUpdatesTest, AKeyViolationIsAnsweredByTheHandler) {
    struct TCase {
        TUpdateAction Action;
        bool Raises;
        bool Inserted;
    };
    const TCase cases[] = {{TUpdateAction::uaFail, true, false},
                           {TUpdateAction::uaAbort, false, false},
                           {TUpdateAction::uaRetry, false, true},
                           {TUpdateAction::uaSkip, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Action));
        auto other = Table("Veiculos");
        other->Open();
        table->BeginCachedUpdates();
        table->Append();
        table->FieldByName("Codigo")->SetAsInteger(11);
        table->FieldByName("Nome")->SetAsString("Da copia");
        table->Post();
        AddRow(*other, 11, 11000);

        int32_t calls = 0;
        table->OnCachedUpdateError = [&](TComponent* Sender, TVELQORRecord* Record, const std::exception&,
                                         TUpdateType UpdateType, TUpdateAction& Action) {
            ++calls;
            EXPECT_EQ(Sender, table.get());
            EXPECT_EQ(UpdateType, utInsert);
            EXPECT_EQ(Action, TUpdateAction::uaFail);
            EXPECT_EQ(Record->FieldByName("Nome")->AsString(), "Da copia");
            EXPECT_EQ(Record->GetFieldValue("Codigo").AsInteger(), 11);
            Action = c.Action;
            // The fix: the other row gives way before the retry.
            if (c.Action == TUpdateAction::uaRetry) {
                other->Locate("Codigo", Variant(11), {});
                other->Delete();
            }
        };
        const uint16_t code = EngineErrorOf([&] { table->ApplyCachedUpdates(); }).ErrorCode;
        EXPECT_EQ(code != 0, c.Raises);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(table->CachingUpdates());
        // Either row 11 stands, never both; the change to Codigo 11 is the
        // copy's only when the retry stored it.
        EXPECT_EQ(Stored().size(), 11u);
        ASSERT_TRUE(table->Locate("Codigo", Variant(11), {}));
        EXPECT_EQ(table->FieldByName("Nome")->AsString(), c.Inserted ? "Da copia" : "Carro 11");
        table->Locate("Codigo", Variant(11), {});
        table->Delete();
        table->OnCachedUpdateError = nullptr;
    }
}

} // namespace
} // namespace velqor
