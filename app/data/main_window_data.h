#pragma once
// What the main window needs of the database, behind one interface that the
// data module serves: binding the database to the program's folder and
// closing it, the settings row of T03_CONF, and the actions the rights table
// T02_ACES denies a user (by their captions, as the rights window stores
// them).

#include "app/data/settings_row.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace quelmaro {

class IDadosPrincipal {
  public:
    virtual ~IDadosPrincipal() = default;
    // Moves the database and the session's private folder to Pasta and
    // connects the database there.
    virtual void AbreBanco(const QString& Pasta) = 0;
    virtual void FechaBanco() = 0;
    virtual TConfiguracao LeConfiguracao() = 0;
    // The texts of the user's rows of T02_ACES.
    virtual std::vector<QString> AcoesNegadas(int32_t NumUsuario) = 0;
};

} // namespace quelmaro
