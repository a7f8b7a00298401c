/*
 * Lays out small reports over prepared rows and checks the finished documents: where pages break,
 * which groups stay whole, and what sums, marks and page numbers print. A test fills a
 * TReportData, points a TReport at its pipeline, sets up bands and objects, then calls Layout and
 * reads the primitives back. Helpers reduce a document to something short to compare, such as
 * texts per page or a string of band marks. Primitives are measured from the paper's corner and
 * objects from their band's, so expected positions add the margins and the header's height. The
 * data must outlive the layout, since the report holds only a pointer to the pipeline.
 */
#include "platform/report/page_frame.h"
#include "platform/report/report.h"
#include "platform/report/test_report_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velqor {
namespace {

// A page whose body is exactly 260 mm high: 297 less margins of 12 and 15
// and a header of 10; no footer.
void SetUpPage(TReport& Report, TReportData& Data) {
    // The body thus runs from 22 to 282 mm below the paper's top, the bounds that the tests using
    // this page count from.
    Report.MarginTop = 12;
    Report.MarginBottom = 15;
    Report.Header.Height = 10;
    Report.Footer.Visible = false;
    Report.Pipeline = &Data.Pipeline;
}

// The field's name serves as the object's name too. The reference stays valid while the band
// lives, so callers go on to set formats and alignment through it.
TReportObject& AddText(TReportBand& Band, const char* Field, TRectMm Box) {
    TReportObject& Object = Band.Add(TObjectKind::DBText, Field, Box);
    Object.DataField = Field;
    return Object;
}

// The caption doubles as the object's name, so labels added with an empty caption share an empty
// name; tests reach them through the returned reference and not by lookup.
TReportObject& AddLabel(TReportBand& Band, const char* Caption, TRectMm Box) {
    TReportObject& Object = Band.Add(TObjectKind::Label, Caption, Box);
    Object.Caption = QString::fromUtf8(Caption);
    return Object;
}

// Counts the primitives that carry text, which equals the rows only while the detail band has one
// text that is never blank and no other band prints any. A page without text still adds a zero, so
// the result has one entry per page.
std::vector<int> RowsPerPage(const TReportDocument& Document) {
    std::vector<int> Counts;
    for (const TReportPage& Page : Document.Pages)
        Counts.push_back(
            static_cast<int>(std::count_if(Page.Primitives.begin(), Page.Primitives.end(),
                                           [](const TPagePrimitive& p) { return !p.Text.isEmpty(); })));
    return Counts;
}

// PerPage holds the rows expected on each page in turn; its length is also the expected page
// count.
struct BreakCase {
    double DetailHeight;
    int Rows;
    std::vector<int> PerPage;
};

// The body of 260 mm decides each case: 20 bands of 13 mm fill it exactly, so 41 rows give 20, 20
// and 1, and 520 bands of 0.5 mm do the same. Three bands of 260/3 mm must share a page even if
// their floating-point sum lands a hair past the foot. A band of 261 mm fits nowhere, so it gets a
// page to itself.
TEST(ReportLayout, DetailBandsBreakAtTheExactUsableHeight) {
    const BreakCase Cases[] = {
        {10, 26, {26}},          // ends exactly at the foot
        {10, 27, {26, 1}},       // one more starts a page
        {13, 41, {20, 20, 1}},   //
        {260.0 / 3, 4, {3, 1}},  // thirds that add up to the foot in floating point
        {260, 2, {1, 1}},        // one band fills a page
        {261, 2, {1, 1}},        // taller than a page: placed and cut
        {0.5, 1040, {520, 520}}, //
    };
    for (const BreakCase& c : Cases) {
        TReportData Data(GroupedRows({c.Rows}));
        TReport Report;
        SetUpPage(Report, Data);
        Report.Detail.Height = c.DetailHeight;
        // The box is never taller than its band: at 0.5 mm the text is 0.5 mm high, so that the
        // check on the body's foot below holds for the last row too.
        AddText(Report.Detail, "NOME", {0, 0, 40, std::min(c.DetailHeight, 4.0)});
        const TReportDocument Document = Report.Layout();
        EXPECT_EQ(RowsPerPage(Document), c.PerPage)
            << "detail of " << c.DetailHeight << " mm, " << c.Rows << " rows";
        for (const TReportPage& Page : Document.Pages)
            for (const TPagePrimitive& p : Page.Primitives)
                EXPECT_LE(p.Box.Bottom(), 297 - 15 + 1e-6) << "a band left the body";
    }
}

TEST(ReportLayout, ABandThatCannotFitAnEmptyPageIsCutAndTheLayoutEnds) {
    TReportData Data(GroupedRows({3}));
    TReport Report;
    SetUpPage(Report, Data);
    // A stored top margin beyond the paper leaves no body at all.
    Report.MarginTop = 400;
    Report.Detail.Height = 5;
    AddText(Report.Detail, "NOME", {0, 0, 40, 4});
    const TReportDocument Document = Report.Layout();
    // With no body, no two rows can share a page, so three rows make three pages; that Layout
    // returns at all shows that it does not go on seeking a page with room.
    EXPECT_EQ(Document.Pages.size(), 3u);
}

struct KeepCase {
    const char* Name;
    std::vector<int> Groups;
    bool KeepTogether;
    std::string Pages; // H<group> header, . detail, F<group> footer; pages joined by |
};

// Writes a document as one string, so that a wrong page break shows at a glance in the failure
// message. Group bands appear with their own text and any other text as a dot, in order from top
// to bottom.
std::string Shape(const TReportDocument& Document) {
    std::string Shape;
    for (const TReportPage& Page : Document.Pages) {
        if (!Shape.empty()) Shape += '|';
        std::vector<const TPagePrimitive*> Texts;
        for (const TPagePrimitive& p : Page.Primitives)
            if (p.Kind == TPrimitiveKind::Text) Texts.push_back(&p);
        // Sorting by top edge makes the result independent of the order in which a page stores its
        // primitives; the stable sort leaves texts at the same height in their stored order.
        std::stable_sort(Texts.begin(), Texts.end(), [](const TPagePrimitive* a, const TPagePrimitive* b) {
            return a->Box.Top < b->Box.Top;
        });
        for (const TPagePrimitive* p : Texts) {
            const std::string t = p->Text.toStdString();
            // Row names start with their group's small letter, as in a1, so a capital H or F can
            // only come from the group's handlers.
            Shape += t[0] == 'H' || t[0] == 'F' ? t : ".";
        }
    }
    return Shape;
}

// Group a with 20 rows takes 22 slots and leaves 4. Group b with 5 rows needs 7, so kept together
// it moves to the next page; not kept, its header and three rows fill the 4 slots and two rows and
// the footer follow. A group of 30 needs 32 slots, more than any page has: it starts on a fresh
// page, puts its header and 25 rows there and flows on. When it is the first group the page is
// already empty, and no blank page may come before it.
TEST(ReportLayout, GroupsKeptTogether) {
    // 26 slots of 10 mm per page; a group takes its rows plus two.
    const KeepCase Cases[] = {
        {"both fit", {5, 5}, true, "Ha.....FaHb.....Fb"},
        {"the second does not fit the rest", {20, 5}, true, "Ha....................Fa|Hb.....Fb"},
        {"not kept together", {20, 5}, false, "Ha....................FaHb...|..Fb"},
        {"taller than a page flows on",
         {3, 30},
         true,
         "Ha...Fa|Hb" + std::string(25, '.') + "|" + std::string(5, '.') + "Fb"},
        {"taller than a page on an empty page",
         {30},
         true,
         "Ha" + std::string(25, '.') + "|" + std::string(5, '.') + "Fa"},
    };
    for (const KeepCase& c : Cases) {
        TReportData Data(GroupedRows(c.Groups));
        TReport Report;
        SetUpPage(Report, Data);
        Report.Detail.Height = 10;
        AddText(Report.Detail, "NOME", {0, 0, 40, 4});
        TReportGroup& Group = Report.AddGroup("GRUPO");
        Group.KeepTogether = c.KeepTogether;
        Group.Header.Height = 10;
        Group.Footer.Height = 10;
        TReportObject& Head = AddLabel(Group.Header, "", {0, 0, 40, 4});
        TReportObject& Foot = AddLabel(Group.Footer, "", {0, 0, 40, 4});
        // The handlers run inside Layout and hold references to this turn's locals, so Layout must
        // be called before the loop's turn ends.
        Group.Header.BeforePrint = [&] {
            Head.Caption = "H" + QString::fromStdString(Data.Table.FieldByName("GRUPO")->AsString());
        };
        // A group's end shows only when the next row has been read, yet the handler must find the
        // table on a row of the group that ended; on b's first row it would print Fb under group
        // a.
        Group.Footer.BeforePrint = [&] {
            Foot.Caption = "F" + QString::fromStdString(Data.Table.FieldByName("GRUPO")->AsString());
        };
        EXPECT_EQ(Shape(Report.Layout()), c.Pages) << c.Name;
    }
}

// Groups kept together hold their bands back until they end; a report long
// enough that the bands placed are dropped from the run's list part way
// still shows every row once, in order, with its own text.
TEST(ReportLayout, ALongGroupedReportShowsEveryRowOnceInOrder) {
    // Both modes must show the same texts in the same order, since KeepTogether may move bands to
    // other pages but never drop, repeat or reorder them.
    for (bool KeepTogether : {true, false}) {
        SCOPED_TRACE(KeepTogether);
        const std::vector<int> Sizes = {700, 3, 900, 20, 400};
        TReportData Data(GroupedRows(Sizes));
        TReport Report;
        SetUpPage(Report, Data);
        Report.Detail.Height = 5;
        AddText(Report.Detail, "NOME", {0, 0, 40, 4});
        TReportGroup& Group = Report.AddGroup("GRUPO");
        Group.KeepTogether = KeepTogether;
        Group.Header.Height = 5;
        Group.Footer.Height = 5;
        TReportObject& Head = AddLabel(Group.Header, "", {0, 0, 40, 4});
        TReportObject& Foot = AddLabel(Group.Footer, "", {0, 0, 40, 4});
        Group.Header.BeforePrint = [&] {
            Head.Caption = "H" + QString::fromStdString(Data.Table.FieldByName("GRUPO")->AsString());
        };
        Group.Footer.BeforePrint = [&] {
            Foot.Caption = "F" + QString::fromStdString(Data.Table.FieldByName("GRUPO")->AsString());
        };
        std::vector<std::string> Expected;
        for (size_t g = 0; g < Sizes.size(); ++g) {
            // Group names run from a by position, here a to e, and rows are numbered from 1 within
            // their group, so group b expects Hb, b1, b2, b3, Fb.
            const std::string Name(1, static_cast<char>('a' + g));
            Expected.push_back("H" + Name);
            for (int i = 1; i <= Sizes[g]; ++i)
                Expected.push_back(Name + std::to_string(i));
            Expected.push_back("F" + Name);
        }
        const TReportDocument Document = Report.Layout();
        std::vector<std::string> Shown;
        for (const TReportPage& Page : Document.Pages) {
            std::vector<const TPagePrimitive*> Texts;
            for (const TPagePrimitive& p : Page.Primitives)
                if (p.Kind == TPrimitiveKind::Text) Texts.push_back(&p);
            // Bands on a page follow each other downwards, so sorting by top edge gives the order
            // in which they read.
            std::stable_sort(
                Texts.begin(), Texts.end(),
                [](const TPagePrimitive* a, const TPagePrimitive* b) { return a->Box.Top < b->Box.Top; });
            for (const TPagePrimitive* p : Texts)
                Shown.push_back(p->Text.toStdString());
        }
        // 2023 rows and ten group bands of 5 mm, 52 to a page, need at least 40 pages; the bound
        // only guards against a run too short to prove anything.
        EXPECT_GT(Document.Pages.size(), 30u) << "many pages";
        EXPECT_EQ(Shown, Expected);
    }
}

// Per group of GRUPO: a footer with the group's sum and count and a label
// that a handler fills from a hidden sum; a summary with the report's sum
// and count.
struct SumsFixture {
    explicit SumsFixture(const std::vector<TReportRow>& Rows) : Data(Rows) {
        SetUpPage(Report, Data);
        Report.Detail.Height = 5;
        AddText(Report.Detail, "NOME", {0, 0, 20, 4});
        TReportObject& Value = AddText(Report.Detail, "VALOR", {20, 0, 20, 4});
        Value.DisplayFormat = "###,##0.00";
        // A row whose value is zero leaves no text here, which is why b1 is followed directly by
        // b2 in the sums test.
        Value.BlankWhenZero = true;
        Value.Alignment = TTextAlignment::Right;
        Group = &Report.AddGroup("GRUPO");
        Group->Header.Height = 5;
        AddText(Group->Header, "GRUPO", {0, 0, 20, 4});
        Group->Footer.Height = 5;
        TReportObject& Sum = Group->Footer.Add(TObjectKind::DBCalc, "ppSoma", {20, 0, 20, 4});
        Sum.DataField = "VALOR";
        Sum.DisplayFormat = "###,###,##0.00";
        // Without ResetGroup the sum would run on over the whole report, as the two calcs of the
        // summary do on purpose.
        Sum.ResetGroup = Group;
        Sum.Alignment = TTextAlignment::Right;
        TReportObject& Count = Group->Footer.Add(TObjectKind::DBCalc, "ppConta", {40, 0, 10, 4});
        Count.CalcKind = TCalcKind::Count;
        Count.ResetGroup = Group;
        Count.DisplayFormat = "###,###";
        Hidden = &Group->Footer.Add(TObjectKind::DBCalc, "ppOculta", {50, 0, 10, 4});
        Hidden->DataField = "VALOR";
        Hidden->ResetGroup = Group;
        // Hidden from the page but still computed, so that the footer's handler can read its
        // value.
        Hidden->Visible = false;
        TReportObject& Average = AddLabel(Group->Footer, "", {60, 0, 20, 4});
        // Average and Count refer to objects the band owns, so capturing them by reference
        // outlasts this constructor. Capturing this is sound because a TReport member cannot be
        // copied, which keeps the fixture from being copied or moved.
        Group->Footer.BeforePrint = [this, &Average, &Count] {
            // The number goes through QString's own conversion and not a display format, so it
            // shows a decimal point: 1001.5 / 2 reads m=500.75.
            Average.Caption = QStringLiteral("m=%1").arg(Hidden->Value() / Count.Value());
        };
        Report.Summary.Height = 5;
        AddLabel(Report.Summary, "Total Geral:", {0, 0, 30, 4});
        TReportObject& Total = Report.Summary.Add(TObjectKind::DBCalc, "ppTotal", {30, 0, 20, 4});
        Total.DataField = "VALOR";
        Total.DisplayFormat = "###,###,##0.00";
        Total.Alignment = TTextAlignment::Right;
        TReportObject& Lines = Report.Summary.Add(TObjectKind::DBCalc, "ppLinhas", {50, 0, 10, 4});
        Lines.CalcKind = TCalcKind::Count;
        Lines.DisplayFormat = "###,###";
    }

    // Declared before Report, so that the pipeline is destroyed after the report that points to
    // it.
    TReportData Data;
    TReport Report;
    TReportGroup* Group;
    TReportObject* Hidden;
};

// Group a sums 1.5 + 1000 = 1001.5 over two rows. Group b starts again from zero: 0 + 4 = 4, and
// its zero row still counts, so the average is 2. The summary's calcs never restart and reach
// 1007.5 over five rows.
TEST(ReportLayout, GroupSumsRestartAndReportSumsRunOn) {
    SumsFixture f({{"a", "a1", 1.5}, {"a", "a2", 1000}, {"b", "b1", 0}, {"b", "b2", 4}, {"c", "c1", 2}});
    EXPECT_EQ(DocumentTexts(f.Report.Layout()), "a a1 1,50 a2 1.000,00 1.001,50 2 m=500.75 "
                                                "b b1 b2 4,00 4,00 2 m=2 "
                                                "c c1 2,00 2,00 1 m=2 "
                                                "Total Geral: 1.007,50 5");
}

// Rows of a hidden detail band still feed the calcs: 1 + 2 = 3 over two rows gives m=1.5, and the
// report's total is 6 over three. With the footer and the summary hidden as well, the same report
// prints no text at all.
TEST(ReportLayout, HiddenBandsPrintNothingWhileTheirSumsCount) {
    SumsFixture f({{"a", "a1", 1}, {"a", "a2", 2}, {"b", "b1", 3}});
    f.Report.Detail.Visible = false;
    f.Group->Header.Visible = false;
    EXPECT_EQ(DocumentTexts(f.Report.Layout()), "3,00 2 m=1.5 3,00 1 m=3 Total Geral: 6,00 3");
    f.Report.Summary.Visible = false;
    f.Group->Footer.Visible = false;
    EXPECT_EQ(DocumentTexts(f.Report.Layout()), "");
}

// Without rows no group starts, so neither its header nor its footer prints. The total reads 0,00
// because it does not ask to be blank at zero, while the count's format has no 0 digit and so
// leaves nothing.
TEST(ReportLayout, AnEmptyDatasetPrintsTheSummaryAlone) {
    SumsFixture f({});
    const TReportDocument Document = f.Report.Layout();
    ASSERT_EQ(Document.Pages.size(), 1u);
    EXPECT_EQ(PageTexts(Document.Pages[0]), "Total Geral: 0,00");
}

// A false field must still give a check box primitive, only unmarked: a missing one would shorten
// the list and fail the comparison.
TEST(ReportLayout, CheckBoxesFollowTheirBooleanField) {
    TReportData Data({{"a", "x", 0, true}, {"a", "y", 0, false}});
    TReport Report;
    SetUpPage(Report, Data);
    Report.Detail.Height = 5;
    TReportObject& Box = Report.Detail.Add(TObjectKind::DBCheckBox, "ppDesativado", {100, 0, 4, 4});
    Box.DataField = "DESATIVADO";
    const TReportDocument Document = Report.Layout();
    std::vector<bool> Marks;
    for (const TPagePrimitive& p : Document.Pages.at(0).Primitives)
        if (p.Kind == TPrimitiveKind::CheckBox) Marks.push_back(p.Checked);
    EXPECT_EQ(Marks, (std::vector<bool>{true, false}));
}

// A cut name is still readable, a cut number is a wrong one. The name therefore stops after five
// characters, its space included, while the number keeps its right edge at 60 mm in the band and
// runs out past its left edge at 50.
TEST(ReportLayout, NumbersGrowLeftwardsAndTextIsCutAtItsBox) {
    TReportData Data({{"a", "Nome longo demais", 123456789}});
    TReport Report;
    SetUpPage(Report, Data);
    Report.Detail.Height = 5;
    TReportObject& Name = AddText(Report.Detail, "NOME", {0, 0, 10, 4}); // five characters
    TReportObject& Value = AddText(Report.Detail, "VALOR", {50, 0, 10, 4});
    Value.DisplayFormat = "###,##0.00";
    Value.Alignment = TTextAlignment::Right;
    (void)Name;
    const TReportDocument Document = Report.Layout();
    const auto& Page = Document.Pages.at(0).Primitives;
    ASSERT_EQ(Page.size(), 2u);
    EXPECT_EQ(Page[0].Text.toStdString(), "Nome ");
    EXPECT_EQ(Page[1].Text.toStdString(), "123.456.789,00");
    EXPECT_NEAR(Page[1].Box.Right(), 12 + 60, 1e-9);
    EXPECT_LT(Page[1].Box.Left, 12 + 50);
}

TEST(ReportLayout, AGrowingBandTakesItsWrappedLinesAndDropsHiddenOnes) {
    // Engine text is Windows-1252.
    TReportData Data({{"a", "uma observa\xE7\xE3o bem longa que n\xE3o cabe", 0}, {"a", "curta", 0}});
    TReport Report;
    SetUpPage(Report, Data);
    Report.Detail.Height = 10;
    Report.Detail.Stretch = true;
    // The first text breaks after "bem", since "longa" would pass 20 characters, and so takes two
    // lines, 8 mm.
    TReportObject& Obs = AddText(Report.Detail, "NOME", {0, 0, 40, 4}); // 20 characters a line
    Obs.Stretch = true;
    TReportObject& Hidden = AddLabel(Report.Detail, "oculto", {0, 4, 20, 4});
    // The label's design gap to the text is 4 - 4 = 0 and the rule's gap to the label is 8 - 8 =
    // 0. The hidden label adds no height, so the rule lands on the text's actual bottom: 8 mm,
    // then 4 mm.
    Hidden.ShiftRelativeTo = &Obs;
    Hidden.Visible = false;
    TReportObject& Rule = Report.Detail.Add(TObjectKind::Line, "ppRegua", {0, 8, 186, 0.2});
    Rule.ShiftRelativeTo = &Hidden;
    const TReportDocument Document = Report.Layout();
    std::vector<double> Rules;
    // Taking off the top margin and the header leaves positions from the top of the body, where
    // the first band starts.
    for (const TPagePrimitive& p : Document.Pages.at(0).Primitives)
        if (p.Kind == TPrimitiveKind::Rule) Rules.push_back(p.Box.Top - (12 + 10));
    // Two lines of text, no hidden line, the rule under them; the design's
    // 1.8 mm under the rule ends each band: 10 mm, then 4 mm for one line.
    ASSERT_EQ(Rules.size(), 2u);
    EXPECT_NEAR(Rules[0], 8, 1e-9);
    EXPECT_NEAR(Rules[1], 10 + 4, 1e-9);
    EXPECT_EQ(PageTexts(Document.Pages[0]), "uma observação bem longa que não cabe curta");
}

// Five pages of 23 rows hold 115 of the 120 rows, and the sixth takes the last five. The total
// must be right on page 1 too, although it is known only after the last row.
TEST(ReportLayout, PageNumbersCountEveryPage) {
    TReportData Data(GroupedRows({120}));
    TReport Report;
    const TPageFrame Frame = BuildPageFrame(Report);
    Report.Pipeline = &Data.Pipeline;
    Report.Detail.Height = 10;
    AddText(Report.Detail, "NOME", {0, 0, 40, 4});
    const TReportDocument Document = Report.Layout();
    ASSERT_EQ(Document.Pages.size(), 6u); // 235,6 mm of body: 23 rows a page
    for (size_t i = 0; i < Document.Pages.size(); ++i) {
        const std::string Expected = "Página " + std::to_string(i + 1) + " de 6";
        int Found = 0;
        for (const TPagePrimitive& p : Document.Pages[i].Primitives)
            if (p.Text.toStdString() == Expected) {
                // Counted and not just looked for, so that a page number printed twice fails as
                // well.
                ++Found;
                EXPECT_NEAR(p.Box.Right(), 12 + 186, 1e-9) << "right-aligned at the column's edge";
            }
        EXPECT_EQ(Found, 1) << Expected;
    }
    (void)Frame;
}

// The margin changes after the frame is built, so the header must be placed by the margin in force
// when Layout runs. The 40 rows spread over several pages, and each is checked.
TEST(ReportLayout, TheTopMarginPlacesTheHeaderRule) {
    for (double Top : {12.0, 30.0}) {
        TReportData Data(GroupedRows({40}));
        TReport Report;
        BuildPageFrame(Report);
        Report.MarginTop = Top;
        Report.Pipeline = &Data.Pipeline;
        Report.Detail.Height = 10;
        AddText(Report.Detail, "NOME", {0, 0, 40, 4});
        // The loop's reference to Pages keeps the temporary document alive until the loop ends.
        for (const TReportPage& Page : Report.Layout().Pages) {
            double Highest = 1e9;
            for (const TPagePrimitive& p : Page.Primitives)
                Highest = std::min(Highest, p.Box.Top);
            EXPECT_DOUBLE_EQ(Highest, Top);
            // The rule must be the page's first primitive as well as its highest.
            EXPECT_EQ(Page.Primitives.front().Kind, TPrimitiveKind::Rule);
            EXPECT_DOUBLE_EQ(Page.Primitives.front().Box.Top, Top);
        }
    }
}

TEST(ReportLayout, ReadsFromTheFirstRowAndLeavesTheDatasetWhereItWas) {
    TReportData Data(GroupedRows({5}));
    TReport Report;
    SetUpPage(Report, Data);
    Report.Detail.Height = 5;
    AddText(Report.Detail, "NOME", {0, 0, 20, 4});
    // Two steps on, the table stands on a3: Layout has to go back to a1 to print all five rows and
    // then return.
    Data.Table.Next();
    Data.Table.Next();
    EXPECT_EQ(DocumentTexts(Report.Layout()), "a1 a2 a3 a4 a5");
    EXPECT_EQ(Data.Table.FieldByName("NOME")->AsString(), "a3");
}

// An unknown field on an object, an unknown break field and a closed dataset must each raise the
// error instead of printing a faulty page. A fresh report for each case keeps one cause from
// hiding another.
TEST(ReportLayout, BadInputRaisesADatabaseError) {
    TReportData Data(GroupedRows({2}));
    {
        TReport Report;
        SetUpPage(Report, Data);
        AddText(Report.Detail, "NADA", {0, 0, 20, 4});
        EXPECT_THROW(Report.Layout(), EDatabaseError);
    }
    {
        TReport Report;
        SetUpPage(Report, Data);
        Report.AddGroup("NADA");
        EXPECT_THROW(Report.Layout(), EDatabaseError);
    }
    {
        TReport Report;
        SetUpPage(Report, Data);
        // Closing comes last, because the cases before it need an open table for the missing field
        // to be the cause of their error.
        Data.Table.Close();
        EXPECT_THROW(Report.Layout(), EDatabaseError);
    }
}

} // namespace
} // namespace velqor
