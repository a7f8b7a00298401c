#include "platform/report/page_layout.h"

#include "platform/report/test_report_data.h"
#include "platform/report/test_vehicle_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace velqor {
namespace {

constexpr size_t AllPages = std::numeric_limits<size_t>::max();

// 200 vehicles make five pages; the rows read are counted.
struct LayoutFixture : testing::Test {
    LayoutFixture() : Vehicles(VehicleRows(200)) {
        Vehicles.Report.Detail.BeforePrint = [this] { ++RowsRead; };
    }

    std::string CurrentName() { return Vehicles.Data.Table.FieldByName("NOME")->AsString(); }

    TVehicleReport Vehicles;
    int RowsRead = 0;
};

TEST_F(LayoutFixture, TheFirstPageIsCompleteLongBeforeTheLastRowIsRead) {
    TPageLayout Layout(Vehicles.Report);
    Layout.Continue(1);
    ASSERT_FALSE(Layout.Finished());
    EXPECT_EQ(Layout.CompletePages(), 1u);
    EXPECT_LT(RowsRead, 60) << "a page holds about 45 rows";
    EXPECT_TRUE(Vehicles.Data.Table.ControlsDisabled());
    const std::string FirstPage = PageTexts(Layout.Document().Pages[0]);
    EXPECT_NE(FirstPage.find("Caminhão 1 "), std::string::npos);
    EXPECT_EQ(FirstPage.find("Página"), std::string::npos) << "no page count yet";

    Layout.Continue(AllPages);
    ASSERT_TRUE(Layout.Finished());
    EXPECT_EQ(RowsRead, 200);
    EXPECT_FALSE(Vehicles.Data.Table.ControlsDisabled());
    ASSERT_EQ(Layout.CompletePages(), 5u);
    // The page shown first changes only by its page number.
    std::string Numbered = PageTexts(Layout.Document().Pages[0]);
    const std::string PageNumber = "Página 1 de 5"; // page texts are UTF-8
    const size_t At = Numbered.find(PageNumber);
    ASSERT_NE(At, std::string::npos) << Numbered;
    EXPECT_EQ(Numbered.erase(At, PageNumber.size()), FirstPage);
    // And the whole is what one layout from start to end makes.
    RowsRead = 0;
    EXPECT_EQ(DocumentTexts(Layout.Document()), DocumentTexts(Vehicles.Report.Layout()));
}

// A layout stopped on purpose (the pages kept are the report), or dropped
// with its viewer, or failing part way leaves the rows as it found them.
TEST_F(LayoutFixture, ALayoutEndedPartWayLeavesTheRowsAsItFoundThem) {
    enum class TEnd { Stopped, Dropped, Failed };
    for (TEnd End : {TEnd::Stopped, TEnd::Dropped, TEnd::Failed}) {
        SCOPED_TRACE(static_cast<int>(End));
        RowsRead = 0;
        if (End == TEnd::Failed)
            Vehicles.Report.Detail.BeforePrint = [this] {
                if (++RowsRead == 100) throw EDatabaseError("T07_ABAS: read error");
            };
        Vehicles.Data.Table.First();
        Vehicles.Data.Table.Next();
        Vehicles.Data.Table.Next();
        auto Layout = std::make_unique<TPageLayout>(Vehicles.Report);
        Layout->Continue(1);
        ASSERT_EQ(Layout->CompletePages(), 1u);
        switch (End) {
        case TEnd::Stopped:
            Layout->StopHere();
            EXPECT_TRUE(Layout->Finished());
            ASSERT_EQ(Layout->Document().Pages.size(), 1u) << "the page being filled is dropped";
            EXPECT_NE(PageTexts(Layout->Document().Pages[0]).find("de 1"), std::string::npos);
            break;
        case TEnd::Dropped:
            Layout.reset();
            break;
        case TEnd::Failed:
            EXPECT_THROW(Layout->Continue(AllPages), EDatabaseError);
            break;
        }
        EXPECT_FALSE(Vehicles.Data.Table.ControlsDisabled());
        EXPECT_EQ(CurrentName(), "Caminh\xE3o 3");
    }
}

} // namespace
} // namespace velqor
