#pragma once
// Engine text is single-byte Windows-1252; the screen speaks QString. These
// two carry text across that boundary. A character the code page lacks
// becomes '?' on its way into the engine.

#include <QString>

#include <string>
#include <string_view>

namespace velqor {

// The text of an engine string for the screen.
QString TextFromAnsi(std::string_view Text);
// The engine string of a screen text.
std::string AnsiFromText(const QString& Text);

} // namespace velqor
