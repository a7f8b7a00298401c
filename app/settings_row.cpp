/*
 * Makes one change to the settings row so that it is either committed whole or undone, with the
 * caller's function run between Edit and Post.
 */
#include "app/settings_row.h"

#include "components/velqor_database.h"
#include "components/velqor_table.h"

namespace quelmaro {

void GravaConfiguracao(TBancoConfiguracao Banco, const std::function<void(velqor::TVELQORTable&)>& Altera) {
    velqor::TVELQORTable& Tabela = Banco.T03_Config;
    try {
        Banco.Database1.StartTransaction();
        Tabela.Open();
        Tabela.Edit();
        Altera(Tabela);
        Tabela.Post();
        Tabela.Close();
        Banco.Database1.Commit(true);
    } catch (...) {
        try {
            // Already inactive when Commit is what failed, since the table closes before it.
            if (Tabela.Active()) {
                Tabela.Cancel();
                Tabela.Close();
            }
        } catch (...) {
        }
        // Cleanup errors are swallowed separately so the first one reaches the caller.
        try {
            if (Banco.Database1.InTransaction()) Banco.Database1.Rollback();
        } catch (...) {
        }
        throw;
    }
}

} // namespace quelmaro
