/*
 * Sets the page's measures, fills the header and footer bands with the shared objects and hands
 * back pointers to those a report may need later. The header's objects form a chain: the second
 * title follows the first, the rule follows the second title, and a report's own headings are tied
 * to the rule, so one wrapped title moves everything beneath it. The order is therefore to build
 * the frame, add the headings, then call KeepHeadingsUnderTitles.
 */
#include "platform/report/page_frame.h"

#include "platform/report/report_style.h"

namespace velqor {
namespace {

constexpr double RuleMm = 0.3;
// The room the print date and the page number keep on the right: "Página
// 999 de 999" and a blank before it.
constexpr qsizetype RightVariablesCharacters = 18;

} // namespace

TPageFrame BuildPageFrame(TReport& Report) {
    Report.PaperWidth = 210;
    Report.PaperHeight = 297;
    Report.MarginLeft = 12;
    Report.MarginRight = 12;
    Report.MarginTop = 12;
    Report.MarginBottom = 15;
    // What the paper leaves between the side margins: 210 - 12 - 12 = 186.
    Report.ColumnWidth = 186;
    const double Width = Report.ColumnWidth;
    const double Line = ReportLineHeightMm;
    const double TitleWidth = Width - TextWidthMm(RightVariablesCharacters);

    TReportBand& Header = Report.Header;
    Header.Height = 25.1;
    Header.Stretch = true;
    Header.Add(TObjectKind::Line, "ppLinhaCabecalho", {0, 0, Width, RuleMm});
    TPageFrame Frame{};
    Frame.ppSistema = &Header.Add(TObjectKind::Label, "ppSistema", {0, 1.5, TitleWidth, Line});
    Frame.ppSistema->Stretch = true;
    Frame.ppRelator = &Header.Add(TObjectKind::Label, "ppRelator", {0, 1.5 + Line, TitleWidth, Line});
    Frame.ppRelator->Stretch = true;
    Frame.ppRelator->ShiftRelativeTo = Frame.ppSistema;
    Frame.PrintDate = &Header.Add(TObjectKind::SystemVariable, "ppData", {Width - 40, 1.5, 40, Line});
    Frame.PrintDate->Variable = TSystemVariable::PrintDate;
    Frame.PrintDate->Alignment = TTextAlignment::Right;
    Frame.PageNumber =
        &Header.Add(TObjectKind::SystemVariable, "ppPagina", {Width - 40, 1.5 + Line, 40, Line});
    Frame.PageNumber->Variable = TSystemVariable::PageNoDesc;
    Frame.PageNumber->Alignment = TTextAlignment::Right;
    // Half a millimetre below the second title, whose box ends at 1.5 + 2 * Line.
    Frame.TitleRule = &Header.Add(TObjectKind::Line, "ppLinhaTitulo", {0, 2 + 2 * Line, Width, RuleMm});
    Frame.TitleRule->ShiftRelativeTo = Frame.ppRelator;

    TReportBand& Footer = Report.Footer;
    Footer.Height = 5.3;
    Footer.Stretch = true;
    Footer.Add(TObjectKind::Line, "ppLinhaRodape", {0, 0, Width, RuleMm});
    Frame.ppRodape = &Footer.Add(TObjectKind::Label, "ppRodape", {0, 1, Width, Line});
    Frame.ppRodape->Alignment = TTextAlignment::Center;
    Frame.ppRodape->Stretch = true;
    return Frame;
}

void KeepHeadingsUnderTitles(TReport& Report, const TPageFrame& Frame) {
    // The print date and the page number lie above the rule, so they stay in place when a title
    // wraps. An object that already follows another keeps that link.
    for (const auto& Object : Report.Header.Objects())
        if (Object.get() != Frame.TitleRule && !Object->ShiftRelativeTo &&
            Object->Box.Top >= Frame.TitleRule->Box.Bottom())
            Object->ShiftRelativeTo = Frame.TitleRule;
}

} // namespace velqor
