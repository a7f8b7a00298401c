#pragma once
// The view of a statement or chart over the fleet: the report window's view
// with the radio group "RadioGroup1" (when the window has it), the period
// ("GroupBoxPeriodo" with the date edits "frData1" and "frData2") or the
// year ("GroupBoxAno" with "frAno"), the lookup ("GroupBoxLookup" with the
// combo of the window's lookup name) and the check box "CheckBox1", bound
// to the logic's choices.

#include "app/reports/fleet_choices.h"
#include "app/reports/report_window_view.h"

#include <memory>

namespace quelmaro {

struct TControlesFrota {
    bool Inclusao = true;
    enum { Periodo, Ano } Tempo = Periodo;
};

TForm960View* CriaJanelaFrota(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                              std::unique_ptr<TRelatorioFrota> Form, QWidget* Parent,
                              TControlesFrota Controles);

} // namespace quelmaro
