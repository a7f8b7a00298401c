#pragma once
// The Portuguese texts of the platform's standard dialogs: the buttons of
// message boxes and button boxes ("&Sim", "&Não", "Cancelar", ...) and the
// standard dialog titles ("Atenção") from the table here, and every other
// text of Qt's own dialogs (print, file, colour, ...) from Qt's Brazilian
// Portuguese catalogue. ChangeValues installs them for the whole process,
// once; later dialogs show them.

#include <QString>

namespace velqor {

class TTraducao {
  public:
    // Installs the texts; needs the application object. Calling it again
    // does nothing. Qt's catalogue is read from QtFolder, by default the
    // folder of Qt's translations; where it is missing the table alone is
    // installed.
    static void ChangeValues();
    static void ChangeValues(const QString& QtFolder);
    // The Portuguese text of a standard text of the platform, or Text itself
    // when it is none.
    static QString Translate(const QString& Text);
};

} // namespace velqor
