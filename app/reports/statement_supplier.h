#pragma once
// The cost statement per supplier and vehicle (TForm385, "Demonstrativo dos
// Gastos - Por Fornecedor") over a period: one grouped sum per kind of cost
// per vehicle and supplier, each placed on the row of its pair
// ("T10_NumFornec;T04_NumVeiculo") in an empty row set, or appended to it
// when the pair is new, so that only pairs with costs print. The rows are sorted by supplier name and
// vehicle name before they print: each supplier is one group, with the
// subtotals of oil changes, other expenses and total.
//
// The row set's supplier column is as wide as a supplier's name (40), so
// that names alike in their first 30 characters stay apart.

#include "app/reports/statement_costs.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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

  private:
    // The row number of each (supplier, vehicle) pair appended in this run:
    // locating the pair by reading the rows would cost a pass over them for
    // every sum, and a year of a whole fleet has thousands of pairs.
    std::map<std::pair<int32_t, int32_t>, int32_t> FLinhaDoPar;
};

} // namespace quelmaro
