/*
 * Points the data module's database and session at a folder, reads the settings through its table
 * and closes the database at the end. Text is ANSI on the component side and QString on the
 * caller's, so strings are converted in both directions here.
 */
#include "app/session_data.h"

#include "app/data_module.h"
#include "components/velqor_database.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

void TDadosSessao::AbreBanco(const QString& Pasta) {
    const std::string Folder = velqor::AnsiFromText(Pasta);
    // Both components are closed before their folders change, the database ahead of the session it
    // works in; they reopen in the opposite order.
    FDM.Database1->Close();
    FDM.Database1->SetDirectory(Folder);
    FDM.Session1->Close();
    FDM.Session1->SetPrivateDir(Folder);
    FDM.Session1->SetAutoSessionName(true);
    FDM.Session1->Open();
    FDM.Database1->Open();
}

void TDadosSessao::FechaBanco() {
    FDM.Database1->Close();
}

TConfiguracaoPrincipal TDadosSessao::LeConfiguracao() {
    velqor::TVELQORTable& Config = *FDM.T03_Config;
    Config.Open();
    TConfiguracaoPrincipal Configuracao;
    try {
        Configuracao.PedeSenha = Config.FieldByName("T03_PedeSenha")->AsBoolean();
        Configuracao.MarSup = Config.FieldByName("T03_MarSup")->AsInteger();
        Configuracao.Rodape = velqor::TextFromAnsi(Config.FieldByName("T03_Rodape")->AsString());
        Configuracao.ArqFoto = velqor::TextFromAnsi(Config.FieldByName("T03_ArqFoto")->AsString());
        Configuracao.PastaBackup = velqor::TextFromAnsi(Config.FieldByName("T03_PastaBackup")->AsString());
        Configuracao.Relatorio = Config.FieldByName("T03_Relatorio")->AsBoolean();
    } catch (...) {
        // A field that fails to read must not leave the table open, so it is closed before the
        // error goes on.
        Config.Close();
        throw;
    }
    Config.Close();
    return Configuracao;
}

std::vector<QString> TDadosSessao::AcoesNegadas(int32_t) {
    return {};
}

} // namespace quelmaro
