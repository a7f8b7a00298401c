#pragma once
// The walk of the period reports over their rows in the client dataset,
// ordered by vehicle name and date: at each change of vehicle name the
// vehicle's last reading before the period is read on the scratch query
// (its latest date; on equal dates the row the engine returns last), and
// every row gets the distance (or hours) and the days since the reading
// before it. The fuelling reports also get the consumption (km per litre
// or litres per hour) and the litres that count in the vehicle's average.
//
// A row whose reading equals the one before keeps distance and days at 0
// and the next row measures from the older reading. A row without an
// earlier reading (the vehicle's first ever) shows no distance, no days
// and no consumption, and its litres do not count in the average. A
// fuelling whose litres exceed its reading shows zeros, yet the next row
// measures from it; a fuelling of 0 litres has a consumption of 0.

#include "engine/support/calendar.h"

#include <QString>

#include <string>
#include <vector>

namespace velqor {
class TClientDataSet;
class TVELQORQuery;
} // namespace velqor

namespace quelmaro {

// How a report turns a distance and its litres into a consumption.
enum class TConsumo {
    Nenhum,        // oil changes, other expenses: distance and days only
    KmPorLitro,    // vehicles: distance / litres
    LitrosPorHora, // equipment: litres / hours
};

// What sets one report's walk apart, as data.
struct TPercursoLeituras {
    // The entry table and the prefix of its fields ("T07_ABAS", "T07").
    std::string Tabela;
    std::string Prefixo;
    // The previous-reading query's order line.
    std::string Ordem;
    // The rows' days column ("qDiasAbastec", "qDiasTrocas", "qDiasOutras").
    std::string Dias;
    TConsumo Consumo = TConsumo::Nenhum;

    // The previous-reading query's lines: the readings of vehicle :P01
    // before :P00, in Ordem. Its last row is the reading the walk takes.
    std::vector<std::string> LinhasAnterior() const;
    // The walk reads that row in two steps instead of making every reading
    // before the period into rows: the latest date of the readings before
    // :P00 of each vehicle that has any (UmVeiculo: of vehicle :P01 only),
    // once for all the vehicles listed, then the readings of vehicle :P01
    // on date :P00 in Ordem, whose last row is the previous-reading query's
    // last.
    std::vector<std::string> LinhasUltimasDatas(bool UmVeiculo) const;
    std::vector<std::string> LinhasNaData() const;
};

// The fuelling reports' walk ("T07_ABAS", by date; equipment: by date and
// reading).
TPercursoLeituras PercursoAbastecimentos(bool Horimetro);

// Walks Rows (open, in vehicle-name order) from the first row to the end,
// writing qKmRodado, the days column and, for fuellings, qKmLitro and
// qLitros; the readings before Inicio come from UltimaData and NaData (two
// distinct queries, closed, their SQL replaced by LinhasUltimasDatas and
// LinhasNaData, NaData prepared once for all the vehicles, left holding the
// last lookup). Rows is left on its first row. The computed columns are
// never applied, so Rows logs no change during the walk (its own setting
// comes back after it).
// Answers how many previous readings were looked up (one per vehicle). An
// engine failure goes on to the caller.
int PercorreLeituras(velqor::TClientDataSet& Rows, velqor::TVELQORQuery& UltimaData,
                     velqor::TVELQORQuery& NaData, velqor::TDateTime Inicio,
                     const TPercursoLeituras& Percurso);

// The vehicle's average as the group footer writes it: 6 significant
// digits with thousands and 2 decimals ("12.345,70"); a million or more is
// written in full, never in exponent form.
QString TextoMedia(double Valor);

} // namespace quelmaro
