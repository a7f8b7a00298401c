#pragma once
// The page frame every report of the program shares: A4 paper, margins of
// 12 mm left and right, 12 mm at the top (replaced by the settings' top
// margin before every preview or print) and 15 mm at the bottom, a column of
// 186 mm; a header of 25.1 mm with a rule, the program's title (ppSistema)
// and the report's title (ppRelator) on the left, the print date and "Página
// n de N" on the right and a rule under them, the rest of the header left to
// each report's column headings; a footer of 5.3 mm with a rule and the
// footer text (ppRodape) centred across the column.
//
// A title too long for the room left of the print date and the page number
// wraps onto more lines, and the header grows by them: the rule under the
// titles, and the headings a report places under it (once
// KeepHeadingsUnderTitles has seen them), move down. A footer text too long
// for the column wraps the same way.

#include "platform/report/report.h"

namespace velqor {

struct TPageFrame {
    TReportObject* ppSistema;
    TReportObject* ppRelator;
    TReportObject* ppRodape;
    TReportObject* PrintDate;
    TReportObject* PageNumber;
    // The rule under the titles.
    TReportObject* TitleRule;
};

// Where the frame's header leaves room for a report's headings, from the
// header band's top.
inline constexpr double PageFrameHeadingTop = 12;

TPageFrame BuildPageFrame(TReport& Report);

// Makes every object of the header below the titles' rule that follows no
// other object follow the rule down when a title wraps. Run once the report
// has placed its headings; running it again changes nothing.
void KeepHeadingsUnderTitles(TReport& Report, const TPageFrame& Frame);

} // namespace velqor
