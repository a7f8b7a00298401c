#pragma once
// What the main window's logic asks of the windows around it: the tabs of
// its MDI tab bar, and opening a window of a class in a tab or as a modal
// dialog. A class whose window the program does not have opens nothing.

#include <QString>

namespace quelmaro {

class IJanelasPrincipal {
  public:
    virtual ~IJanelasPrincipal() = default;

    virtual int ContaAbas() const = 0;
    virtual QString CaptionAba(int Indice) const = 0;
    virtual void AtivaAba(int Indice) = 0;
    // Closes every tab's window; answers whether all closed.
    virtual bool FechaAbas() = 0;

    // Whether the program has a window of that class.
    virtual bool ExisteJanela(const QString& Classe) const = 0;
    // Makes a window of that class in a new last tab of that caption.
    virtual void AbreEmAba(const QString& Classe, const QString& Caption) = 0;
    // Makes a window of that class, shows it modally and frees it.
    virtual void AbreModal(const QString& Classe) = 0;
};

} // namespace quelmaro
