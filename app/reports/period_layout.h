#pragma once
// The page layout the period reports share, from a description: rows
// grouped by the vehicle name, kept together on a page; the group header
// with the name centred, "Interv." over the last column when the report
// has a days column, the column heading and its rule of dashes; a detail
// that grows with its content (a column may print a second field under its
// first, the observation prints under all when asked for and not empty),
// closed by a thin rule; the group footer "Total do Veículo:" with its
// sums, restarted at each group; the summary "Total Geral:".

#include "platform/report/report.h"
#include "platform/report/report_page.h"

#include <vector>

namespace quelmaro {

// A field of the detail: under the rule's dash group Coluna, on line Linha
// of the row.
struct TColunaPeriodo {
    const char* Campo;
    int Coluna;
    int Linha = 0;
    velqor::TTextAlignment Alinhamento = velqor::TTextAlignment::Left;
    const char* Mascara = "";
    bool BrancoQuandoZero = false;
};

// A sum of the group footer or the summary, under dash group Coluna.
struct TSomaPeriodo {
    const char* Campo;
    int Coluna;
    const char* Mascara;
    bool Visivel = true;
};

struct TLayoutPeriodo {
    // The break field and the field whose name heads the group.
    const char* Grupo;
    const char* Titulos;
    const char* Tracos;
    // "Interv." over the last column.
    bool Intervalo;
    std::vector<TColunaPeriodo> Colunas;
    // The observation under the row ("" for none).
    const char* Observacao;
    std::vector<TSomaPeriodo> SomasGrupo;
    std::vector<TSomaPeriodo> SomasGerais;
};

// What the handlers of the built report reach.
struct TObjetosPeriodo {
    velqor::TReportGroup* Grupo = nullptr;
    velqor::TReportObject* Observacao = nullptr;
    // The group footer's calcs, in the order of SomasGrupo.
    std::vector<velqor::TReportObject*> SomasGrupo;
};

TObjetosPeriodo MontaLayoutPeriodo(velqor::TReport& Report, const TLayoutPeriodo& Layout);

// A label of the group footer under dash group Coluna of Layout, right
// aligned (the average of the fuelling reports).
velqor::TReportObject& RotuloRodapeGrupo(velqor::TReport& Report, const TLayoutPeriodo& Layout, int Coluna,
                                         const char* Nome);

} // namespace quelmaro
