#pragma once
// The program's main block, over an application object the caller made:
// the database components started, the application titled, the standard
// dialogs in Portuguese, the data module, then the main window with its
// overlay, and the message loop. Answers the loop's exit code.

#include <QString>

#include <functional>

namespace quelmaro {

class TForm000View;
class TJanelas;

struct TInicioPrograma {
    // The folder the program works in (its executable's, as a rule).
    QString Pasta;
    // The executable's full name.
    QString Executavel;
    // Called once the main window shows and the message loop runs.
    std::function<void(TForm000View& Janela)> AoIniciar;
    // Registers the windows of the subsystems above the application (the
    // reports), before the main window is made.
    std::function<void(TJanelas& Janelas)> RegistraJanelas;
};

int ExecutaPrograma(const TInicioPrograma& Inicio);

// The process's number and date formats as the whole program reads and
// writes them: day/month/year with '/', ',' for decimals and '.' for
// thousands. ExecutaPrograma sets them first, before any window or data.
void AplicaFormatosDoPrograma();

} // namespace quelmaro
