#pragma once
// The windows the program has, by class name ("TForm120"): each window
// registers how it is made. The main window opens an action's window
// through this list; an action whose window is not in it opens nothing.

#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace quelmaro {

class TDM;

class TJanelas {
  public:
    // Makes the window; the caller owns it (a tab's window goes to the MDI
    // area, a modal one is freed when it closes).
    using TCria = std::function<QWidget*(TDM& DM, QWidget* Parent)>;

    void Registra(const QString& Classe, TCria Cria) { FJanelas[Classe] = std::move(Cria); }
    // How a window of that class is made, or nullptr.
    const TCria* Procura(const QString& Classe) const {
        const auto Found = FJanelas.find(Classe);
        return Found == FJanelas.end() ? nullptr : &Found->second;
    }

  private:
    std::map<QString, TCria> FJanelas;
};

} // namespace quelmaro
