#pragma once
// The views of the period reports: the report window's view with the
// choices the logic has: the group "GroupBox1" with the date edits
// "frData1" and "frData2" (earliest date 01/01/2001) joined by "a", the
// group "GroupBox2" with the vehicle lookup "T04_NUMVEICULO", the group
// "GroupBox3" with the supplier lookup "T10_NUMFORNEC", and the check box
// "CheckBox1" of the reports that print the observation, each bound to the
// logic's choices.

#include "app/reports/period_report.h"
#include "app/reports/report_window_view.h"

#include <memory>

namespace quelmaro {

TForm960View* CriaJanelaPeriodo(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                std::unique_ptr<TRelatorioPeriodo> Relatorio, QWidget* Parent);

} // namespace quelmaro
