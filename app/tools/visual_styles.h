#pragma once
// The program's visual styles: the system style (the one the platform gave
// the program at start), then the eleven styles built into the program,
// each a Qt style with a palette of its own. The look only: no style
// changes what a window does. A style is chosen by its name as the style
// window lists it; T03_Skin stores its index in that list.

#include <QString>
#include <QStringList>

namespace quelmaro {

// The name of the system style, first in the list.
inline const QString EstiloSistema = QStringLiteral("Sistema");

// Every style's name, the system style first, then the built-in ones in the
// order of their resources (AMETHYSTKAMRI ... TURQUOISEGRAY), as words.
const QStringList& NomesEstilos();

// The name at Indice in that list, or empty when Indice is outside it.
QString NomeEstilo(int Indice);

// The style the program shows now.
const QString& EstiloAtivo();

// Shows the style of that name in every window of the program; an unknown
// name changes nothing and answers False.
bool AplicaEstilo(const QString& Nome);

} // namespace quelmaro
