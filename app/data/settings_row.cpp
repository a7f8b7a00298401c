/*
 * Changes the settings row by handing ExecutaSql on Query0 to GravaEmTransacao as one
 * transaction's work.
 */
#include "app/data/settings_row.h"

#include "app/data/sql_change.h"

namespace quelmaro {

void GravaConfiguracao(TBancoConfiguracao Banco, std::string_view Sql,
                       std::initializer_list<velqor::Variant> Valores) {
    GravaEmTransacao(Banco.Database1, [&] { ExecutaSql(Banco.Query0, Sql, Valores); });
}

} // namespace quelmaro
