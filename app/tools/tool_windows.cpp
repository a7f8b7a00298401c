/*
 * Registers the tool windows under their class names, each with a function that makes its view on
 * request.
 */
#include "app/tools/tool_windows.h"

#include "app/tools/about_window.h"
#include "app/tools/settings_window.h"
#include "app/tools/update_window.h"
#include "app/tools/version_history.h"

namespace quelmaro {

// No window is made here. The settings and style entries capture Banco by value, so they keep
// their own copy after this call returns.
void RegistraFerramentas(TJanelas& Janelas, TBancoConfiguracao Banco) {
    Janelas.Registra("TForm005", [](TDM& DM, QWidget* Parent) { return new TForm005View(DM, Parent); });
    Janelas.Registra("TForm010",
                     [Banco](TDM& DM, QWidget* Parent) { return new TForm010View(DM, Banco, Parent); });
    Janelas.Registra("TForm020", [](TDM&, QWidget* Parent) { return new TForm020View(Parent); });
    Janelas.Registra("TForm080", [](TDM& DM, QWidget* Parent) { return new TForm080View(DM, Parent); });
    Janelas.Registra("TForm090",
                     [Banco](TDM& DM, QWidget* Parent) { return new TForm090View(DM, Banco, Parent); });
}

} // namespace quelmaro
