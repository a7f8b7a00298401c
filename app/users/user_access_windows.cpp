/*
 * Registers the makers of the windows of users and their access, to be run with the data module
 * and a parent. The login, password and rights views are made directly. The three register windows
 * share one path: Janela builds a record view over the logic object and the fields of
 * CamposUsuario, masks the password, lets the insert or edit maker add its own widgets and then
 * applies the control states. The added widgets call into the logic, and the logic reaches the
 * rights window through OnAcessos.
 */
#include "app/users/user_access_windows.h"

#include "app/records/record_window_view.h"
#include "app/users/login_window.h"
#include "app/users/password_window.h"
#include "app/users/rights_window.h"
#include "app/users/user_line_edit.h"
#include "app/users/user_windows.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"
#include "platform/ui/modal_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace quelmaro {

namespace {

std::vector<TControleCampo> CamposUsuario() {
    TControleCampo Nome;
    Nome.Nome = QStringLiteral("frNome");
    Nome.Campo = "T01_Usuario";
    Nome.Rotulo = QStringLiteral("Nome do Usuário");
    Nome.Caixa = velqor::TEditCharCase::ecUpperCase;
    Nome.Maximo = 20;
    // Starts as a copy of Nome, so the password takes over the upper case and the 20 characters
    // set above. A property given to Nome before this line reaches both fields.
    TControleCampo Senha = Nome;
    Senha.Nome = QStringLiteral("T01_SENHA");
    Senha.Campo = "T01_SENHA";
    Senha.Rotulo = QStringLiteral("Senha");
    TControleCampo Numero;
    Numero.Nome = QStringLiteral("frNumero");
    Numero.Campo = "T01_NumUsuario";
    Numero.Oculto = true;
    return {Nome, Senha, Numero};
}

// Shows the rights window for the user numbered NumUsuario over Pai.
void AbreAcessos(TDM& DM, int32_t NumUsuario, QWidget* Pai) {
    TForm052View Janela(DM, NumUsuario, Pai);
    velqor::RunModal(Janela);
}

// The user's form with its password shown as "#", and the states shown
// again on the widgets added to it.
TJanelaRegistroView* Janela(std::unique_ptr<TJanelaRegistro> Logica, TTipoJanela Tipo, QWidget* Parent,
                            const std::function<void(TJanelaRegistroView&)>& Acrescenta) {
    // The order below matters: the added widgets must exist before ApplyAll, or the captions and
    // hints that the logic's constructor set for them would not be shown.
    auto* View = new TJanelaRegistroView(std::move(Logica), Tipo, CamposUsuario(), Parent);
    if (auto* Senha = View->findChild<QLineEdit*>(QStringLiteral("T01_SENHA"))) MostraComoSenha(*Senha);
    if (Acrescenta) Acrescenta(*View);
    if (auto* Binder = View->findChild<velqor::TControlBinder*>()) Binder->ApplyAll();
    return View;
}

QWidget* CriaInclusao(TDM& DM, QWidget* Parent) {
    auto Logica = std::make_unique<TForm060>(DM);
    // The plain pointer is taken before the move empties Logica. The view receives the logic, and
    // the lambdas that use L are tied to the view or stored in the logic itself.
    TForm060* L = Logica.get();
    TDM* M = &DM;
    return Janela(std::move(Logica), TTipoJanela::Inclusao, Parent, [L, M](TJanelaRegistroView& View) {
        auto* Grupo = View.findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
        auto* Formulario = Grupo ? qobject_cast<QFormLayout*>(Grupo->layout()) : nullptr;
        if (!Formulario) return;
        auto* Caixa = new QCheckBox(Grupo);
        Caixa->setObjectName("CheckBox1");
        auto* Nota = new QLabel(Grupo);
        Nota->setObjectName("Label3");
        Formulario->addRow(Caixa);
        Formulario->addRow(Nota);
        L->OnPedeSenha = [L, Caixa] {
            // setChecked emits toggled when the state changes, which would run CheckBox1Click as
            // if the user had clicked; the blocker keeps the signal back until the box shows the
            // stored value.
            const QSignalBlocker Bloqueio(Caixa);
            Caixa->setChecked(L->PedeSenha());
        };
        QObject::connect(Caixa, &QCheckBox::toggled, &View,
                         velqor::Guarded([L](bool Marcado) { L->CheckBox1Click(Marcado); }));
        L->OnAcessos = [M, V = &View](int32_t NumUsuario) { AbreAcessos(*M, NumUsuario, V); };
    });
}

QWidget* CriaAlteracao(TDM& DM, QWidget* Parent) {
    auto Logica = std::make_unique<TForm062>(DM);
    TForm062* L = Logica.get();
    TDM* M = &DM;
    return Janela(std::move(Logica), TTipoJanela::Alteracao, Parent, [L, M](TJanelaRegistroView& View) {
        auto* Painel = View.findChild<QFrame*>(QStringLiteral("PanelBotoes"));
        auto* Linha = Painel ? qobject_cast<QHBoxLayout*>(Painel->layout()) : nullptr;
        if (!Linha) return;
        auto* Botao = new QPushButton(QStringLiteral("Acessos"), Painel);
        Botao->setObjectName("BotaoAcessos");
        // Before the button that closes the window.
        Linha->insertWidget(Linha->count() - 1, Botao);
        QObject::connect(Botao, &QPushButton::clicked, &View,
                         velqor::Guarded([L] { L->BotaoAcessosClick(); }));
        L->OnAcessos = [M, V = &View](int32_t NumUsuario) { AbreAcessos(*M, NumUsuario, V); };
    });
}

} // namespace

void RegistraUsuarios(TJanelas& Janelas) {
    // The failed logins count over the whole run.
    auto Falhas = std::make_shared<int>(0);
    // The maker holds the shared counter and hands the same int to every login window it makes, so
    // a login window opened later goes on from the earlier count. The int lives as long as the
    // registered maker.
    Janelas.Registra("TForm070",
                     [Falhas](TDM& DM, QWidget* Parent) { return new TForm070View(DM, *Falhas, Parent); });
    Janelas.Registra("TForm013", [](TDM& DM, QWidget* Parent) { return new TForm013View(DM, Parent); });
    // By its name the rights window opens for no user (number 0); the user
    // windows open it for theirs (AbreAcessos).
    Janelas.Registra("TForm052", [](TDM& DM, QWidget* Parent) { return new TForm052View(DM, 0, Parent); });
    Janelas.Registra("TForm060", CriaInclusao);
    Janelas.Registra("TForm062", CriaAlteracao);
    // The delete window adds no widgets; Janela skips the empty function.
    Janelas.Registra("TForm064", [](TDM& DM, QWidget* Parent) -> QWidget* {
        return Janela(std::make_unique<TForm064>(DM), TTipoJanela::Exclusao, Parent, nullptr);
    });
}

} // namespace quelmaro
