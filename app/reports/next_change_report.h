#pragma once
// The next oil changes (TForm345 vehicles, TForm347 equipment): every
// active vehicle, or the one chosen, with the date and reading of its last
// oil change and the reading at which the next is due. One query per
// listed vehicle reads its changes and takes the last one the engine
// returns by date (on equal dates, the row it returns last); a vehicle
// never changed prints with an empty date and blank readings.

#include "app/reports/period_report.h"

#include <string>
#include <vector>

namespace quelmaro {

class TProximasTrocas : public TRelatorioPeriodo {
  public:
    // The vehicles, the changes of each; False with "Não houve trocas de
    // óleo até o momento." when no vehicle qualifies.
    bool Validacao() override;
    // The vehicles' query for the choice made now.
    std::vector<std::string> LinhasSQL() const;
    // The oil-change queries the last preparation ran.
    int ConsultasTrocas() const { return FConsultas; }

  protected:
    TProximasTrocas(TDM& DM, IDadosRelatorio& Dados, bool Horimetro);

  private:
    bool FHorimetro;
    int FConsultas = 0;
};

class TForm345 : public TProximasTrocas {
  public:
    TForm345(TDM& DM, IDadosRelatorio& Dados) : TProximasTrocas(DM, Dados, false) {}
};

class TForm347 : public TProximasTrocas {
  public:
    TForm347(TDM& DM, IDadosRelatorio& Dados) : TProximasTrocas(DM, Dados, true) {}
};

} // namespace quelmaro
