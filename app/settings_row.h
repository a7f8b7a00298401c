#pragma once
// The settings row of T03_CONF as the tool windows reach it: the database
// and its settings table, and one change of the row made in a transaction
// of the database.

#include <functional>

namespace velqor {
class TVELQORDatabase;
class TVELQORTable;
} // namespace velqor

namespace quelmaro {

struct TBancoConfiguracao {
    velqor::TVELQORDatabase& Database1;
    velqor::TVELQORTable& T03_Config;
};

// Opens T03_Config in a transaction of Database1, lets Altera set fields of
// the row being edited, posts it, closes the table and commits with a
// forced flush. A failure cancels, closes, rolls back and goes on to the
// caller.
void GravaConfiguracao(TBancoConfiguracao Banco, const std::function<void(velqor::TVELQORTable&)>& Altera);

} // namespace quelmaro
