/*
 * Prints single values through a display format and compares the text that reaches the page. Each
 * case builds a whole chain, from an in-memory table through a data source and a pipeline to a
 * report, so that field types, formats and blank zeros are tested together as a report uses them.
 * The second test does the same for a sum over several rows, where binary rounding may leave a
 * remainder.
 */
#include "platform/data/data_source.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"
#include "platform/report/report.h"

#include <gtest/gtest.h>

#include <string>

namespace velqor {
namespace {

// Value holds dates as well, as their day number; Field names the column and so picks the type
// under test.
struct MaskCase {
    const char* Field;
    double Value;
    const char* Mask;
    bool BlankWhenZero;
    const char* Expected;
};

// The display formats the reports print with, through a detail field of
// each type, in the program's fixed Brazilian formats whatever the
// process's settings are.
TEST(ReportMasks, FieldsPrintThroughTheirDisplayFormat) {
    // Rounding goes by the decimal value: 1.005 and 0.35 * 0.7 are stored just below the half, yet
    // must read 1,01 and 0,25. Blanking goes by the printed text: 0.004 would read 0,00 and is
    // left out, while 0.005 reads 0,01 and stays. A format without a 0 digit prints nothing for
    // zero even when blanking is off.
    TDateTime February1;
    ASSERT_TRUE(TryEncodeDate(2023, 2, 1, February1));
    const MaskCase Cases[] = {
        {"INTEIRO", 10500, "###,###", false, "10.500"},
        {"INTEIRO", 0, "###,###", false, ""},
        {"INTEIRO", 123456, "###,###,##0", false, "123.456"},
        {"INTEIRO", 0, "###,###,##0", true, ""},
        {"INTEIRO", 0, "###,###,##0", false, "0"},
        {"REAL", 1234.5, "###,##0.00", false, "1.234,50"},
        {"REAL", 0, "###,##0.00", false, "0,00"},
        {"REAL", 0, "###,##0.00", true, ""},
        {"REAL", -1234.5, "###,##0.00", false, "-1.234,50"},
        {"REAL", 42, "###,###,##0.###", false, "42"},
        {"REAL", 40.5, "###,###,##0.###", false, "40,5"},
        {"REAL", 0, "###,###,##0.###", true, ""},
        {"REAL", 1500, "###,###,##0.", false, "1.500"},
        {"REAL", 1499.5, "###,###,##0.", false, "1.500"},
        {"REAL", 0, "###,###,##0.", true, ""},
        {"REAL", 0.004, "###,##0.00", true, ""},
        {"REAL", 0.005, "###,##0.00", true, "0,01"},
        {"REAL", 1.005, "###,###,##0.00", false, "1,01"},
        {"REAL", 0.35 * 0.7, "###,###,##0.00", false, "0,25"},
        {"REAL", 500.0 / 42, "###,###,##0.00", false, "11,90"},
        {"REAL", 9876543.21, "###,###,##0.00", false, "9.876.543,21"},
        {"MOEDA", 1234.5, "###,##0.00", false, "1.234,50"},
        {"MOEDA", 0, "###,##0.00", true, ""},
        {"DATA", February1, "", false, "01/02/2023"},
        {"DATA", February1, "dd/mm/yyyy", false, "01/02/2023"},
    };
    for (const MaskCase& c : Cases) {
        // Table, source, pipeline and report each point to the one before, so this order of
        // declaration destroys the users first.
        TMemoryDataSet Table;
        Table.FieldDefs().Add("INTEIRO", ftInteger, 0, false);
        Table.FieldDefs().Add("REAL", ftFloat, 0, false);
        Table.FieldDefs().Add("MOEDA", ftCurrency, 0, false);
        Table.FieldDefs().Add("DATA", ftDate, 0, false);
        Table.Open();
        Table.Append();
        // Only the date column takes its value as a date; the numeric columns, the integer one
        // included, are set from the double.
        if (std::string(c.Field) == "DATA")
            Table.FieldByName(c.Field)->SetAsDateTime(c.Value);
        else
            Table.FieldByName(c.Field)->SetAsFloat(c.Value);
        Table.Post();
        TDataSource Source;
        Source.SetDataSet(&Table);
        TDBPipeline Pipeline;
        Pipeline.SetDataSource(&Source);

        TReport Report;
        Report.Pipeline = &Pipeline;
        Report.Detail.Height = 5;
        TReportObject& Text = Report.Detail.Add(TObjectKind::DBText, "ppCampo", {0, 0, 40, 4});
        Text.DataField = c.Field;
        Text.DisplayFormat = c.Mask;
        Text.BlankWhenZero = c.BlankWhenZero;
        const TReportDocument Document = Report.Layout();
        // Joining the texts makes a blank value an empty string, whether or not a primitive was
        // made for it.
        std::string Printed;
        for (const TPagePrimitive& p : Document.Pages.at(0).Primitives)
            if (p.Kind == TPrimitiveKind::Text) Printed += p.Text.toStdString();
        EXPECT_EQ(Printed, c.Expected) << c.Field << " " << c.Value << " as \"" << c.Mask << "\"";
    }
}

// Zero must be judged on the rounded sum and not on the exact double.
TEST(ReportMasks, SumsPrintThroughTheirDisplayFormat) {
    TMemoryDataSet Table;
    Table.FieldDefs().Add("REAL", ftFloat, 0, false);
    Table.Open();
    for (double Value : {0.1, 0.2, 40.5, -40.8}) {
        Table.Append();
        Table.FieldByName("REAL")->SetAsFloat(Value);
        Table.Post();
    }
    TDataSource Source;
    Source.SetDataSet(&Table);
    TDBPipeline Pipeline;
    Pipeline.SetDataSource(&Source);
    TReport Report;
    Report.Pipeline = &Pipeline;
    Report.Summary.Height = 5;
    TReportObject& Sum = Report.Summary.Add(TObjectKind::DBCalc, "ppSoma", {0, 0, 40, 4});
    Sum.DataField = "REAL";
    Sum.DisplayFormat = "###,###,##0.00";
    Sum.BlankWhenZero = true;
    // 0.1 + 0.2 + 40.5 - 40.8 ends a hair from zero in binary: blank all the
    // same, since it reads 0,00.
    const TReportDocument Document = Report.Layout();
    // A blank sum leaves no primitive at all. The message is evaluated only on failure, when there
    // is a first primitive to read.
    EXPECT_TRUE(Document.Pages.at(0).Primitives.empty())
        << Document.Pages[0].Primitives[0].Text.toStdString();
    // The same report is laid out again with only the flag changed, so the sum now has to show its
    // rounded zero.
    Sum.BlankWhenZero = false;
    EXPECT_EQ(Report.Layout().Pages.at(0).Primitives.at(0).Text.toStdString(), "0,00");
}

} // namespace
} // namespace velqor
