#pragma once
// The report windows the program has, registered by class name so that the
// main window's actions open them modally: the six register lists and the
// period reports. Each window reads through the report data Dados makes
// for it.

#include "app/reports/report_data.h"

#include <functional>
#include <memory>

namespace quelmaro {

class TDM;
class TJanelas;

using TCriaDadosRelatorio = std::function<std::unique_ptr<IDadosRelatorio>(TDM& DM)>;

void RegistraRelatorios(TJanelas& Janelas, TCriaDadosRelatorio Dados);

} // namespace quelmaro
