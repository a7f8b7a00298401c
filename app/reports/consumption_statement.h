#pragma once
// The average consumption statements over a period: TForm380 (vehicles, km
// per litre) and TForm382 (equipment, litres per hour), both "Demonstrativo
// da Média de Consumo".
//
// The fuellings of the period (deleted ones never; those of deactivated
// vehicles only with CheckBox1 ticked or the vehicle chosen) are read in
// vehicle-name order and walked as the fuelling reports walk them
// (period_walk.h): the vehicles find their last reading before the period
// by date (equipment: by date and reading). Only the group footer prints,
// one line per vehicle: the name, the reading of its last row, the sums of
// litres and value, the average consumption (the group's distance over the
// litres that count; equipment: those litres over the hours) and the mean
// of the days between fuellings, rounded half away from zero.

#include "app/reports/fleet_choices.h"
#include "app/reports/period_walk.h"

#include <string>
#include <vector>

namespace quelmaro {

class TMediaConsumo : public TRelatorioFrota {
  public:
    bool Validacao() override;

    // The SQL of the fuellings for the choices made now.
    std::vector<std::string> LinhasSQL() const;

    // The group footer's average consumption and mean interval of days.
    velqor::TReportObject* ppMedia = nullptr;
    velqor::TReportObject* ppIntervalo = nullptr;

  protected:
    TMediaConsumo(TDM& DM, IDadosRelatorio& Dados, bool Horimetro);

    void ValoresIniciais() override;

  private:
    void ppGroupFooterBand1BeforePrint();

    bool FHorimetro;
    TPercursoLeituras FPercurso;
    // The footer's hidden sums and row count the two labels are computed
    // from.
    velqor::TReportObject* FLitros = nullptr;
    velqor::TReportObject* FKmRodado = nullptr;
    velqor::TReportObject* FQLitros = nullptr;
    velqor::TReportObject* FDias = nullptr;
    velqor::TReportObject* FLinhas = nullptr;
};

class TForm380 : public TMediaConsumo {
  public:
    TForm380(TDM& DM, IDadosRelatorio& Dados);
};

class TForm382 : public TMediaConsumo {
  public:
    TForm382(TDM& DM, IDadosRelatorio& Dados);
};

// The mean interval of days as the footer writes it: "###,###,##0", the
// half rounded away from zero (7,5 is "8").
QString TextoIntervalo(double Dias, double Linhas);

} // namespace quelmaro
