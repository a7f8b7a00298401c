#pragma once
// The one running copy of the program per user: an exclusive, non-blocking
// flock on a lock file that lasts as long as this object (and goes with the
// process, however it ends).

#include <QString>

namespace quelmaro {

// "MarvistoQuelmaro3.OnlyOne" in $XDG_RUNTIME_DIR (the user's own folder);
// without it, in the temporary folder with the user id behind the name.
QString ArquivoInstanciaUnica();

class TInstanciaUnica {
  public:
    TInstanciaUnica() = default;
    ~TInstanciaUnica();
    TInstanciaUnica(const TInstanciaUnica&) = delete;
    TInstanciaUnica& operator=(const TInstanciaUnica&) = delete;

    // Takes the lock on Arquivo, made when absent. Answers False when
    // another open of that file holds it. A file that cannot be opened at
    // all stops nobody: the check then answers True.
    bool Obtem(const QString& Arquivo);

  private:
    int FDescritor = -1;
};

} // namespace quelmaro
