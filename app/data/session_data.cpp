/*
 * Binds the data module's components to one folder and reads from them what the main window needs.
 * AbreBanco comes first, since both reads work on the database it connects. Each read copies its
 * values into plain records, turned from engine text to QString, and closes its component again,
 * also when reading a field throws.
 */
#include "app/data/session_data.h"

#include "app/data/data_module.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

void TDadosSessao::AbreBanco(const QString& Pasta) {
    const std::string Folder = velqor::AnsiFromText(Pasta);
    FDM.Database1->Close();
    // The folder is set between Close and Open, for the database as for the session; the database
    // opens last, on a session that already has its private folder.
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

TConfiguracao TDadosSessao::LeConfiguracao() {
    velqor::TVELQORTable& Config = *FDM.T03_Config;
    Config.Open();
    TConfiguracao Configuracao;
    // A missing column or a failed conversion must not leave the table open, so it is closed
    // before the error goes on.
    try {
        Configuracao.PedeSenha = Config.FieldByName("T03_PedeSenha")->AsBoolean();
        Configuracao.MarSup = Config.FieldByName("T03_MarSup")->AsInteger();
        Configuracao.Rodape = velqor::TextFromAnsi(Config.FieldByName("T03_Rodape")->AsString());
        Configuracao.ArqFoto = velqor::TextFromAnsi(Config.FieldByName("T03_ArqFoto")->AsString());
        Configuracao.PastaBackup = velqor::TextFromAnsi(Config.FieldByName("T03_PastaBackup")->AsString());
        Configuracao.Relatorio = Config.FieldByName("T03_Relatorio")->AsBoolean();
    } catch (...) {
        Config.Close();
        throw;
    }
    Config.Close();
    return Configuracao;
}

std::vector<QString> TDadosSessao::AcoesNegadas(int32_t NumUsuario) {
    velqor::TVELQORQuery& Query = *FDM.Query0;
    // Query0 also serves the settings changes, so an earlier use is closed and its text cleared
    // before this statement goes in.
    Query.Close();
    Query.SQL().Clear();
    Query.SQL().Add("Select * From T02_ACES Where T02_NumUsuario = :P00");
    Query.Params()[0]->SetAsInteger(NumUsuario);
    std::vector<QString> Acoes;
    try {
        Query.Open();
        // A user without rows in T02_ACES gives an empty list, which means nothing is denied.
        for (; !Query.Eof(); Query.Next())
            Acoes.push_back(velqor::TextFromAnsi(Query.FieldByName("T02_Acao")->AsString()));
    } catch (...) {
        Query.Close();
        throw;
    }
    Query.Close();
    return Acoes;
}

} // namespace quelmaro
