#pragma once
// The small tool windows of the "Sistema" area, as the main window's
// actions open them: settings, style, about box, version history and the
// update check.

#include "app/style_window.h"
#include "app/window_registry.h"

namespace quelmaro {

void RegistraFerramentas(TJanelas& Janelas, TBancoConfiguracao Banco);

} // namespace quelmaro
