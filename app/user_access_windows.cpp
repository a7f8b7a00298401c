#include "app/user_access_windows.h"

#include "app/login_window.h"

#include <memory>

namespace quelmaro {

void RegistraUsuarios(TJanelas& Janelas) {
    // The failed logins count over the whole run.
    auto Falhas = std::make_shared<int>(0);
    Janelas.Registra("TForm070",
                     [Falhas](TDM& DM, QWidget* Parent) { return new TForm070View(DM, *Falhas, Parent); });
}

} // namespace quelmaro
