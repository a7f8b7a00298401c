#pragma once
// The pieces the report windows lay their pages out with, in the page frame
// of the report windows: a heading of column titles over a rule of dashes,
// field texts, captions and sums placed in the rule's columns.

#include "platform/report/report.h"

#include <QString>

#include <vector>

namespace quelmaro {

// The heading's titles and its rule of dashes on Band from Top (the
// frame's header under its titles, or a group header); answers the columns
// of the rule's dash groups, Height high from the band's top.
std::vector<velqor::TRectMm> Cabecalho(velqor::TReportBand& Band, const char* Titulos, const char* Tracos,
                                       double Height, double Top);

// The field Campo written through Mascara in Box, named "pp" + Campo.
velqor::TReportObject& Texto(velqor::TReportBand& Band, const char* Campo, velqor::TRectMm Box,
                             velqor::TTextAlignment Alinhamento = velqor::TTextAlignment::Left,
                             const char* Mascara = "");

// A fixed caption.
velqor::TReportObject& Rotulo(velqor::TReportBand& Band, const char* Nome, const QString& Caption,
                              velqor::TRectMm Box);

// The sum of Campo over the rows since Grupo started (nullptr: the whole
// report), right-aligned in Box through Mascara.
velqor::TReportObject& Soma(velqor::TReportBand& Band, const char* Nome, const char* Campo,
                            velqor::TRectMm Box, const char* Mascara,
                            const velqor::TReportGroup* Grupo = nullptr);

// Box moved down by Linhas lines.
velqor::TRectMm Abaixo(velqor::TRectMm Box, int Linhas);

} // namespace quelmaro
