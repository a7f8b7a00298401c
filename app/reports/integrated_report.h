#pragma once
// The integrated reports (TForm360 vehicles, TForm362 equipment): the
// fuellings, other expenses and oil changes of a period in one list per
// vehicle, sorted in memory by vehicle and date, with the kind of each
// entry, the vehicle's total and the report's. The three selects are
// joined by UNION and share the parameters "pData1", "pData2" and, when a
// vehicle is chosen, "pVeiculo". A sort that fails reaches the caller and
// nothing prints: rows left in the union's order would split the vehicles.

#include "app/reports/period_layout.h"
#include "app/reports/period_report.h"

#include <string>
#include <vector>

namespace quelmaro {

class TRelatorioIntegrado : public TRelatorioPeriodo {
  public:
    // The period check, the rows sorted; False with "Não houve gastos no
    // período informado." when there is none.
    bool Validacao() override;
    // The union's lines for the choice made now.
    std::vector<std::string> LinhasSQL() const;

  protected:
    TRelatorioIntegrado(TDM& DM, IDadosRelatorio& Dados, bool Horimetro);

    // Sorts ClientDS1 by the index "Indice1" on "MEM_Veiculo;MEM_Data".
    virtual void OrdenaEmMemoria();

  private:
    bool FHorimetro;
};

class TForm360 : public TRelatorioIntegrado {
  public:
    TForm360(TDM& DM, IDadosRelatorio& Dados) : TRelatorioIntegrado(DM, Dados, false) {}
};

class TForm362 : public TRelatorioIntegrado {
  public:
    TForm362(TDM& DM, IDadosRelatorio& Dados) : TRelatorioIntegrado(DM, Dados, true) {}
};

} // namespace quelmaro
