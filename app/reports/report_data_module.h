#pragma once
// The report windows' data on the data module's components: the settings
// table and the scratch queries Query0 and Query1.

#include "app/reports/report_data.h"

namespace velqor {
class TVELQORQuery;
}

namespace quelmaro {

class TDadosRelatorio : public IDadosRelatorio {
  public:
    TDadosRelatorio(velqor::TDataSet& T03_Config, velqor::TVELQORQuery& Query0, velqor::TVELQORQuery& Query1)
        : FConfig(T03_Config), FQuery0(Query0), FQuery1(Query1) {}

    void AbreConfiguracao() override;
    void FechaConfiguracao() override;
    velqor::TDataSet& Consulta(int Numero, const std::vector<std::string>& Linhas) override;
    velqor::TParams& Parametros(int Numero) override;

  private:
    velqor::TDataSet& FConfig;
    velqor::TVELQORQuery& FQuery0;
    velqor::TVELQORQuery& FQuery1;
};

// Scratch query Numero of Dados, its SQL replaced by Linhas, as the SQL
// query it is: the one route by which report code reaches the data
// module's scratch queries when it needs more than a dataset (parameters by
// name, a prepared statement). Raises when Dados serves another kind.
velqor::TVELQORQuery& ConsultaSQL(IDadosRelatorio& Dados, int Numero, const std::vector<std::string>& Linhas);

} // namespace quelmaro
