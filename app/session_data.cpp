#include "app/session_data.h"

#include "components/velqor_database.h"
#include "components/velqor_session.h"

#include <QStringEncoder>

namespace quelmaro {

namespace {

// A folder name as the engine takes it: Windows-1252.
std::string AnsiFromText(const QString& Text) {
    QStringEncoder Encoder("windows-1252");
    const QByteArray Bytes = Encoder(Text);
    return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

} // namespace

TDadosSessao::TDadosSessao() : FModulo(std::make_unique<velqor::TComponent>()) {
    FModulo->SetName("DM");
    FSession1 = new velqor::TVELQORSession(FModulo.get());
    FSession1->SetName("Session1");
    FSession1->SetSessionName("Session1");
    FSession1->SetForceBufferFlush(true);
    FDatabase1 = new velqor::TVELQORDatabase(FModulo.get());
    FDatabase1->SetName("Database1");
    FDatabase1->SetDatabaseName("Database1");
    FDatabase1->SetSessionName(FSession1->SessionName());
    FSession1->Open();
}

TDadosSessao::~TDadosSessao() = default;

void TDadosSessao::AbreBanco(const QString& Pasta) {
    const std::string Folder = AnsiFromText(Pasta);
    FDatabase1->Close();
    FDatabase1->SetDirectory(Folder);
    FSession1->Close();
    FSession1->SetPrivateDir(Folder);
    FSession1->SetAutoSessionName(true);
    FSession1->Open();
    FDatabase1->Open();
}

void TDadosSessao::FechaBanco() {
    FDatabase1->Close();
}

TConfiguracaoPrincipal TDadosSessao::LeConfiguracao() {
    TConfiguracaoPrincipal Configuracao;
    Configuracao.PedeSenha = false;
    Configuracao.MarSup = 10;
    Configuracao.Relatorio = true;
    return Configuracao;
}

std::vector<QString> TDadosSessao::AcoesNegadas(int32_t) {
    return {};
}

} // namespace quelmaro
