#include "app/records/record_insert_window.h"

#include "platform/data/client_dataset.h"

namespace quelmaro {

TForm940::TForm940(TDM& DM, QString Nome) : TJanelaRegistro(DM, std::move(Nome)) {
    Controls["BotaoOK"].SetHint(QStringLiteral("Efetiva a inclusão do registro."));
    Controls["BotaoCancela"].SetHint(QStringLiteral("Cancela a inclusão do registro."));
}

void TForm940::FormCreate() {
    Controls["TabSheet1"].SetVisible(true);
    Controls["TabSheet2"].SetVisible(false);
    AtivaPagina(TPagina::TabSheet1);
}

void TForm940::FormActivate() {
    if (!DM().vProgramaAberto) return;
    LigaConsultas();
    if (ClientDS1().Active()) {
        Controls.SetFocus(PrimeiroControle());
        return;
    }
    vCampoChave = CampoChave();
    if (!AbreTabela(SqlVazio())) Mensagem(TextoLeitura, velqor::TMessageType::Error);
    // Without its set the window has no row to append.
    if (ClientDS1().Active()) NovoRegistro();
}

void TForm940::NovoRegistro() {
    ClientDS1().Append();
    Padroes();
    Controls.SetFocus(PrimeiroControle());
}

bool TForm940::Falha(const QString& Texto, const QString& Controle) {
    Mensagem(Texto, velqor::TMessageType::Error);
    Controls.SetFocus(Controle);
    return false;
}

void TForm940::BotaoOKClick() {
    velqor::TClientDataSet& Conjunto = ClientDS1();
    if (!Conjunto.Active()) return;
    AtualizaRegistro();
    if (!Verifica()) return;
    AntesDeGravar();
    if (!Grava()) {
        Falha(TextoGravacao, PrimeiroControle());
        return;
    }
    Mensagem(TextoSucesso, velqor::TMessageType::Information);
    Conjunto.Refresh();
    NovoRegistro();
}

void TForm940::BotaoCancelaClick() {
    velqor::TClientDataSet& Conjunto = ClientDS1();
    if (!Conjunto.Active()) return;
    // A text an edit holds that its field cannot take (a date that is no
    // date) is a change as much as one written: the cancel goes on.
    bool Recusado = false;
    try {
        AtualizaRegistro();
    } catch (const std::exception&) {
        Recusado = true;
    }
    // A row whose apply failed stays logged and counts as modified.
    if (!Recusado && !(EmEdicao() && Conjunto.Modified()) && Conjunto.ChangeCount() == 0) return;
    if (Pergunta(QStringLiteral("Confirma o cancelamento da inclusão ?"), IconeCancelamento()) ==
        velqor::mrYes) {
        Conjunto.Cancel();
        if (Conjunto.ChangeCount() > 0) Conjunto.CancelUpdates();
        NovoRegistro();
    } else {
        Controls.SetFocus(PrimeiroControle());
    }
}

} // namespace quelmaro
