/*
 * Checks a name and password against the user table and either opens the session or counts a
 * failure. TForm070 decides and TForm070View supplies the widgets, keys and closing. Closings go
 * through the view's done(), which runs FormClose once; without a login, that ends the program.
 * The failure count belongs to the caller and outlives the window, so reopening the window does
 * not reset it.
 */
#include "app/users/login_window.h"

#include "app/data/sql_change.h"
#include "app/users/user_line_edit.h"
#include "components/velqor_query.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"
#include "platform/ui/control_binder.h"
#include "platform/ui/guarded_slot.h"
#include "platform/ui/url_label.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quelmaro {

using velqor::AnsiFromText;
using velqor::TextFromAnsi;

namespace {

// Rows with T01_Exclusao filled count as absent. The spacing in the text is harmless to SQL; :P00
// is the name and :P01 the password.
const char* const SqlLogin = "Select * From T01_USUA Where T01_Exclusao is Null and T01_Usuario  = :P00  and "
                             "T01_Senha    = :P01";

} // namespace

// Falhas is kept as a reference, so the caller's counter must live at least as long as this form.
TForm070::TForm070(TDM& DM, int& Falhas) : FDM(DM), FFalhas(Falhas) {
    Controls["Form070"].SetCaption("Acesso ao Sistema");
    Controls["Label1"].SetCaption(DM.vCabecalho + " - " + DM.vDataVersao);
    Controls["Label2"].SetCaption("Usuário");
    Controls["Label3"].SetCaption("Senha");
    Controls["Memo1"].SetText(
        "Controle dos custos da frota: abastecimentos, trocas de óleo e outras despesas de veículos e "
        "equipamentos.\n\nInforme o seu nome de usuário e a sua senha para entrar no programa.");
    // The links open the program's folder and its manual.
    Controls["UrlLabel1"].SetCaption(DM.Services().ProgramFolder);
    Controls["UrlLabel2"].SetCaption("Manual do programa (Help3)");
    Controls["BotaoOK"].SetCaption("Confirmar");
    Controls["BotaoFim"].SetCaption("Fim");
    Controls.SetFocus("frUsuario");
}

// Can be reached twice in one closing: the end button calls it, then Fecha leads through the view
// to FormClose, which calls it again because no login was made. FTerminou lets only the first call
// through.
void TForm070::Termina() {
    if (FTerminou) return;
    FTerminou = true;
    if (FDM.Services().Terminate) FDM.Services().Terminate();
}

void TForm070::Fecha() {
    if (OnFecha) OnFecha();
}

// Looks the pair up in the shared Query0. A row found starts the session and closes the window; no
// row adds a failure, shows the message and then either ends the program or returns to the name.
void TForm070::BotaoOKClick() {
    velqor::TVELQORQuery& Query = *FDM.Query0;
    // The values follow the order of the parameters, name then password, and are converted from
    // the edits' text to the ANSI form the query takes.
    AbreSql(Query, SqlLogin,
            {AnsiFromText(Controls["frUsuario"].Text()), AnsiFromText(Controls["frSenha"].Text())});
    try {
        if (!Query.IsEmpty()) {
            // Reads the fields while the row is still open, so the query may close only after
            // this.
            FDM.Sessao().Entra(Query.FieldByName("T01_NumUsuario")->AsInteger(),
                               TextFromAnsi(Query.FieldByName("T01_Usuario")->AsString()),
                               TextFromAnsi(Query.FieldByName("T01_Senha")->AsString()));
            // Set after Entra returns: if it throws, the form stays without a login, and closing
            // it ends the program.
            FValidado = true;
        }
    } catch (...) {
        // Query0 belongs to the data module and is used elsewhere, so it is closed on the error
        // path too before the exception goes on.
        Query.Close();
        throw;
    }
    Query.Close();
    if (FValidado) {
        Fecha();
        return;
    }
    ++FFalhas;
    FDM.MyMessage("Usuário inexistente ou senha inválida.", "OK", velqor::TMessageType::Error, this);
    // Tested after the message, so the third failure is also explained. With two failures from an
    // earlier window, the first one here makes 3 and ends the program.
    if (FFalhas >= 3) {
        Termina();
        Fecha();
        return;
    }
    Controls.SetFocus("frUsuario");
}

bool TForm070::frUsuarioKeyDown(int Key) {
    // Return is the main key and Enter the keypad's; other keys are left to the edit.
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter) return false;
    Controls.SetFocus("frSenha");
    return true;
}

void TForm070::BotaoFimClick() {
    Termina();
    Fecha();
}

// Called by the view for every way of closing. After a login only the query is closed, and the
// program goes on.
void TForm070::FormClose() {
    if (!FValidado) Termina();
    FDM.Query0->Close();
}

// Names each widget after its entry in Controls, then connects the callbacks and the binder. The
// logic is made first, because the connections and the binder use it.
TForm070View::TForm070View(TDM& DM, int& Falhas, QWidget* Parent)
    : QDialog(Parent), FLogic(std::make_unique<TForm070>(DM, Falhas)) {
    setObjectName("Form070");
    auto* Layout = new QVBoxLayout(this);
    auto* Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    QFont Titulo = Label1->font();
    Titulo.setBold(true);
    Titulo.setPointSizeF(Titulo.pointSizeF() * 1.4);
    Label1->setFont(Titulo);
    Label1->setAlignment(Qt::AlignCenter);
    Layout->addWidget(Label1);
    auto* Campos = new QFormLayout;
    auto* Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    FUsuario = EditUsuario(this, "frUsuario", false);
    // Its Enter goes to the logic before the dialog's default button.
    FUsuario->installEventFilter(this);
    // The labels name the edits in their notes.
    Label2->setBuddy(FUsuario);
    Campos->addRow(Label2, FUsuario);
    auto* Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    QLineEdit* Senha = EditUsuario(this, "frSenha", true);
    Label3->setBuddy(Senha);
    Campos->addRow(Label3, Senha);
    Layout->addLayout(Campos);
    auto* Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(90);
    Layout->addWidget(Memo1);
    auto* UrlLabel1 = new velqor::TUrlLabel(this);
    UrlLabel1->setObjectName("UrlLabel1");
    auto* UrlLabel2 = new velqor::TUrlLabel(this);
    UrlLabel2->setObjectName("UrlLabel2");
    UrlLabel2->SetURL(DM.Services().ProgramFolder + "/Help3");
    Layout->addWidget(UrlLabel1, 0, Qt::AlignCenter);
    Layout->addWidget(UrlLabel2, 0, Qt::AlignCenter);
    auto* Botoes = new QHBoxLayout;
    auto* BotaoOK = new QPushButton(this);
    BotaoOK->setObjectName("BotaoOK");
    // Enter in the password edit has no filter of its own, so it reaches this default button and
    // tries the login.
    BotaoOK->setDefault(true);
    auto* BotaoFim = new QPushButton(this);
    BotaoFim->setObjectName("BotaoFim");
    Botoes->addStretch();
    Botoes->addWidget(BotaoOK);
    Botoes->addWidget(BotaoFim);
    Layout->addLayout(Botoes);

    connect(BotaoOK, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoOKClick(); }));
    connect(BotaoFim, &QPushButton::clicked, this, velqor::Guarded([this] { FLogic->BotaoFimClick(); }));
    // The logic closes with accept() after a login and also when the program is to end, so the
    // dialog's result does not tell a login; Validado() does. The visibility test skips a dialog
    // that is not on screen.
    FLogic->OnFecha = [this] {
        if (isVisible()) accept();
    };
    FLogic->OnAlphaBlendChange = [this](bool On) { setWindowOpacity(On ? 128.0 / 255.0 : 1.0); };
    new velqor::TControlBinder(this, FLogic->Controls);
    setMinimumWidth(420);
}

// Sees the name edit's keys before the edit does. Returning true stops the event there, so Enter
// moves to the password and does not press the default button.
bool TForm070View::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FUsuario && Event->type() == QEvent::KeyPress) {
        bool Usada = false;
        const int Key = static_cast<QKeyEvent*>(Event)->key();
        // The wrapped call runs at once. Usada starts as false, so if the handler does not finish,
        // the key takes its normal course.
        velqor::Guarded([this, Key, &Usada] { Usada = FLogic->frUsuarioKeyDown(Key); })();
        if (Usada) return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// accept(), reject(), Esc and the title bar's close button all end here, which makes it the one
// place to run the logic's closing step.
void TForm070View::done(int Result) {
    if (!FFechada) {
        // Set before FormClose, since ending the program from there may close this window again
        // and re-enter done().
        FFechada = true;
        velqor::Guarded([this] { FLogic->FormClose(); })();
    }
    QDialog::done(Result);
}

} // namespace quelmaro
