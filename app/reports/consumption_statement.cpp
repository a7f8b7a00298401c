/*
 * Prints one line of consumption figures per vehicle or piece of equipment, for the fuellings of a
 * period. Validacao loads the fuellings into ClientDS1 and lets PercorreLeituras work through them
 * with the readings from before the period. The report then runs over these rows grouped by
 * T04_Veiculo, with the detail hidden. Hidden sums in the group footer gather the totals, and
 * ppGroupFooterBand1BeforePrint turns them into the average and the interval. One flag,
 * FHorimetro, switches between kilometres and hours.
 */
#include "app/reports/consumption_statement.h"

#include "app/reports/report_data_module.h"

#include "app/reports/report_layout.h"
#include "components/velqor_query.h"
#include "platform/data/display_format.h"
#include "platform/report/page_frame.h"
#include "platform/report/report_style.h"

#include <cmath>

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TReportObject;
using velqor::TTextAlignment;

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;
// Six runs of dashes for the six column boxes, Colunas[0] to Colunas[5], that the constructor
// places its fields in; the spacing of the heading texts has to follow it.
constexpr const char* Regua =
    "--------------------------------------- --------- -------- -------- ----------- -------";

// Runs while the base class is being initialised, before FHorimetro is set, so the flag comes in
// as a parameter.
TDescricaoLookup LookupConsumo(bool Horimetro) {
    if (Horimetro)
        return {"T04_NumVeiculo", QStringLiteral("T04_NUMVEICULO"), QStringLiteral("T04_EQUI"),
                QStringLiteral(" Informe o Equipamento (opcional) "), 9};
    return {"T04_NumVeiculo", QStringLiteral("T04_NUMVEICULO"), QStringLiteral("T04_VEIC"),
            QStringLiteral(" Informe o Veículo (opcional) "), 9};
}

// A box of the rule's column Coluna, Top down the band.
TRectMm Coluna(const std::vector<TRectMm>& Colunas, size_t Coluna, double Top) {
    // Works on a copy, so the column boxes keep their own Top.
    TRectMm Box = Colunas[Coluna];
    Box.Top = Top;
    return Box;
}

} // namespace

// The average interval in whole days: 45 days over 4 fuellings give 11.25, shown as 11. Without
// lines the result is 0, which avoids a division by zero.
QString TextoIntervalo(double Dias, double Linhas) {
    const double Media = Linhas > 0 ? std::round(Dias / Linhas) : 0;
    return QString::fromStdString(velqor::FormatFloat("###,###,##0", Media, velqor::ReportFormatSettings()));
}

TMediaConsumo::TMediaConsumo(TDM& DM, IDadosRelatorio& Dados, bool Horimetro)
    : TRelatorioFrota(DM, Dados, QStringLiteral("Demonstrativo da Média de Consumo"),
                      LookupConsumo(Horimetro),
                      Horimetro ? QStringLiteral("Incluir os equipamentos desativados")
                                : QStringLiteral("Incluir os veículos desativados")),
      FHorimetro(Horimetro), FPercurso(PercursoAbastecimentos(Horimetro)) {
    Controls[QStringLiteral("GroupBoxPeriodo")].SetCaption(QStringLiteral(" Do Período "));

    // The page header: two lines of titles over the rule, the upper one
    // starting over the reading's column.
    const double Topo = velqor::PageFrameHeadingTop;
    const std::vector<TRectMm> Colunas =
        Cabecalho(ppReport1.Header,
                  Horimetro ? "Equipamento                             Horímetro  Litros  "
                              "l/Hora      Total    de Dias"
                            : "Veículo                                 Kilometr.  Litros    "
                              "Km/l      Total    de Dias",
                  Regua, Linha, Topo + Linha);
    Rotulo(ppReport1.Header, "ppTitulos1",
           Horimetro ? QStringLiteral(" Último    Total               Valor    Interv.")
                     : QStringLiteral(" Última    Total               Valor    Interv."),
           {Colunas[1].Left, Topo, 0, Linha});

    // One line per vehicle: the group footer alone prints.
    velqor::TReportGroup& Grupo = ppReport1.AddGroup("T04_Veiculo");
    Grupo.KeepTogether = true;
    Grupo.Header.Visible = false;
    // The rows still feed the sums of the footer although they are not printed.
    ppReport1.Detail.Visible = false;
    ppReport1.Summary.Visible = false;
    velqor::TReportBand& Rodape = Grupo.Footer;
    Rodape.Height = Linha + 1;
    const double Top = 0.5;
    Texto(Rodape, "T04_Veiculo", Coluna(Colunas, 0, Top));
    Texto(Rodape, "T07_Km", Coluna(Colunas, 1, Top), TTextAlignment::Right, "###,###");
    FLitros =
        &Soma(Rodape, "ppSomaT07_Litros", "T07_Litros", Coluna(Colunas, 2, Top), "###,###,##0.###", &Grupo);
    // The average and the interval are numbers written into captions: boxes
    // of no width at the column's right edge and centre take the width
    // their text needs, never cut.
    ppMedia = &Rotulo(Rodape, "ppMedia", QString(), {Colunas[3].Right(), Top, 0, Linha});
    ppMedia->Alignment = TTextAlignment::Right;
    Soma(Rodape, "ppSomaT07_Valor", "T07_Valor", Coluna(Colunas, 4, Top), "###,###,##0.00", &Grupo);
    ppIntervalo =
        &Rotulo(Rodape, "ppIntervalo", QString(), {Colunas[5].Left + Colunas[5].Width / 2, Top, 0, Linha});
    ppIntervalo->Alignment = TTextAlignment::Center;
    // This sum and the next three calculations only carry totals to ppGroupFooterBand1BeforePrint
    // and stay invisible. They are tied to Grupo, or a vehicle's figures would include those of
    // the vehicles before it.
    FKmRodado = &Soma(Rodape, "ppSomaqKmRodado", "qKmRodado", Coluna(Colunas, 3, Top), "", &Grupo);
    FQLitros = &Soma(Rodape, "ppSomaqLitros", "qLitros", Coluna(Colunas, 3, Top), "", &Grupo);
    FDias = &Soma(Rodape, "ppSomaqDiasAbastec", "qDiasAbastec", Coluna(Colunas, 5, Top), "", &Grupo);
    FLinhas = &Rodape.Add(TObjectKind::DBCalc, "ppLinhas", Coluna(Colunas, 5, Top));
    FLinhas->CalcKind = velqor::TCalcKind::Count;
    FLinhas->ResetGroup = &Grupo;
    for (TReportObject* Oculta : {FKmRodado, FQLitros, FDias, FLinhas})
        Oculta->Visible = false;
    Rodape.BeforePrint = [this] { ppGroupFooterBand1BeforePrint(); };

    ppReport1.Header.BeforePrint = [this] {
        SetTitulo(TituloPeriodo(QStringLiteral("Demonstrativo da média de consumo no período de ")));
        ppReport1HeaderBand1BeforePrint();
    };
}

void TMediaConsumo::ValoresIniciais() {
    PeriodoInicial(180);
}

// qKmRodado, qKmLitro and qDiasAbastec come as constant 0, so real figures have to be put into
// them after loading. :P02 exists only with a chosen vehicle, and Validacao binds it under the
// same condition. A chosen vehicle is shown even when deactivated, but the T04_Horimetro condition
// still applies to it.
std::vector<std::string> TMediaConsumo::LinhasSQL() const {
    std::vector<std::string> Linhas{
        "Select T07_NumVeiculo, T07_Data, T07_Km, T07_Litros, T07_Valor, T07_Obs, ",
        "       0 as qKmRodado, 0.00 as qKmLitro, 0 as qDiasAbastec, T04_Veiculo, ",
        "       T07_Litros as qLitros, T07_NumAbastec, T05_Combustivel ",
        "  From T07_ABAS, T04_VEIC, T05_COMB ",
        "Where ",
        "T07_NumVeiculo = T04_NumVeiculo and ",
        "T07_NumCombust = T05_NumCombust and ",
        FHorimetro ? "T04_Horimetro  = True           and " : "T04_Horimetro  = False          and ",
        "T07_Exclusao  is Null  and ",
        "T07_Data      >= :P00  and ",
        "T07_Data      <= :P01      "};
    if (Lookup.Escolhido())
        Linhas.push_back("and T07_NumVeiculo = :P02 ");
    else if (!IncluirDesativados)
        Linhas.push_back("and not T04_Desativado ");
    // Rows of one vehicle must be adjacent for the report's group; date and number put its
    // fuellings in sequence.
    Linhas.push_back("Order By T04_Veiculo, T07_Data, T07_NumAbastec");
    return Linhas;
}

bool TMediaConsumo::Validacao() {
    velqor::TDateTime Inicio = 0, Fim = 0;
    if (!LePeriodo(Inicio, Fim)) return false;
    Janela().Ampulheta(true);
    // Ends the hourglass on every later return and on an exception.
    struct TCursor {
        IJanelaRelatorio& Janela;
        ~TCursor() { Janela.Ampulheta(false); }
    } Cursor{Janela()};

    // The dates and the chosen vehicle are bound by position.
    velqor::TDataSet& Abastecimentos = Dados().Consulta(0, LinhasSQL());
    velqor::TParams& Parametros = Dados().Parametros(0);
    Parametros[0]->SetAsDate(Inicio);
    Parametros[1]->SetAsDate(Fim);
    if (Lookup.Escolhido()) Parametros[2]->SetAsInteger(Lookup.Chave());
    // Both index settings are cleared so that the rows keep the order of the SQL.
    ClientDS1.Close();
    ClientDS1.SetIndexName("");
    ClientDS1.SetIndexFieldNames("");
    DSprovider1.SetDataSet(&Abastecimentos);
    // Loads the rows into the client dataset, which must happen before query 0 gets its next
    // statement below.
    ClientDS1.Open();

    // The readings before the period are read on the same scratch query and
    // the second one.
    PercorreLeituras(ClientDS1, ConsultaSQL(Dados(), 0, FPercurso.LinhasUltimasDatas(false)),
                     ConsultaSQL(Dados(), 1, FPercurso.LinhasNaData()), Inicio, FPercurso);

    Janela().Ampulheta(false);
    if (ClientDS1.IsEmpty()) {
        DM().MyMessage(QStringLiteral("Não houve abastecimentos no período informado."), QStringLiteral("OK"),
                       velqor::TMessageType::Error, this);
        Controls.SetFocus(BotaoVisualiza);
        return false;
    }
    // Back to the first row after the walk over the readings.
    ClientDS1.First();
    ppDBPipeline1.SetDataSource(&DataSource1);
    return true;
}

void TMediaConsumo::ppGroupFooterBand1BeforePrint() {
    const double Litros = FLitros->Value(), Km = FKmRodado->Value(), QLitros = FQLitros->Value();
    // Emptied first, so a vehicle with no litres or no distance shows a blank and not the previous
    // average. With 600 km on 50 litres the result is 12 km per litre; the hour meter turns the
    // division round, so 50 litres in 10 hours give 5 per hour.
    ppMedia->Caption.clear();
    if (Litros > 0 && Km > 0 && QLitros > 0)
        ppMedia->Caption = TextoMedia(FHorimetro ? QLitros / Km : Km / QLitros);
    ppIntervalo->Caption = TextoIntervalo(FDias->Value(), FLinhas->Value());
}

// The false here selects the odometer, the true below the hour meter.
TForm380::TForm380(TDM& DM, IDadosRelatorio& Dados) : TMediaConsumo(DM, Dados, false) {}
TForm382::TForm382(TDM& DM, IDadosRelatorio& Dados) : TMediaConsumo(DM, Dados, true) {}

} // namespace quelmaro
