#pragma once
// The windows of users and their access, as the main window opens them:
// the login (TForm070), the password change (TForm013), the rights window
// (TForm052) and the user register (TForm060 insert, TForm062 edit,
// TForm064 delete).

#include "app/main_window/window_registry.h"

namespace quelmaro {

void RegistraUsuarios(TJanelas& Janelas);

} // namespace quelmaro
