#include "app/install/statement_runner.h"

#include <string>

#include "components/velqor_database.h"
#include "components/velqor_query.h"

namespace quelmaro {

void RunStatement(velqor::TVELQORDatabase& Database, const TScriptStatement& Statement) {
    velqor::TVELQORQuery query;
    query.SetSessionName(Database.SessionName());
    query.SetDatabaseName(Database.DatabaseName());
    // The statement stands where it stood in the script, so that the
    // engine's error positions name the script's line and column.
    std::string text(static_cast<size_t>(Statement.Line - 1), '\n');
    text.append(static_cast<size_t>(Statement.Column - 1), ' ');
    text += Statement.Text;
    query.SQL().SetText(text);
    query.ExecSQL();
}

} // namespace quelmaro
