#pragma once
// The settings row of T03_CONF as the tool windows reach it: the database,
// its settings table and the query the windows change it with, and one
// change of the row as an UPDATE in a transaction of the database.

#include "platform/data/variant.h"

#include <initializer_list>
#include <string_view>

namespace velqor {
class TVELQORDatabase;
class TVELQORQuery;
class TVELQORTable;
} // namespace velqor

namespace quelmaro {

struct TBancoConfiguracao {
    velqor::TVELQORDatabase& Database1;
    velqor::TVELQORTable& T03_Config;
    velqor::TVELQORQuery& Query0;
};

// Runs Sql on Query0 with Valores as its parameters in order, in a
// transaction of Database1 committed with a forced flush. A failure rolls
// back and goes on to the caller.
void GravaConfiguracao(TBancoConfiguracao Banco, std::string_view Sql,
                       std::initializer_list<velqor::Variant> Valores);

} // namespace quelmaro
