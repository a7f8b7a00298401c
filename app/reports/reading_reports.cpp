/*
 * Prepares the period reports on readings with one class driven by data. Three functions describe
 * fuellings, oil changes and other expenses as SQL lines, a walk and a layout, each in a vehicle
 * and an hour-meter variant. TRelatorioLeituras draws the bands from the description when
 * constructed; Validacao then builds and opens the query and walks its rows. While printing, hooks
 * on the bands decide about the note and write the group's average. Field names and list positions
 * link these stages, so a change in a description must be carried through all of them.
 */
#include "app/reports/reading_reports.h"

#include "app/reports/report_data_module.h"
#include "components/velqor_query.h"

#include <utility>

namespace quelmaro {

using velqor::TTextAlignment;

namespace {

constexpr TTextAlignment Direita = TTextAlignment::Right;
constexpr TTextAlignment Centro = TTextAlignment::Center;

// Both texts end in "and ", so another condition has to follow; the selections place this line
// ahead of the period's lines.
const char* LinhaFrota(bool Horimetro) {
    return Horimetro ? "T04_Horimetro  = True  and " : "T04_Horimetro  = False and ";
}

// Only the window's caption gains the hour-meter suffix; the title is the same in both variants.
// T04_EQUI or T04_VEIC changes the name handed to the window, while the report SQL reads T04_VEIC
// either way and splits the fleet by T04_Horimetro.
TJanelaPeriodo Janela(const char* Caption, const char* Titulo, bool Horimetro) {
    return {QString::fromUtf8(Caption) + (Horimetro ? QStringLiteral(" - Horímetro") : QString()),
            QString::fromUtf8(Titulo), true,
            Horimetro ? QStringLiteral("T04_EQUI") : QStringLiteral("T04_VEIC"), QStringLiteral("T10_FORN")};
}

} // namespace

// Fuellings, the one description here whose group sums feed an average. The flag changes the fleet
// condition, the headings, the order within a day and the walk, but not the columns.
TDescricaoLeituras DescricaoAbastecimentos(bool Horimetro) {
    TDescricaoLeituras D;
    D.Janela = Janela("Relação dos Abastecimentos", "Relação dos abastecimentos no período de ", Horimetro);
    D.MensagemVazia = QStringLiteral("Não houve abastecimentos no período informado.");
    // The zero literals give the result the columns qKmRodado, qKmLitro and qDiasAbastec, which
    // the SQL does not calculate. T07_Litros comes a second time as qLitros, summed apart for the
    // average. The joins are inner: an entry without a matching vehicle, fuel or supplier yields
    // no row. The last condition has no trailing "and", because the optional lines bring their
    // own.
    D.Selecao = {"Select T07_NumVeiculo, T07_Data, T07_Km, T07_Litros, T07_Valor, T07_Obs, ",
                 "       0 as qKmRodado, 0.00 as qKmLitro, 0 as qDiasAbastec, T04_Veiculo, ",
                 "       T07_Litros as qLitros, T07_NumAbastec, T05_Combustivel, T10_Fornecedor ",
                 "  From T07_ABAS, T04_VEIC, T05_COMB, T10_FORN ",
                 "Where ",
                 "T07_NumVeiculo = T04_NumVeiculo and ",
                 "T07_NumCombust = T05_NumCombust and ",
                 "T07_NumFornec  = T10_NumFornec  and ",
                 "T04_Desativado = False and ",
                 LinhaFrota(Horimetro),
                 "T07_Exclusao  is Null  and ",
                 "T07_Data      >= :P00  and ",
                 "T07_Data      <= :P01      "};
    D.LinhaVeiculo = "and T07_NumVeiculo = :P02 ";
    D.LinhaFornecedor = "and T07_NumFornec  = :P03 ";
    // The vehicle comes first so that the rows of one group stay together. Entries of the same day
    // then follow T07_NumAbastec for equipment and the reading itself for vehicles.
    D.Ordem = Horimetro ? "Order By T04_Veiculo, T07_Data, T07_NumAbastec"
                        : "Order By T04_Veiculo, T07_Data, T07_Km";
    D.Percurso = PercursoAbastecimentos(Horimetro);
    // The number after a field's name is its column, counted from 0 along the runs of dashes:
    // eight runs, columns 0 to 7. The order of the first list of sums matters as well, since
    // ppGroupFooterBand1BeforePrint takes litres, distance and qLitros from positions 0, 2 and 3.
    D.Layout = {
        "T04_Veiculo",
        Horimetro ? "   Data    Combustível/Fornec.  Horímetro   Horas   Litros   l/Hora     Valor   de Dias"
                  : "   Data    Combustível/Fornec.  Kilometr. Km Rodado Litros   Km/l      Valor    de Dias",
        "---------- -------------------- --------- --------- ------ -------- ----------- -------",
        true,
        {{"T07_Data", 0},
         {"T05_Combustivel", 1},
         {"T10_Fornecedor", 1, 1},
         {"T07_Km", 2, 0, Direita, "###,###"},
         {"qKmRodado", 3, 0, Direita, "###,###,##0.", true},
         {"T07_Litros", 4, 0, Direita, "###,###,##0.###", true},
         {"qKmLitro", 5, 0, Direita, "###,###,##0.00", true},
         {"T07_Valor", 6, 0, Direita, "###,##0.00", true},
         {"qDiasAbastec", 7, 0, Centro, "###,###"}},
        "T07_Obs",
        {{"T07_Litros", 4, "###,###,##0.###"},
         {"T07_Valor", 6, "###,###,##0.00"},
         {"qKmRodado", 3, "###,###,##0."},
         {"qLitros", 5, "", false}},
        {{"T07_Litros", 4, "###,###,##0.###"}, {"T07_Valor", 6, "###,###,##0.00"}}};
    return D;
}

// Oil changes: the supplier is the one inner join besides the vehicle, and T09_ProxTroca is
// printed as stored.
TDescricaoLeituras DescricaoTrocasOleo(bool Horimetro) {
    TDescricaoLeituras D;
    D.Janela = Janela("Relação das Trocas de Oléo", "Relação das trocas de óleos no período de ", Horimetro);
    D.MensagemVazia = QStringLiteral("Não houve trocas de óleo no período informado.");
    D.Selecao = {"Select T09_NumVeiculo, T09_Data, T09_Km, T09_ProxTroca, T09_Valor, T09_Obs, ",
                 "       0 as qKmRodado, 0 as qDiasTrocas, T04_Veiculo, T10_Fornecedor ",
                 "  From T09_OLEO, T04_VEIC, T10_FORN ",
                 "Where ",
                 "T09_NumVeiculo = T04_NumVeiculo and ",
                 "T09_NumFornec  = T10_NumFornec  and ",
                 "T04_Desativado = False and ",
                 LinhaFrota(Horimetro),
                 "T09_Exclusao   is Null and ",
                 "T09_Data      >= :P00  and ",
                 "T09_Data      <= :P01      "};
    D.LinhaVeiculo = "and T09_NumVeiculo = :P02 ";
    D.LinhaFornecedor = "and T09_NumFornec  = :P03 ";
    D.Ordem = "Order By T04_Veiculo, T09_Data";
    // qDiasTrocas must be spelled alike here, in the selection's zero column and in the layout.
    // TConsumo::Nenhum leaves the report without an average in the group footer.
    D.Percurso = {"T09_OLEO", "T09", "Order By T09_Data         ", "qDiasTrocas", TConsumo::Nenhum};
    // The two dash lines differ in the width of the third run, 11 against 9, but both have six
    // runs. They must keep that number, because one field list with columns 0 to 5 serves both.
    D.Layout = {"T04_Veiculo",
                Horimetro ? "Data/Fornec.  Horímetro  Horas Trab.         Valor  Próx.Troca    de Dias"
                          : "Data/Fornec.  Kilometr.  Km Rodado         Valor  Próx.Troca    de Dias",
                Horimetro ? "------------  ---------  -----------  ------------  ----------  ----------"
                          : "------------  ---------  ---------  ------------  ----------  ----------",
                true,
                {{"T09_Data", 0},
                 {"T10_Fornecedor", 0, 1},
                 {"T09_Km", 1, 0, Direita, "###,###"},
                 {"qKmRodado", 2, 0, Direita, "###,###,##0.", true},
                 {"T09_Valor", 3, 0, Direita, "###,##0.00", true},
                 {"T09_ProxTroca", 4, 0, Direita, "###,###,##0", true},
                 {"qDiasTrocas", 5, 0, Centro, "###,###"}},
                "T09_Obs",
                {{"T09_Valor", 3, "###,###,##0.00"}},
                {{"T09_Valor", 3, "###,###,##0.00"}}};
    return D;
}

// Other expenses join two lookups, the kind of expense and the supplier, which share column 1 on
// two lines. One dash line serves both variants; only the titles above it change.
TDescricaoLeituras DescricaoOutrasDespesas(bool Horimetro) {
    TDescricaoLeituras D;
    D.Janela = Janela("Relação das Outras Despesas", "Relação das outras despesas no período de ", Horimetro);
    D.MensagemVazia = QStringLiteral("Não houve outras despesas no período informado.");
    D.Selecao = {"Select T08_NumVeiculo, T08_Data, T08_Km, T08_Valor, T08_Obs, T10_Fornecedor, ",
                 "       0 as qKmRodado, 0 as qDiasOutras, T04_Veiculo, T06_Descricao ",
                 "  From T08_OUTR, T04_VEIC, T06_DESP, T10_FORN ",
                 "Where ",
                 "T08_NumVeiculo = T04_NumVeiculo and ",
                 "T08_NumDespesa = T06_NumDespesa and ",
                 "T08_NumFornec  = T10_NumFornec  and ",
                 "T08_Exclusao   is Null and ",
                 "T04_Desativado = False and ",
                 LinhaFrota(Horimetro),
                 "T08_Data      >= :P00  and ",
                 "T08_Data      <= :P01      "};
    D.LinhaVeiculo = "and T08_NumVeiculo = :P02 ";
    D.LinhaFornecedor = "and T08_NumFornec  = :P03 ";
    D.Ordem = "Order By T04_Veiculo, T08_Data";
    D.Percurso = {"T08_OUTR", "T08", "Order By T08_Data         ", "qDiasOutras", TConsumo::Nenhum};
    D.Layout = {
        "T04_Veiculo",
        Horimetro
            ? "   Data    Descrição da Despesa/Fornecedor         Horímetro   Horas      Valor     Dias"
            : "   Data    Descrição da Despesa/Fornecedor         Kilometr. Km Rodado    Valor     Dias",
        "---------- --------------------------------------- --------- --------- ------------ ----",
        true,
        {{"T08_Data", 0},
         {"T06_Descricao", 1},
         {"T10_Fornecedor", 1, 1},
         {"T08_Km", 2, 0, Direita, "###,###"},
         {"qKmRodado", 3, 0, Direita, "###,###,##0.", true},
         {"T08_Valor", 4, 0, Direita, "###,##0.00", true},
         {"qDiasOutras", 5, 0, Centro, "###,###"}},
        "T08_Obs",
        {{"T08_Valor", 4, "###,###,##0.00"}},
        {{"T08_Valor", 4, "###,###,##0.00"}}};
    return D;
}

// The base is initialised before FDescricao, so it reads Descricao.Janela before the move empties
// the argument. From the body on, only FDescricao may be used.
TRelatorioLeituras::TRelatorioLeituras(TDM& DM, IDadosRelatorio& Dados, TDescricaoLeituras Descricao)
    : TRelatorioPeriodo(DM, Dados, Descricao.Janela), FDescricao(std::move(Descricao)) {
    Controls[CheckBox1].SetCaption(QStringLiteral("Imprimir observação "));
    FObjetos = MontaLayoutPeriodo(ppReport1, FDescricao.Layout);
    // The label and its hook are made together, so the hook can use ppMedia without a null test.
    // Column 5 is the one headed "Km/l" or "l/Hora".
    if (FDescricao.Percurso.Consumo != TConsumo::Nenhum) {
        ppMedia = &RotuloRodapeGrupo(ppReport1, FDescricao.Layout, 5, "ppMedia");
        ppReport1.Groups().back()->Footer.BeforePrint = [this] { ppGroupFooterBand1BeforePrint(); };
    }
    // Evaluated for each detail band, so the tick and the row's own text both count at print time:
    // an empty note stays hidden even with the box ticked.
    ppReport1.Detail.BeforePrint = [this] {
        velqor::TReportObject& Obs = *FObjetos.Observacao;
        Obs.Visible = ImprimirObservacao && !ClientDS1.FieldByName(Obs.DataField)->AsString().empty();
    };
}

// The order line must stay last and the optional lines must follow the WHERE conditions. With only
// a supplier chosen, the 13 fuelling lines become 15 and the parameters are P00, P01 and P03, with
// no P02.
std::vector<std::string> TRelatorioLeituras::LinhasSQL() const {
    std::vector<std::string> Linhas = FDescricao.Selecao;
    if (TEscolhasRelatorio::Escolhido(Escolhas.Veiculo)) Linhas.push_back(FDescricao.LinhaVeiculo);
    if (TEscolhasRelatorio::Escolhido(Escolhas.Fornecedor)) Linhas.push_back(FDescricao.LinhaFornecedor);
    Linhas.push_back(FDescricao.Ordem);
    return Linhas;
}

// Stops before any query when the period is refused. The choices tested here must be those
// LinhasSQL tests, or a value would be set for a parameter the text does not contain.
bool TRelatorioLeituras::Validacao() {
    if (!PeriodoValido()) return false;
    const velqor::TDateTime Data1 = Escolhas.Data(TEscolhasRelatorio::frData1);
    velqor::TVELQORQuery& Query = Consulta(LinhasSQL());
    // The period can go by position because P00 and P01 come first in each selection.
    Query.Params()[0]->SetAsDate(Data1);
    Query.Params()[1]->SetAsDate(Escolhas.Data(TEscolhasRelatorio::frData2));
    // The optional ones go by name, since their position shifts: P03 is the fourth parameter with
    // a vehicle chosen and the third without.
    if (TEscolhasRelatorio::Escolhido(Escolhas.Veiculo))
        Query.ParamByName("P02")->SetAsInteger(TEscolhasRelatorio::Chave(Escolhas.Veiculo));
    if (TEscolhasRelatorio::Escolhido(Escolhas.Fornecedor))
        Query.ParamByName("P03")->SetAsInteger(TEscolhasRelatorio::Chave(Escolhas.Fornecedor));
    AbreResultado(Query);
    Janela().Ampulheta(true);
    // The walk needs the opened result, so it follows AbreResultado. It gets a second query,
    // number 1, with no lines yet, and the period's start; the count it returns is what
    // ConsultasAnteriores reports.
    FConsultas = PercorreLeituras(ClientDS1, Query, ConsultaSQL(Dados(), 1, {}), Data1, FDescricao.Percurso);
    return Conclui(FDescricao.MensagemVazia);
}

// Position 1, the sum of T07_Valor, plays no part. With 500 km and 50 litres the vehicle report
// gives 500 / 50 = 10 km per litre; with 20 hours and 100 litres the equipment report gives 100 /
// 20 = 5 litres per hour.
void TRelatorioLeituras::ppGroupFooterBand1BeforePrint() {
    const double Litros = FObjetos.SomasGrupo[0]->Value();
    const double Km = FObjetos.SomasGrupo[2]->Value();
    const double QLitros = FObjetos.SomasGrupo[3]->Value();
    // Cleared first, so that a group without usable sums prints nothing instead of the previous
    // group's average. The test below also rules out division by zero.
    ppMedia->Caption.clear();
    if (Litros > 0 && Km > 0 && QLitros > 0)
        ppMedia->Caption =
            TextoMedia(FDescricao.Percurso.Consumo == TConsumo::KmPorLitro ? Km / QLitros : QLitros / Km);
}

// The six forms add no behaviour: each picks a description, with false for vehicles and true for
// equipment with an hour meter.
TForm330::TForm330(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoAbastecimentos(false)) {}
TForm332::TForm332(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoAbastecimentos(true)) {}
TForm340::TForm340(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoTrocasOleo(false)) {}
TForm342::TForm342(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoTrocasOleo(true)) {}
TForm350::TForm350(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoOutrasDespesas(false)) {}
TForm352::TForm352(TDM& DM, IDadosRelatorio& Dados)
    : TRelatorioLeituras(DM, Dados, DescricaoOutrasDespesas(true)) {}

} // namespace quelmaro
