/*
 * Serves the report windows with the settings table and two scratch queries, whose SQL is replaced
 * on each request and which are handed back closed, for the caller to open.
 */
#include "app/reports/report_data_module.h"

#include "components/velqor_query.h"

namespace quelmaro {

void TDadosRelatorio::AbreConfiguracao() {
    FConfig.Open();
}

void TDadosRelatorio::FechaConfiguracao() {
    FConfig.Close();
    FQuery1.Close();
}

velqor::TDataSet& TDadosRelatorio::Consulta(int Numero, const std::vector<std::string>& Linhas) {
    velqor::TVELQORQuery& Query = Numero == 1 ? FQuery1 : FQuery0;
    Query.Close();
    velqor::TStringList& SQL = Query.SQL();
    SQL.BeginUpdate();
    SQL.Clear();
    for (const std::string& Linha : Linhas)
        SQL.Add(Linha);
    SQL.EndUpdate();
    return Query;
}

velqor::TVELQORQuery& ConsultaSQL(IDadosRelatorio& Dados, int Numero,
                                  const std::vector<std::string>& Linhas) {
    // Consulta promises just a TDataSet, so another IDadosRelatorio may return something else; the
    // cast then gives null and an exception is raised.
    auto* Query = dynamic_cast<velqor::TVELQORQuery*>(&Dados.Consulta(Numero, Linhas));
    if (!Query) throw velqor::EDatabaseError("The report's scratch query is not an SQL query");
    return *Query;
}

velqor::TParams& TDadosRelatorio::Parametros(int Numero) {
    return (Numero == 1 ? FQuery1 : FQuery0).Params();
}

} // namespace quelmaro
