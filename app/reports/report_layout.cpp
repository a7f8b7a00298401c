/*
 * Builds the objects of a report page on a band. The heading routine adds the titles and a rule of
 * dashes and answers the boxes of the rule's dash groups. Those boxes, moved down by whole lines
 * where needed, are what the routines for field texts, captions and sums take as their place.
 */
#include "app/reports/report_layout.h"

#include "platform/report/heading_columns.h"
#include "platform/report/report_style.h"

#include <string>

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TReportBand;
using velqor::TReportObject;
using velqor::TTextAlignment;

std::vector<TRectMm> Cabecalho(TReportBand& Band, const char* Titulos, const char* Tracos, double Height,
                               double Top) {
    constexpr double Linha = velqor::ReportLineHeightMm;
    TReportObject& Titulo = Band.Add(TObjectKind::Label, "ppTitulos", {0, Top, 0, Linha});
    Titulo.Caption = QString::fromUtf8(Titulos);
    TReportObject& Regua = Band.Add(TObjectKind::Label, "ppTracos", {0, Top + Linha, 0, Linha});
    Regua.Caption = QString::fromUtf8(Tracos);
    // The columns come from the dashes and not from the titles, so an edit to Tracos moves
    // whatever is placed by the answer.
    return velqor::DashColumns(Tracos, 0, Height);
}

TReportObject& Texto(TReportBand& Band, const char* Campo, TRectMm Box, TTextAlignment Alinhamento,
                     const char* Mascara) {
    TReportObject& Objeto = Band.Add(TObjectKind::DBText, std::string("pp") + Campo, Box);
    Objeto.DataField = Campo;
    Objeto.Alignment = Alinhamento;
    Objeto.DisplayFormat = Mascara;
    return Objeto;
}

TReportObject& Rotulo(TReportBand& Band, const char* Nome, const QString& Caption, TRectMm Box) {
    TReportObject& Objeto = Band.Add(TObjectKind::Label, Nome, Box);
    Objeto.Caption = Caption;
    return Objeto;
}

TReportObject& Soma(TReportBand& Band, const char* Nome, const char* Campo, TRectMm Box, const char* Mascara,
                    const velqor::TReportGroup* Grupo) {
    TReportObject& Objeto = Band.Add(TObjectKind::DBCalc, Nome, Box);
    Objeto.CalcKind = velqor::TCalcKind::Sum;
    Objeto.DataField = Campo;
    Objeto.DisplayFormat = Mascara;
    Objeto.Alignment = TTextAlignment::Right;
    Objeto.ResetGroup = Grupo;
    return Objeto;
}

TRectMm Abaixo(TRectMm Box, int Linhas) {
    // Box is a copy, so the caller's column stays where it was. Only the top changes: Linhas 2
    // adds two line heights, a negative count moves up.
    Box.Top += Linhas * velqor::ReportLineHeightMm;
    return Box;
}

} // namespace quelmaro
