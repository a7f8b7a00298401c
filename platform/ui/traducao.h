#pragma once
// The Portuguese texts of the platform's standard dialogs: the buttons of
// message boxes and button boxes ("&Sim", "&Não", "Cancelar", ...) and the
// standard dialog titles ("Atenção"). ChangeValues installs them for the
// whole process, once; later dialogs show them.

#include <QString>

namespace velqor {

class TTraducao {
  public:
    // Installs the texts; needs the application object. Calling it again
    // does nothing.
    static void ChangeValues();
    // The Portuguese text of a standard text of the platform, or Text itself
    // when it is none.
    static QString Translate(const QString& Text);
};

} // namespace velqor
