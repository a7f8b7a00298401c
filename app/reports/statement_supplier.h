#pragma once
// The cost statement per supplier and vehicle (TForm385, "Demonstrativo dos
// Gastos - Por Fornecedor") over a period: one grouped sum per kind of cost
// per vehicle and supplier, each placed on its pair's row by locating
// "T10_NumFornec;T04_NumVeiculo" in an empty row set or appended to it, so
// that only pairs with costs print. The rows are sorted by supplier name and
// vehicle name before they print: each supplier is one group, with the
// subtotals of oil changes, other expenses and total.
//
// The row set's supplier column is as wide as a supplier's name (40), so
// that names alike in their first 30 characters stay apart.

#include "app/reports/statement_costs.h"

#include <string>
#include <vector>

namespace quelmaro {

class TForm385 : public TDemonstrativo {
  public:
    TForm385(TDM& DM, IDadosRelatorio& Dados);

    // The empty row set.
    std::vector<std::string> LinhasIniciais() const override;
    // One kind's sums per vehicle and supplier.
    std::vector<std::string> LinhasSoma(const TTipoGasto& Tipo) const override;

  protected:
    void ValoresIniciais() override;
    bool LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) override;
    void ColocaSomas(const TTipoGasto& Tipo, velqor::TDataSet& Somas) override;
};

} // namespace quelmaro
