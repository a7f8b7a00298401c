#pragma once
// The main window's data on the data module's components: Database1 and
// Session1 moved to the program's folder (the folder's lock file opens with
// the database) and closed at the end, the settings row read through
// T03_Config, and the actions denied to a user read through Query0.

#include "app/data/main_window_data.h"

namespace quelmaro {

class TDM;

class TDadosSessao : public IDadosPrincipal {
  public:
    explicit TDadosSessao(TDM& DM) : FDM(DM) {}

    void AbreBanco(const QString& Pasta) override;
    void FechaBanco() override;
    TConfiguracao LeConfiguracao() override;
    std::vector<QString> AcoesNegadas(int32_t NumUsuario) override;

  private:
    TDM& FDM;
};

} // namespace quelmaro
