#include "app/reports/period_layout.h"

#include "platform/report/heading_columns.h"
#include "platform/report/report_style.h"

#include <algorithm>
#include <string>

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TReportBand;
using velqor::TReportObject;
using velqor::TTextAlignment;

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;

TReportObject& Rotulo(TReportBand& Band, const char* Nome, const QString& Caption, TRectMm Box,
                      TTextAlignment Alinhamento = TTextAlignment::Left) {
    TReportObject& Objeto = Band.Add(TObjectKind::Label, Nome, Box);
    Objeto.Caption = Caption;
    Objeto.Alignment = Alinhamento;
    return Objeto;
}

// The label Texto at the band's left and the sums under their columns, on
// a rule the width of the column.
void Totais(TReportBand& Band, const std::vector<TRectMm>& Colunas, const QString& Texto,
            const std::vector<TSomaPeriodo>& Somas, const velqor::TReportGroup* Grupo,
            std::vector<TReportObject*>* Objetos) {
    Band.Height = 1 + Linha + 1;
    Rotulo(Band, Grupo ? "ppTotalVeiculo" : "ppTotalGeral", Texto, {0, 1, 0, Linha});
    for (const TSomaPeriodo& Soma : Somas) {
        TRectMm Box = Colunas[static_cast<size_t>(Soma.Coluna)];
        Box.Top = 1;
        TReportObject& Calc =
            Band.Add(TObjectKind::DBCalc, std::string(Grupo ? "ppSoma" : "ppSomaGeral") + Soma.Campo, Box);
        Calc.DataField = Soma.Campo;
        Calc.DisplayFormat = Soma.Mascara;
        Calc.Alignment = TTextAlignment::Right;
        Calc.ResetGroup = Grupo;
        Calc.Visible = Soma.Visivel;
        if (Objetos) Objetos->push_back(&Calc);
    }
}

// Where the next field printed on Campo's line starts to its right (the
// band's width when none does): a text written from the left of its column
// may take the room up to there, so that a name longer than its column (a
// supplier under the date or the fuel) is written whole.
double LivreAteAProxima(const TLayoutPeriodo& Layout, const std::vector<TRectMm>& Colunas,
                        const TColunaPeriodo& Campo, double Largura) {
    double Livre = Largura;
    for (const TColunaPeriodo& Outro : Layout.Colunas)
        if (Outro.Linha == Campo.Linha && Outro.Coluna > Campo.Coluna)
            Livre = std::min(Livre, Colunas[static_cast<size_t>(Outro.Coluna)].Left);
    return Livre;
}

} // namespace

TObjetosPeriodo MontaLayoutPeriodo(velqor::TReport& Report, const TLayoutPeriodo& Layout) {
    TObjetosPeriodo Objetos;
    const std::vector<TRectMm> Colunas = velqor::DashColumns(Layout.Tracos, 0, Linha);
    velqor::TReportGroup& Grupo = Report.AddGroup(Layout.Grupo);
    Grupo.KeepTogether = true;
    Objetos.Grupo = &Grupo;

    TReportBand& Cabecalho = Grupo.Header;
    double Topo = 1;
    TReportObject& Nome =
        Cabecalho.Add(TObjectKind::DBText, "ppVeiculo", {0, Topo, Report.ColumnWidth, Linha});
    Nome.DataField = Layout.Grupo;
    Nome.Alignment = TTextAlignment::Center;
    Topo += Linha;
    if (Layout.Intervalo) {
        // Centred over the last column, as wide as its text when that is
        // wider than the column ("Interv." over "Dias").
        const TRectMm& Ultima = Colunas.back();
        Rotulo(Cabecalho, "ppInterv", QStringLiteral("Interv."),
               {Ultima.Left + Ultima.Width / 2, Topo, 0, Linha}, TTextAlignment::Center);
        Topo += Linha;
    }
    Rotulo(Cabecalho, "ppTitulos", QString::fromUtf8(Layout.Titulos), {0, Topo, 0, Linha});
    Topo += Linha;
    Rotulo(Cabecalho, "ppTracos", QString::fromUtf8(Layout.Tracos), {0, Topo, 0, Linha});
    Cabecalho.Height = Topo + Linha;

    TReportBand& Detail = Report.Detail;
    int Linhas = 1;
    for (const TColunaPeriodo& Coluna : Layout.Colunas) {
        TRectMm Box = Colunas[static_cast<size_t>(Coluna.Coluna)];
        Box.Top = Coluna.Linha * Linha;
        if (Coluna.Alinhamento == TTextAlignment::Left)
            Box.Width = LivreAteAProxima(Layout, Colunas, Coluna, Report.ColumnWidth) - Box.Left;
        TReportObject& Texto = Detail.Add(TObjectKind::DBText, std::string("pp") + Coluna.Campo, Box);
        Texto.DataField = Coluna.Campo;
        Texto.Alignment = Coluna.Alinhamento;
        Texto.DisplayFormat = Coluna.Mascara;
        Texto.BlankWhenZero = Coluna.BrancoQuandoZero;
        Linhas = std::max(Linhas, Coluna.Linha + 1);
    }
    const TReportObject* Acima = nullptr;
    if (*Layout.Observacao) {
        TReportObject& Obs = Detail.Add(TObjectKind::DBText, std::string("pp") + Layout.Observacao,
                                        {0, Linhas * Linha, Report.ColumnWidth, Linha});
        Obs.DataField = Layout.Observacao;
        Obs.Stretch = true;
        Objetos.Observacao = &Obs;
        Acima = &Obs;
        ++Linhas;
    }
    TReportObject& Regua =
        Detail.Add(TObjectKind::Line, "ppLinhaDetalhe", {0, Linhas * Linha + 0.3, Report.ColumnWidth, 0.1});
    Regua.ShiftRelativeTo = Acima;
    Detail.Height = Linhas * Linha + 0.8;
    Detail.Stretch = true;

    Totais(Grupo.Footer, Colunas, QStringLiteral("Total do Veículo:"), Layout.SomasGrupo, &Grupo,
           &Objetos.SomasGrupo);
    Totais(Report.Summary, Colunas, QStringLiteral("Total Geral:"), Layout.SomasGerais, nullptr, nullptr);
    return Objetos;
}

velqor::TReportObject& RotuloRodapeGrupo(velqor::TReport& Report, const TLayoutPeriodo& Layout, int Coluna,
                                         const char* Nome) {
    // A box of no width at the column's right edge: the number written in
    // it ends there and takes the width it needs, never cut.
    const TRectMm Box = velqor::DashColumns(Layout.Tracos, 1, Linha)[static_cast<size_t>(Coluna)];
    return Rotulo(Report.Groups().back()->Footer, Nome, QString(), {Box.Right(), Box.Top, 0, Linha},
                  TTextAlignment::Right);
}

} // namespace quelmaro
