#pragma once
// The entry windows of the program, made by class name: fuellings
// (TForm200 to TForm206, equipment TForm250 to TForm256), oil changes
// (TForm210 to TForm216, TForm260 to TForm266) and other expenses (TForm220
// to TForm226, TForm270 to TForm276), each its logic in its view.

#include "app/main_window/window_registry.h"

namespace quelmaro {

void RegistraLancamentos(TJanelas& Janelas);

} // namespace quelmaro
