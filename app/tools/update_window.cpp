/*
 * Runs the update check behind a button and turns its answer into a message. TForm005 holds the
 * texts and decisions and needs no widget, so it can run without a window; TForm005View builds the
 * dialog and lends it closing and opacity through callbacks. The two share Visivel, which the
 * view's show and hide events keep current and which decides whether an answer is spoken and
 * whether the window closes.
 */
#include "app/tools/update_window.h"

#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::TMessageType;

TForm005::TForm005(TDM& DM, QString Endereco) : FDM(DM), FEndereco(std::move(Endereco)) {
    Controls["Form005"].SetCaption("Atualização do Software");
    Controls["Label2"].SetCaption("Assim que a operação terminar, execute a opção \"Reordenar Arquivos\".");
    Controls["Label1"].SetCaption(
        "Esta opção verifica se existe uma versão mais nova do Quelmaro do que a instalada neste computador. "
        "Nenhum arquivo é copiado ou alterado: havendo uma nova versão, o programa apenas avisa.");
    Controls["BotaoOK"].SetCaption("Verificar se existe alguma atualização para este software");
}

// Without a view nobody sets OnFecha, and closing then does nothing.
void TForm005::Fecha() {
    if (OnFecha) OnFecha();
}

// Blocks until VerificaAtualizacao answers, which its default limit bounds at 15 seconds. A newer
// version is told in both modes; the other two answers stay silent when Visivel is false, so an
// unattended run does not stop at a message.
void TForm005::BotaoOKClick() {
    const TResultadoAtualizacao Resultado = VerificaAtualizacao(FEndereco);
    switch (Resultado) {
    case TResultadoAtualizacao::NovaVersao:
        FDM.MyMessage("Já se encontra disponível uma nova atualização para esta versão.\rUtilize a opção "
                      "<Atualização> para realizar esta operação.",
                      "OK", TMessageType::Information, this);
        break;
    case TResultadoAtualizacao::SemAtualizacao:
        if (Visivel)
            FDM.MyMessage("Não existe atualização disponível no momento.", "OK", TMessageType::Error, this);
        break;
    case TResultadoAtualizacao::Falhou:
        if (Visivel)
            FDM.MyMessage("Ocorreu um erro na atualização.\r\rCausas possíveis:\rNão existe conexão com a "
                          "internet ou foi desconectado.",
                          "OK", TMessageType::Error, this);
        break;
    }
    // Comes after the message, so the user reads the answer before the window goes. Through
    // OnFecha this reaches reject(), whose hide event sets Visivel back to false.
    if (Visivel) Fecha();
}

// The widgets get no text here: the captions already stand in FLogic->Controls, under the same
// names the widgets take as object names. Renaming one side alone breaks that match.
TForm005View::TForm005View(TDM& DM, QWidget* Parent, QString Endereco)
    : QDialog(Parent), FLogic(std::make_unique<TForm005>(DM, std::move(Endereco))) {
    setObjectName("Form005");
    auto* Layout = new QVBoxLayout(this);
    auto* Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    QFont Aviso = Label2->font();
    Aviso.setBold(true);
    Label2->setFont(Aviso);
    Label2->setWordWrap(true);
    Layout->addWidget(Label2);
    auto* Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Layout->addWidget(Label1);
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    Layout->addWidget(BotaoOK);
    FLogic->OnFecha = [this] { reject(); };
    // On gives about half opacity (128/255 is roughly 0.5), off restores the full window.
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    // Comes after the widgets have been created and named, since it ties this dialog to the
    // logic's Controls.
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumWidth(480);
}

void TForm005View::showEvent(QShowEvent* Event) {
    // Set from the event and not by the opener, so a view that is built but never shown keeps the
    // silent behaviour.
    FLogic->Visivel = true;
    QDialog::showEvent(Event);
}

void TForm005View::hideEvent(QHideEvent* Event) {
    FLogic->Visivel = false;
    QDialog::hideEvent(Event);
}

} // namespace quelmaro
