#pragma once
// The main window's data on the database components: a session and the
// database "Database1" bound to it, moved to the program's folder at start
// (the folder's lock file opens with the database) and closed at the end.
// Until the settings table has its component, the settings read are those
// the install step writes and no action is denied.

#include "app/main_window_data.h"

#include <memory>

namespace velqor {
class TComponent;
class TVELQORDatabase;
class TVELQORSession;
} // namespace velqor

namespace quelmaro {

class TDadosSessao : public IDadosPrincipal {
  public:
    // Needs the components started (velqor::TComponentsStart).
    TDadosSessao();
    ~TDadosSessao() override;

    void AbreBanco(const QString& Pasta) override;
    void FechaBanco() override;
    TConfiguracaoPrincipal LeConfiguracao() override;
    std::vector<QString> AcoesNegadas(int32_t NumUsuario) override;

    velqor::TVELQORSession& Session1() { return *FSession1; }
    velqor::TVELQORDatabase& Database1() { return *FDatabase1; }

  private:
    // Owns the session and the database, as a data module does.
    std::unique_ptr<velqor::TComponent> FModulo;
    velqor::TVELQORSession* FSession1;
    velqor::TVELQORDatabase* FDatabase1;
};

} // namespace quelmaro
