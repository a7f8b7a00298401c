#pragma once
// The register windows of the program, made by class name: fuel types
// (TForm100 to TForm106), expense types (TForm110 to TForm116), vehicles
// (TForm120 to TForm126), suppliers (TForm130 to TForm136) and equipment
// (TForm140 to TForm146), each its logic in its view.

#include "app/main_window/window_registry.h"

namespace quelmaro {

void RegistraCadastros(TJanelas& Janelas);

} // namespace quelmaro
