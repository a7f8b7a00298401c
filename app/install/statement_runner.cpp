#include "app/install/statement_runner.h"

#include <string>

#include "components/velqor_database.h"
#include "engine/sql/query_statement.h"

namespace quelmaro {

void RunStatement(velqor::TVELQORDatabase& Database, const TScriptStatement& Statement) {
    velqor::TQueryStatement statement(*Database.Handle());
    statement.PrepareStatement(Statement.Text, Statement.Line, Statement.Column);
    velqor::TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
}

} // namespace quelmaro
