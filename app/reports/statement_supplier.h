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

#include "app/reports/fleet_choices.h"
#include "app/reports/statement_costs.h"

#include <string>
#include <vector>

namespace quelmaro {

class TForm385 : public TRelatorioFrota {
  public:
    TForm385(TDM& DM, IDadosRelatorio& Dados);

    bool Validacao() override;

    // The SQL of the empty row set.
    static std::vector<std::string> LinhasVazias();
    // The SQL of one kind's sums per vehicle and supplier, for the choices
    // made now.
    std::vector<std::string> LinhasSoma(const TTipoGasto& Tipo) const;

  protected:
    void ValoresIniciais() override;
};

} // namespace quelmaro
