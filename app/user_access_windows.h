#pragma once
// The windows of users and their access, as the main window opens them:
// the login (TForm070).

#include "app/window_registry.h"

namespace quelmaro {

void RegistraUsuarios(TJanelas& Janelas);

} // namespace quelmaro
