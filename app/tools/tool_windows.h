#pragma once
// The small tool windows of the "Sistema" area, as the main window's
// actions open them: settings, style, about box, version history and the
// update check.

#include "app/main_window/window_registry.h"
#include "app/tools/style_window.h"

namespace quelmaro {

void RegistraFerramentas(TJanelas& Janelas, TBancoConfiguracao Banco);

} // namespace quelmaro
