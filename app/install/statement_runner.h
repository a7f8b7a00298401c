#pragma once
// Runs one statement of a script on a connected database. The one place
// where the install step reaches the SQL engine, so that it can move to the
// query component's ExecSQL in one step.

#include "app/install/sql_script.h"

namespace velqor {
class TVELQORDatabase;
}

namespace quelmaro {

// Prepares and runs Statement (the engine's Windows-1252 text); an engine
// failure propagates as EVELQOREngineError.
void RunStatement(velqor::TVELQORDatabase& Database, const TScriptStatement& Statement);

} // namespace quelmaro
