/*
 * Holds the logic of the user register and speaks to its view through control states and
 * callbacks. One description gives the insert, edit and delete windows their captions, statements
 * and columns, while the base classes run the list and the record. Insert and edit both check
 * through VerificaUsuario, each with its own statement for a repeated name. Insert then saves in a
 * transaction of its own to learn the new user's number; edit leaves the saving to its base and
 * reports the result to the session. The rights window is opened through OnAcessos, which the
 * view's maker sets.
 */
#include "app/users/user_windows.h"

#include "app/data/sql_change.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "engine/support/database_error.h"
#include "platform/data/client_dataset.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

using velqor::TMessageType;

namespace {

TDescricaoCadastro Usuario() {
    TDescricaoCadastro C;
    C.CampoChave = "T01_NumUsuario";
    C.CampoNome = "T01_Usuario";
    C.CampoExclusao = "T01_Exclusao";
    C.Captions[0] = QStringLiteral("Inclusão de Usuários");
    C.Captions[1] = QStringLiteral("Alteração de Usuários");
    C.Captions[2] = QStringLiteral("Exclusão de Usuários");
    // Asking for number -1 brings the table's columns without a user. The list statement below
    // comes in pieces: SqlLista ends with a blank and SqlOrdem begins with one, so they still form
    // valid SQL when joined with or without the filter.
    C.SqlVazio = "Select * From T01_USUA   Where T01_Exclusao is Null and T01_NumUsuario = -1 ";
    C.SqlLista = "Select * From T01_USUA Where T01_Exclusao is Null ";
    C.SqlFiltro = "and T01_Usuario like :pFiltro";
    C.SqlOrdem = " Order By T01_Usuario ";
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas que atendam ao filtro solicitado.");
    C.RotuloFiltro[0] = QStringLiteral("Filtro: Informe as iniciais do usuário a ser alterado");
    C.RotuloFiltro[1] = QStringLiteral("Filtro: Informe as iniciais do usuário a ser excluído");
    const TColunaLista Marcas[] = {{"T01_Inclui", QStringLiteral(" Inclui ")},
                                   {"T01_Altera", QStringLiteral(" Altera ")},
                                   {"T01_Exclui", QStringLiteral(" Exclui ")}};
    C.ColunasAlteracao = {
        {"T01_USUARIO", QStringLiteral("Selecione o usuário e clique no botão \"Altera\"")}};
    C.ColunasExclusao = {{"T01_USUARIO", QStringLiteral("Selecione o usuário e clique no botão \"Exclui\"")}};
    // Appends the same three marks to both lists, so each has four columns: the user's name, then
    // Inclui, Altera and Exclui.
    for (auto* Colunas : {&C.ColunasAlteracao, &C.ColunasExclusao})
        Colunas->insert(Colunas->end(), std::begin(Marcas), std::end(Marcas));
    return C;
}

const char* const SqlRepetido =
    "Select T01_NumUsuario From T01_USUA Where T01_Exclusao is Null and T01_Usuario  = :P0";
// Leaves out the user's own number. When user 2 is saved with the name unchanged, that row does
// not count as a repeat, while the same name under another number does.
const char* const SqlRepetidoAlteracao =
    "Select T01_NumUsuario From T01_USUA Where T01_Exclusao   is Null and "
    "T01_Usuario     = :P0  and T01_NumUsuario <> :P1";
const QString Repetido = QStringLiteral(
    "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.");

QString Valor(TJanelaRegistro& Janela, const char* Campo) {
    return velqor::TextFromAnsi(Janela.ClientDS1().FieldByName(Campo)->AsString());
}

} // namespace

// The description is built on the first call and then kept for the whole run, so the reference
// given to the windows' base classes stays valid.
const TDescricaoCadastro& Usuarios() {
    static const TDescricaoCadastro Descricao = Usuario();
    return Descricao;
}

// Checks the name, then the password, then whether the name is taken, and stops at the first
// problem with Falha's answer, passing the control concerned. Sql and Alteracao must match: for an
// edit the statement takes two parameters, the name and the user's number, and for an insert the
// name alone.
bool VerificaUsuario(TJanelaRegistro& Janela, const std::string& Sql, bool Alteracao,
                     const std::function<bool(const QString& Texto, const QString& Controle)>& Falha) {
    velqor::TClientDataSet& Linha = Janela.ClientDS1();
    const std::string NomeDigitado = Linha.FieldByName("T01_Usuario")->AsString();
    if (velqor::TextFromAnsi(NomeDigitado).trimmed().isEmpty())
        return Falha(QStringLiteral("O nome do usuário precisa ser informado."), QStringLiteral("frNome"));
    if (Valor(Janela, "T01_Senha").trimmed().isEmpty())
        return Falha(QStringLiteral("A senha precisa ser informada."), QStringLiteral("T01_SENHA"));
    const bool Achou =
        Alteracao ? Janela.Encontra(Sql, {NomeDigitado, Linha.FieldByName("T01_NumUsuario")->AsInteger()})
                  : Janela.Encontra(Sql, {NomeDigitado});
    if (Achou) return Falha(Repetido, QStringLiteral("frNome"));
    return true;
}

TForm060::TForm060(TDM& DM) : TInclusaoDescrita(DM, QStringLiteral("Form060"), Usuarios()) {
    // The names must be those CriaInclusao gives to its two added widgets, since the states are
    // matched to them by name.
    Controls["CheckBox1"].SetCaption(QStringLiteral(" Exibir tela de senha ao entrar no sistema"));
    Controls["Label3"].SetCaption(QStringLiteral("Não esqueça de criar um usuário/senha."));
    // A failed apply raises with the engine's message.
    DSprovider1().OnUpdateError = [](velqor::TDataSetProvider*, velqor::TUpdateDelta*,
                                     const velqor::EUpdateError& E,
                                     velqor::TUpdateKind) { throw velqor::EDatabaseError(E.what()); };
}

// Reads the password setting and shows it before the base class starts the insert. It does nothing
// while the program is not open.
void TForm060::FormActivate() {
    if (!DM().vProgramaAberto) return;
    LigaConsultas();
    velqor::TVELQORTable& Config = *DM().T03_Config;
    // While this is set, CheckBox1Click takes over the value without saving it or giving a
    // message.
    FLendoConfiguracao = true;
    // Its destructor runs on every way out, an exception from Open included, so the flag cannot
    // stay set and block later saves. Errors from Close are swallowed because an exception leaving
    // a destructor would end the program.
    struct TFim {
        TForm060& Form;
        ~TFim() {
            Form.FLendoConfiguracao = false;
            try {
                Form.DM().T03_Config->Close();
            } catch (...) {
            }
        }
    } Fim{*this};
    Config.Open();
    // Stored before OnPedeSenha is called, because the view's callback reads it back through
    // PedeSenha().
    FPedeSenha = Config.FieldByName("T03_PedeSenha")->AsBoolean();
    if (OnPedeSenha) OnPedeSenha();
    Config.Close();
    TInclusaoDescrita::FormActivate();
}

void TForm060::CheckBox1Click(bool Marcado) {
    FPedeSenha = Marcado;
    if (FLendoConfiguracao) return;
    TDM& M = DM();
    try {
        // The message of success comes after this call has returned, so it is not given for a
        // change that failed.
        GravaEmTransacao(*M.Database1, [&] {
            ExecutaSql(*M.Query0, "Update T03_CONF Set T03_PedeSenha  = :P00", {Marcado});
        });
    } catch (const std::exception&) {
        Mensagem(TextoGravacao, TMessageType::Error);
        return;
    }
    Mensagem(Marcado
                 ? QStringLiteral(
                       "Você ativou o acesso ao sistema através de senha.\rNão esqueça de criar um "
                       "usuário/senha para poder \racessar o sistema quando for acessá-lo da próxima vez.")
                 : QStringLiteral("Você desativou o acesso ao sistema através de senha."),
             TMessageType::Information);
}

bool TForm060::Verifica() {
    return VerificaUsuario(*this, SqlRepetido, false, [this](const QString& Texto, const QString& Controle) {
        return Falha(Texto, Controle);
    });
}

// Checks and saves the new user, reads the number the table gave it, offers the rights window for
// that number and starts the next empty row. A failed check returns before the transaction begins.
void TForm060::BotaoOKClick() {
    velqor::TClientDataSet& Conjunto = ClientDS1();
    if (!Conjunto.Active()) return;
    AtualizaRegistro();
    if (!Verifica()) return;
    // Copied before the save, because the error path cancels the row and has to fill a new one
    // with what was typed.
    const QString Nome = Valor(*this, "T01_Usuario");
    const QString Senha = Valor(*this, "T01_Senha");
    velqor::TVELQORDatabase& Banco = *DM().Database1;
    int32_t Numero = 0;
    try {
        // A post that fails is a failed save too.
        if (EmEdicao()) Conjunto.Post();
        Banco.StartTransaction();
        // No error is tolerated, and a count other than zero becomes an exception, so this failure
        // takes the same rollback path as the others.
        if (Conjunto.ApplyUpdates(0) != 0) throw velqor::EDatabaseError("Falha na gravação do usuário.");
        TConsultaAberta Fecha{*this};
        AbreConsulta("Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA Top 1",
                     std::initializer_list<velqor::Variant>{});
        // Read after the row is applied, since the table gives the number, and before the commit,
        // within the same transaction.
        Numero = CheckQuery().FieldByName("qUltimoNumero")->AsInteger();
        CheckQuery().Close();
        Banco.Commit(true);
        Conjunto.Refresh();
    } catch (const std::exception& Falha) {
        const QString Texto = velqor::TextFromAnsi(Falha.what());
        // Cancelling and rolling back stand in separate try blocks so that an error in the first
        // cannot skip the second. Rollback depends on InTransaction because a failing Post gets
        // here before a transaction was started.
        try {
            Conjunto.Cancel();
            Conjunto.CancelUpdates();
        } catch (...) {
        }
        try {
            if (Banco.InTransaction()) Banco.Rollback();
        } catch (...) {
        }
        Mensagem(QStringLiteral("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") +
                     Texto,
                 TMessageType::Error);
        // The row again, with what was typed, for another try.
        NovoRegistro();
        Conjunto.FieldByName("T01_Usuario")->SetAsString(velqor::AnsiFromText(Nome));
        Conjunto.FieldByName("T01_Senha")->SetAsString(velqor::AnsiFromText(Senha));
        return;
    }
    // The question stands first in the condition, so it is asked even when OnAcessos is not set.
    if (Pergunta(
            QStringLiteral("Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário NÃO pode "
                           "acessar ?")) == velqor::mrYes &&
        OnAcessos)
        OnAcessos(Numero);
    NovoRegistro();
}

TForm062::TForm062(TDM& DM) : TAlteracaoDescrita(DM, QStringLiteral("Form062"), Usuarios()) {
    Controls["BotaoAcessos"].SetHint(QStringLiteral("Restringe o acesso do usuário às funções do sistema."));
    // The button serves the list: it hides while a row is being edited.
    Controls.AddChangeListener(
        [this](const velqor::TControlState& Controle, velqor::TControlProperty Propriedade) {
            // BotaoOK is visible during an edit, so the Acessos button takes the opposite state.
            // The name test also keeps the change made here to BotaoAcessos from setting off
            // another one.
            if (Propriedade == velqor::TControlProperty::Visible && Controle.Name() == "BotaoOK")
                Controls["BotaoAcessos"].SetVisible(!Controle.Visible());
        });
}

void TForm062::FormActivate() {
    if (!DM().vProgramaAberto) return;
    // With the edit page open, a new activation just puts the focus back on the name; the base's
    // activation is left for the list page.
    if (PaginaAtiva() == TPagina::TabSheet2) {
        Controls.SetFocus(QStringLiteral("frNome"));
        return;
    }
    TAlteracaoDescrita::FormActivate();
}

bool TForm062::Verifica() {
    return VerificaUsuario(
        *this, SqlRepetidoAlteracao, true,
        [this](const QString& Texto, const QString& Controle) { return Falha(Texto, Controle); });
}

void TForm062::BotaoOKClick() {
    velqor::TClientDataSet& Lista = ClientDS1();
    // Without a row there is no user to report, so the base handles the click alone.
    if (!Lista.Active() || Lista.IsEmpty()) {
        TAlteracaoDescrita::BotaoOKClick();
        return;
    }
    AtualizaRegistro();
    // Number, name and password are taken before the base saves, so they belong to the edited row
    // wherever the dataset stands afterwards.
    const int32_t Numero = Lista.FieldByName("T01_NumUsuario")->AsInteger();
    const QString Nome = Valor(*this, "T01_Usuario");
    const QString Senha = Valor(*this, "T01_Senha");
    TAlteracaoDescrita::BotaoOKClick();
    // Saved (or nothing to save): the row is no longer pending.
    const bool Gravou = !EmEdicao() && Lista.ChangeCount() == 0;
    // A save that was refused or failed, leaving the row in edit or a change pending, is not
    // reported to the session.
    if (Gravou) DM().Sessao().UsuarioGravado(Numero, Nome, Senha);
}

// Without a selected user, or with a number of zero or less, the click does nothing. Otherwise the
// explanation comes first, because a tick in the rights window takes a right away instead of
// giving it.
void TForm062::BotaoAcessosClick() {
    velqor::TClientDataSet& Lista = ClientDS1();
    if (!Lista.Active() || Lista.IsEmpty() || Lista.Eof()) return;
    const int32_t Numero = Lista.FieldByName("T01_NumUsuario")->AsInteger();
    if (Numero <= 0) return;
    Mensagem(
        QStringLiteral("Você deverá marcar apenas as opções que o usuário NÃO poderá acessar.\r\rPor padrão "
                       "todas as opções estarão disponíveis."),
        TMessageType::Information);
    if (OnAcessos) OnAcessos(Numero);
}

TForm064::TForm064(TDM& DM) : TExclusaoDescrita(DM, QStringLiteral("Form064"), Usuarios()) {}

void TForm064::BotaoExcluiClick() {
    // Cleared at the start, so that a return without a selection or for the protected user does
    // not leave true from an earlier click.
    vExclui = false;
    if (!SelecionaRegistro()) return;
    // The default user is known by its number 1, not by its name, so it stays protected after
    // being renamed.
    if (ClientDS1().FieldByName("T01_NumUsuario")->AsInteger() == 1) {
        Mensagem(
            QStringLiteral("O usuário padrão do programa não pode ser excluído.\rVocê pode alterar o nome e "
                           "senha ao invés de excluí-lo."),
            TMessageType::Error);
        return;
    }
    vExclui = true;
    ExcluiSelecionado();
}

} // namespace quelmaro
