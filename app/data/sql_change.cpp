/*
 * Prepares parameterised statements on a query and runs changes as one transaction. A caller
 * passes GravaEmTransacao a function that calls ExecutaSql, so an error from any statement reaches
 * the rollback there.
 */
#include "app/data/sql_change.h"

#include "components/velqor_database.h"
#include "components/velqor_query.h"

namespace quelmaro {

namespace {

// Values go in by position: the first to parameter 0, the second to parameter 1. Sql needs at
// least as many parameters as Valores has values.
void Prepara(velqor::TVELQORQuery& Query, std::string_view Sql,
             std::initializer_list<velqor::Variant> Valores) {
    Query.Close();
    Query.SetSQL(Sql);
    int32_t Indice = 0;
    for (const velqor::Variant& Valor : Valores) {
        // A parameter of an earlier text keeps its type: each value brings
        // its own.
        velqor::TVELQORParam* Param = Query.Params()[Indice++];
        Param->SetDataType(velqor::ftUnknown);
        Param->SetValue(Valor);
    }
}

} // namespace

void GravaEmTransacao(velqor::TVELQORDatabase& Database1, const std::function<void()>& Altera) {
    // Outside the try: a start that fails has nothing to roll back.
    Database1.StartTransaction();
    try {
        Altera();
        Database1.Commit(true);
    } catch (...) {
        // An error of the rollback itself is swallowed so that the caller gets the first one.
        try {
            if (Database1.InTransaction()) Database1.Rollback();
        } catch (...) {
        }
        throw;
    }
}

void ExecutaSql(velqor::TVELQORQuery& Query, std::string_view Sql,
                std::initializer_list<velqor::Variant> Valores) {
    Prepara(Query, Sql, Valores);
    try {
        Query.ExecSQL();
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
}

void AbreSql(velqor::TVELQORQuery& Query, std::string_view Sql,
             std::initializer_list<velqor::Variant> Valores) {
    Prepara(Query, Sql, Valores);
    Query.Open();
}

} // namespace quelmaro
