#pragma once
// How the tool windows change the tables: statements run on a query inside
// a transaction of the database, committed with a forced flush; a failure
// rolls the transaction back and goes on to the caller.

#include "platform/data/variant.h"

#include <functional>
#include <initializer_list>
#include <string_view>

namespace velqor {
class TVELQORDatabase;
class TVELQORQuery;
} // namespace velqor

namespace quelmaro {

// Runs Altera inside a transaction of Database1 and commits it with a
// forced flush. A failure rolls back and goes on to the caller.
void GravaEmTransacao(velqor::TVELQORDatabase& Database1, const std::function<void()>& Altera);

// Runs Sql on Query with Valores as its parameters in order (":P00",
// ":P01" ...) and closes it.
void ExecutaSql(velqor::TVELQORQuery& Query, std::string_view Sql,
                std::initializer_list<velqor::Variant> Valores);

// Opens Sql on Query with Valores as its parameters in order; the caller
// reads the rows and closes it.
void AbreSql(velqor::TVELQORQuery& Query, std::string_view Sql,
             std::initializer_list<velqor::Variant> Valores);

} // namespace quelmaro
