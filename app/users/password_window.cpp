/*
 * Lets the logged-in user change the password: the logic class checks the typed values, saves and
 * reports, while the dialog builds widgets under the logic's control names and hands clicks to it.
 * A confirmation goes through fixed steps: the current password against the session's, the new one
 * for blankness, the update in a transaction, the message, the session and the close. The logic
 * reaches its window only through callbacks, so it also runs without widgets.
 */
#include "app/users/password_window.h"

#include "app/data/sql_change.h"
#include "app/forms/dialog_buttons.h"
#include "app/users/user_line_edit.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::TMessageType;

TForm013::TForm013(TDM& DM) : FDM(DM) {
    Controls["Form013"].SetCaption("Mudança da Senha");
    Controls["Label1"].SetCaption("Usuário");
    Controls["Label2"].SetCaption("Senha atual");
    Controls["Label3"].SetCaption("Nova senha");
    Controls["frUsuario"].SetText(DM.Sessao().Usuario());
    Controls["frUsuario"].SetEnabled(false);
    Controls["BotaoOK"].SetCaption("Confirmar");
    Controls["BotaoOK"].SetHint("Efetua a gravação dos dados.");
    Controls.SetFocus("frSenhaAtual");
}

void TForm013::Fecha() {
    if (OnFecha) OnFecha();
}

void TForm013::BotaoOKClick() {
    // After the third wrong password a further click must not count again or ask for a second end.
    if (FTerminou) return;
    // The comparison is exact, so "SOL " does not match "SOL". It comes before the look at the new
    // password, so a wrong current one counts even when the new one is empty.
    if (Controls["frSenhaAtual"].Text() != FDM.Sessao().Senha()) {
        ++FFalhas;
        FDM.MyMessage("Senha atual incorreta.", "OK", TMessageType::Error, this);
        // Failures 1 and 2 return to the field; failure 3 ends the program. The count is the
        // object's own, so a new window starts at zero.
        if (FFalhas >= 3) {
            FTerminou = true;
            if (FDM.Services().Terminate) FDM.Services().Terminate();
            Fecha();
            return;
        }
        Controls.SetFocus("frSenhaAtual");
        return;
    }
    const QString Nova = Controls["frNovaSenha"].Text();
    // Trimming serves this test only: "   " is refused, but " MAR" would be saved with its blank.
    if (Nova.trimmed().isEmpty()) {
        FDM.MyMessage("Informe a nova senha.", "OK", TMessageType::Error, this);
        Controls.SetFocus("frNovaSenha");
        return;
    }
    try {
        // The row is found by user number, and both values travel as parameters, so a quote in the
        // password cannot break the statement.
        GravaEmTransacao(*FDM.Database1, [&] {
            ExecutaSql(*FDM.Query0, "Update T01_USUA Set T01_Senha = :P00 Where T01_NumUsuario = :P01",
                       {velqor::AnsiFromText(Nova), FDM.Sessao().NumUsuario()});
        });
    } catch (const std::exception&) {
        FDM.MyMessage("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", TMessageType::Error,
                      this);
        return;
    }
    FDM.MyMessage("Senha alterada com sucesso.", "OK", TMessageType::Information, this);
    // Only a finished save reaches this line. After a failed one the session keeps the old
    // password, which the next confirmation is compared with.
    FDM.Sessao().SenhaGravada(Nova);
    Fecha();
}

TForm013View::TForm013View(TDM& DM, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm013>(DM)) {
    setObjectName("Form013");
    auto* Layout = new QVBoxLayout(this);
    auto* Campos = new QFormLayout;
    const std::pair<const char*, const char*> Linhas[] = {
        {"Label1", "frUsuario"}, {"Label2", "frSenhaAtual"}, {"Label3", "frNovaSenha"}};
    // Each pair gives the object names of a label and its edit, the same names the logic uses.
    // Only frUsuario gets false as the last argument.
    for (const auto& [Rotulo, Edit] : Linhas) {
        auto* Label = new QLabel(this);
        Label->setObjectName(Rotulo);
        QLineEdit* Campo = EditUsuario(this, Edit, QString(Edit) != "frUsuario");
        // The label names the edit in its notes.
        Label->setBuddy(Campo);
        Campos->addRow(Label, Campo);
    }
    Layout->addLayout(Campos);
    auto* Botoes = new QHBoxLayout;
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    BotaoOK->setDefault(true);
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    AdicionaBotaoFechar(this, Botoes);
    Layout->addLayout(Botoes);
    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    // The logic may ask for the close when the dialog is not on screen; accept is then skipped.
    FLogic->OnFecha = [this] {
        if (isVisible()) accept();
    };
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumWidth(360);
}

} // namespace quelmaro
