/*
 * Prepares a period's fuellings, other expenses and oil changes as one list, for road vehicles or
 * for equipment according to a flag fixed at construction. The constructor builds the window texts
 * and the page layout once; each preparation then composes the SQL, binds its parameters, loads
 * ClientDS1 and sorts it. The SQL text and the binding both test the vehicle choice and must stay
 * in step. The layout groups rows by MEM_Veiculo, so the sort has to come before printing.
 */
#include "app/reports/integrated_report.h"

#include "components/velqor_query.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

namespace {

TJanelaPeriodo JanelaDe(bool Horimetro) {
    if (Horimetro)
        return {QStringLiteral("Relatório Integrado dos Gastos dos Equipamentos"),
                QStringLiteral("Relatório integrado dos gastos dos equipamentos no período de "), true,
                QStringLiteral("T04_EQUI"), QString()};
    return {QStringLiteral("Relatório Integrado dos Gastos dos Veículos"),
            QStringLiteral("Relatório integrado dos gastos dos veículos no período de "), true,
            QStringLiteral("T04_VEIC"), QString()};
}

TLayoutPeriodo LayoutIntegrado(bool Horimetro) {
    using velqor::TTextAlignment;
    // The number after each field name is its position among the runs of dashes, counted from 0:
    // MEM_Valor is 3, the run of 12, and its vehicle and report sums use 3 as well to stand
    // beneath it.
    return {"MEM_Veiculo",
            Horimetro ? "   Data    Tipo do Gasto   Horímetro        Valor Observações"
                      : "   Data    Tipo do Gasto   Kilometr.        Valor Observações",
            "---------- --------------- --------- ------------ -------------------------------------",
            false,
            {{"MEM_Data", 0},
             {"MEM_TipoGasto", 1},
             {"MEM_Km", 2, 0, TTextAlignment::Right, "###,###"},
             {"MEM_Valor", 3, 0, TTextAlignment::Right, "###,##0.00", true},
             {"MEM_Obs", 4}},
            "",
            {{"MEM_Valor", 3, "###,###,##0.00"}},
            {{"MEM_Valor", 3, "###,###,##0.00"}}};
}

// One select of the union: Tabela's entries with its prefix, key and kind.
void Selecao(std::vector<std::string>& Linhas, const std::string& F, const std::string& Tabela,
             const char* Numero, const char* Alinhamento, const QString& Tipo, bool Horimetro, bool Veiculo) {
    // UNION matches columns by position, so the three selects must keep this order. It also drops
    // rows equal in every column: the entry's own number keeps two fuellings alike in date,
    // reading, value and note as two rows.
    Linhas.push_back(std::string("Select ") + Numero + " as MEM_Numero , " + F + "_Data  as MEM_Data , " + F +
                     "_Km  as MEM_Km , ");
    Linhas.push_back(std::string("       T04_Veiculo") + Alinhamento + "as MEM_Veiculo, " + F +
                     "_Valor as MEM_Valor, " + F + "_Obs as MEM_Obs, ");
    // Each kind is padded to 15 characters, the width of its run of dashes. The text is converted
    // because the lines are byte strings and "Óleo" has an accent.
    Linhas.push_back(velqor::AnsiFromText("'" + Tipo + "' as MEM_TipoGasto "));
    Linhas.push_back("  From " + Tabela + ", T04_VEIC    ");
    Linhas.push_back("Where ");
    Linhas.push_back(F + "_NumVeiculo = T04_NumVeiculo and ");
    Linhas.push_back(F + "_Exclusao  is Null    and ");
    Linhas.push_back("T04_Desativado = False   and ");
    Linhas.push_back(Horimetro ? "T04_Horimetro  = True    and " : "T04_Horimetro  = False   and ");
    Linhas.push_back(F + "_Data      >= :pData1 and ");
    Linhas.push_back(F + "_Data      <= :pData2     ");
    // The parameter is in the text only when a vehicle is chosen, once in each select; Validacao
    // binds it under the same condition.
    if (Veiculo) Linhas.push_back("and " + F + "_NumVeiculo = :pVeiculo ");
}

} // namespace

TRelatorioIntegrado::TRelatorioIntegrado(TDM& DM, IDadosRelatorio& Dados, bool Horimetro)
    : TRelatorioPeriodo(DM, Dados, JanelaDe(Horimetro)), FHorimetro(Horimetro) {
    Escolhas.Veiculo.SetDropDownRows(6);
    MontaLayoutPeriodo(ppReport1, LayoutIntegrado(Horimetro));
}

std::vector<std::string> TRelatorioIntegrado::LinhasSQL() const {
    const bool Veiculo = TEscolhasRelatorio::Escolhido(Escolhas.Veiculo);
    std::vector<std::string> Linhas;
    Selecao(Linhas, "T07", "T07_ABAS", "T07_NumAbastec", "    ", QStringLiteral("Abastecimento  "),
            FHorimetro, Veiculo);
    Linhas.push_back("UNION ");
    Selecao(Linhas, "T08", "T08_OUTR", "T08_NumOutras", "   ", QStringLiteral("Outras Despesas"), FHorimetro,
            Veiculo);
    Linhas.push_back("UNION ");
    Selecao(Linhas, "T09", "T09_OLEO", "T09_NumOleo", " ", QStringLiteral("Troca de Óleo  "), FHorimetro,
            Veiculo);
    return Linhas;
}

bool TRelatorioIntegrado::Validacao() {
    if (!PeriodoValido()) return false;
    velqor::TVELQORQuery& Query = Consulta(LinhasSQL());
    Query.ParamByName("pData1")->SetAsDate(Escolhas.Data(TEscolhasRelatorio::frData1));
    Query.ParamByName("pData2")->SetAsDate(Escolhas.Data(TEscolhasRelatorio::frData2));
    if (TEscolhasRelatorio::Escolhido(Escolhas.Veiculo))
        Query.ParamByName("pVeiculo")->SetAsInteger(TEscolhasRelatorio::Chave(Escolhas.Veiculo));
    AbreResultado(Query);
    if (ClientDS1.IsEmpty()) return Conclui(QStringLiteral("Não houve gastos no período informado."));
    OrdenaEmMemoria();
    return Conclui(QString());
}

void TRelatorioIntegrado::OrdenaEmMemoria() {
    // This runs at every preparation, so the old definitions are cleared before "Indice1" is added
    // again.
    ClientDS1.SetFiltered(false);
    ClientDS1.IndexDefs().Clear();
    ClientDS1.IndexDefs().Add("Indice1", "MEM_Veiculo;MEM_Data", {});
    ClientDS1.SetIndexName("Indice1");
}

} // namespace quelmaro
