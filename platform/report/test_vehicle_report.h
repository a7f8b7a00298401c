/*
 * Builds a whole report over rows held in memory, so that tests have a realistic page to lay out.
 * The constructor first puts the page frame into the report and fills the captions the frame hands
 * back, then adds its own heading, detail and summary objects. The detail columns are derived from
 * the dash rule, so text and data line up by construction.
 */
#pragma once
// For tests: a list of vehicles in the program's page frame, as the reports
// build it: title, headings and a dash rule in the header, one detail line
// per row under the rule's columns, and a summary with the count.

#include "platform/report/heading_columns.h"
#include "platform/report/page_frame.h"
#include "platform/report/report.h"
#include "platform/report/report_style.h"
#include "platform/report/test_report_data.h"

#include <string>
#include <vector>

namespace velqor {

inline constexpr const char* VehicleHeading = "Veículo                        Val.Aquis. Desativado";
// Each run of dashes makes one column, in the order vehicle, value, flag. A change here moves the
// detail fields too, and the heading text above has to keep the same spacing.
inline constexpr const char* VehicleRule = "------------------------------ ---------- ----------";

struct TVehicleReport {
    explicit TVehicleReport(const std::vector<TReportRow>& Rows, double TopMargin = 12) : Data(Rows) {
        const TPageFrame Frame = BuildPageFrame(Report);
        Report.MarginTop = TopMargin;
        // The report keeps an address inside Data, so the two have to live together.
        Report.Pipeline = &Data.Pipeline;
        Report.DocumentName = QStringLiteral("Relação dos veículos");
        TryEncodeDate(2023, 2, 1, Report.PrintDate);
        Frame.ppSistema->Caption = QStringLiteral("Quelmaro 3 - Controle de Frota");
        Frame.ppRelator->Caption = Report.DocumentName;
        Frame.ppRodape->Caption = QStringLiteral("Transportes Ação Ltda.");
        const double Line = 4;
        TReportObject& Heading =
            Report.Header.Add(TObjectKind::Label, "ppTitulos", {0, PageFrameHeadingTop, 0, Line});
        Heading.Caption = QString::fromUtf8(VehicleHeading);
        TReportObject& Rule =
            Report.Header.Add(TObjectKind::Label, "ppTracos", {0, PageFrameHeadingTop + Line, 0, Line});
        Rule.Caption = QString::fromUtf8(VehicleRule);

        const std::vector<TRectMm> Columns = DashColumns(VehicleRule, 0, Line);
        Report.Detail.Height = 5;
        TReportObject& Name = Report.Detail.Add(TObjectKind::DBText, "ppVeiculo", Columns[0]);
        Name.DataField = "NOME";
        TReportObject& Value = Report.Detail.Add(TObjectKind::DBText, "ppValor", Columns[1]);
        Value.DataField = "VALOR";
        Value.DisplayFormat = "###,##0.00";
        Value.Alignment = TTextAlignment::Right;
        TRectMm Box = Columns[2];
        Box.Width = 3;
        Box.Height = 3;
        // Centres the 3 mm box in its column: a column 20 mm wide would leave 8.5 mm on either
        // side.
        Box.Left = Columns[2].Left + (Columns[2].Width - Box.Width) / 2;
        TReportObject& Check = Report.Detail.Add(TObjectKind::DBCheckBox, "ppDesativado", Box);
        Check.DataField = "DESATIVADO";

        Report.Summary.Height = 8;
        Report.Summary.Add(TObjectKind::Line, "ppLinhaTotal", {0, 1, 186, 0.2});
        TReportObject& Label = Report.Summary.Add(TObjectKind::Label, "ppTotalLabel", {0, 2, 0, Line});
        Label.Caption = QStringLiteral("Total de veículos:");
        // The label's 18 characters and one blank put the count at the width of 19; its own width
        // of 7 fits the format "###,###".
        TReportObject& Count =
            Report.Summary.Add(TObjectKind::DBCalc, "ppTotal", {TextWidthMm(19), 2, TextWidthMm(7), Line});
        Count.CalcKind = TCalcKind::Count;
        Count.DisplayFormat = "###,###";
        Count.Alignment = TTextAlignment::Right;
    }

    // Declared before Report, so it is built first and destroyed last, while Report still holds
    // the pipeline's address.
    TReportData Data;
    TReport Report;
};

// Vehicles "Caminhão n" (in Windows-1252, as the engine keeps text).
inline std::vector<TReportRow> VehicleRows(int Count) {
    std::vector<TReportRow> Rows;
    // Three rows get the values 1000.5, 2001 and 3001.5, and the third is flagged. The \xE3 escape
    // ends before the "o" because that is no hexadecimal digit.
    for (int i = 1; i <= Count; ++i)
        Rows.push_back({"", "Caminh\xE3o " + std::to_string(i), 1000.5 * i, i % 3 == 0});
    return Rows;
}

} // namespace velqor
