#pragma once
// Runs one statement of a script on a connected database through the query
// component.

#include "app/install/sql_script.h"

namespace velqor {
class TVELQORDatabase;
}

namespace quelmaro {

// Runs Statement (the engine's Windows-1252 text) with TVELQORQuery.ExecSQL
// on Database; an engine failure propagates as EVELQOREngineError.
void RunStatement(velqor::TVELQORDatabase& Database, const TScriptStatement& Statement);

} // namespace quelmaro
