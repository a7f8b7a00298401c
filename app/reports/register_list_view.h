#pragma once
// The views of the register lists: the report window's view with the check
// box "CheckBox1" of the four registers, or the radio group "RadioGroup2"
// of the supplier lists, bound to the list's choice.

#include "app/reports/register_list.h"
#include "app/reports/report_window_view.h"

#include <memory>

namespace quelmaro {

TForm960View* CriaJanelaRegistro(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                 std::unique_ptr<TListaRegistro> Lista, QWidget* Parent);
TForm960View* CriaJanelaFornecedores(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                     std::unique_ptr<TListaFornecedores> Lista, QWidget* Parent);

} // namespace quelmaro
