/*
 * Holds the supplier register as one shared description (columns, SQL, texts) and adds the
 * behaviour that description cannot express. The four windows are constructed from the same
 * description. On insert and edit, Verifica compares the row typed into ClientDS1 with the
 * suppliers already stored and asks about each match. On edit, delete and browse, FormActivate
 * connects the queries and waits at the filter until a grid is shown, and AbreLista fills that
 * grid using the window's own QualquerParte.
 */
#include "app/registers/supplier_windows.h"

#include "app/registers/check_cnpj.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

namespace quelmaro {

namespace {

TDescricaoCadastro Fornecedor() {
    TDescricaoCadastro C;
    C.CampoChave = "T10_NumFornec";
    C.CampoNome = "T10_Fornecedor";
    C.CampoExclusao = "T10_Exclusao";
    // The insert, edit and delete windows leave the caption to their tabs.
    C.Captions[3] = QStringLiteral("Consulta Fornecedores");
    // As long as keys are positive, -1 matches no supplier, which gives a result with the table's
    // columns and no row.
    C.SqlVazio = "Select * From T10_FORN   Where T10_Exclusao is Null and T10_NumFornec = -1 ";
    // The list is this text, then the filter if there is one, then the order. The blank at the end
    // here and the one at the start of SqlOrdem keep the joined words apart.
    C.SqlLista = "Select * From T10_FORN Where T10_Exclusao is Null ";
    C.SqlFiltro = "and T10_Fornecedor like :pFiltro";
    C.SqlOrdem = " Order By T10_Fornecedor ";
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas que atendam ao filtro solicitado.");
    // These labels count from the edit window: 0 edit, 1 delete, 2 browse. Captions above counts
    // the insert window too, so browse is 3 there.
    C.RotuloFiltro[0] = QStringLiteral("Filtro: Informe as iniciais do fornecedor a ser alterado");
    C.RotuloFiltro[1] = QStringLiteral("Filtro: Informe as iniciais do fornecedor a ser excluído");
    C.RotuloFiltro[2] = QStringLiteral("Filtro: Informe as iniciais do fornecedor a ser consultado");
    const TColunaLista Resto[] = {{"T10_Desativado", QStringLiteral("Desativado")},
                                  {"T10_Telefone1", QStringLiteral("Telefone")},
                                  {"T10_Contato", QStringLiteral("Contato")}};
    C.ColunasAlteracao = {
        {"T10_Fornecedor", QStringLiteral("Selecione o fornecedor e clique no botão \"Altera\"")}};
    C.ColunasExclusao = {
        {"T10_Fornecedor", QStringLiteral("Selecione o fornecedor e clique no botão \"Exclui\"")}};
    C.ColunasConsulta = {{"T10_Fornecedor", QStringLiteral("Nome do Fornecedor")}};
    // Goes through pointers so that the three lists themselves grow. Each ends up with four
    // columns: its own name column, whose title differs, then the shared three.
    for (auto* Colunas : {&C.ColunasAlteracao, &C.ColunasExclusao, &C.ColunasConsulta})
        Colunas->insert(Colunas->end(), std::begin(Resto), std::end(Resto));
    // Entries in any of the three tables count as use, and the union brings them into one column,
    // qNumero. Entries marked as deleted are left out. The message points to deactivation instead.
    C.Usos = {
        {"Select T07_NumAbastec AS qNumero From T07_ABAS Where T07_Exclusao is Null and T07_NumFornec = :P0 "
         "Union Select T08_NumOutras  AS qNumero From T08_OUTR Where T08_Exclusao is Null and T08_NumFornec "
         "= "
         ":P0 Union Select T09_NumOleo    AS qNumero From T09_OLEO Where T09_Exclusao is Null and "
         "T09_NumFornec = :P0",
         QStringLiteral(
             "Este fornecedor possui lançamento(s) realizado(s) para algum veículo.\rPara excluí-lo "
             "é necessário que ele não tenha sido utilizado em nenhum veículo.\r\rPara evitar que "
             "ele seja utilizado novamente você poderá desativá-lo,     \rao invés de excluí-lo. "
             "\r\rA desativação é realizada na janela de Alteração de Fornecedores.")}};
    return C;
}

const QString NomeVazio = QStringLiteral("O nome do fornecedor precisa ser informado.");

// True for an empty text as well as for one made of blanks alone.
bool SoEspacos(const std::string& Texto) {
    return QString::fromLatin1(Texto).trimmed().isEmpty();
}

// The checks of the insert and edit windows: an empty name refuses; then
// the first supplier not deleted (the edited row left out) with the name,
// state registration or CNPJ typed asks one question per field equal to
// what was typed, in order, a No ending the save. Answers whether to save.
bool ConfirmaFornecedor(TJanelaRegistro& Janela, bool Alteracao) {
    velqor::TClientDataSet& Linha = Janela.ClientDS1();
    const std::string NomeDigitado = Linha.FieldByName("T10_Fornecedor")->AsString();
    if (SoEspacos(NomeDigitado)) {
        Janela.Mensagem(NomeVazio, velqor::TMessageType::Error);
        // On edit the name is on the second page, which must be in front before its control can
        // take the focus.
        if (Alteracao) Janela.AtivaPagina(TPagina::TabSheet2);
        Janela.Controls.SetFocus(QStringLiteral("frNome"));
        return false;
    }
    const std::string Inscricao = Linha.FieldByName("T10_Inscricao")->AsString();
    const std::string CNPJ = Linha.FieldByName("T10_CNPJ")->AsString();
    std::vector<std::pair<std::string, velqor::Variant>> Parametros;
    // The numbers must match those SqlRepetidoFornecedor writes. Editing supplier 7 with a CNPJ
    // but no registration binds P0 = 7, P1 = the name and P2 = the CNPJ, with no P3. Without P0
    // the row would find itself.
    if (Alteracao) Parametros.emplace_back("P0", Linha.FieldByName("T10_NumFornec")->AsInteger());
    Parametros.emplace_back(Alteracao ? "P1" : "P0", NomeDigitado);
    // A blank registration or CNPJ is left out, otherwise suppliers that also have it blank could
    // count as duplicates. The same tests choose the conditions of the SQL below, so text and
    // parameters stay in step.
    if (!SoEspacos(Inscricao)) Parametros.emplace_back(Alteracao ? "P3" : "P1", Inscricao);
    if (!SoEspacos(CNPJ)) Parametros.emplace_back("P2", CNPJ);
    // Made before the query opens and alive until the function returns, so it spans the early
    // exits too.
    TJanelaRegistro::TConsultaAberta Fecha{Janela};
    Janela.AbreConsulta(SqlRepetidoFornecedor(Alteracao, !SoEspacos(Inscricao), !SoEspacos(CNPJ)),
                        Parametros);
    velqor::TDataSet& Achados = Janela.CheckQuery();
    if (Achados.IsEmpty()) return true;
    static const std::pair<const char*, const char*> Campos[] = {
        {"T10_Fornecedor", "Um fornecedor com este nome já foi cadastrado anteriormente."},
        {"T10_Inscricao", "Um fornecedor com esta inscrição já foi cadastrado anteriormente."},
        {"T10_CNPJ", "Um fornecedor com este CNPJ já foi cadastrado anteriormente."}};
    for (const auto& [Campo, Texto] : Campos) {
        // The query joins its conditions with or, so the row found may match in just one field. If
        // it has the same name but another registration and another CNPJ, only the first question
        // is asked.
        if (Achados.FieldByName(Campo)->AsString() != Linha.FieldByName(Campo)->AsString()) continue;
        // Any answer but Yes stops the save, unlike VerificaCNPJ, where only No does.
        if (Janela.Pergunta(QString::fromUtf8(Texto) +
                            QStringLiteral("\nDeseja prosseguir com o cadastramento ?")) != velqor::mrYes)
            return false;
    }
    return true;
}

// The list of the edit, delete and browse windows: the first activation
// only hides the form page and waits for the filter button.
bool ListaNaoMostrada(TJanelaLista& Janela) {
    // With the grid already shown nothing is touched, and the caller goes on to its normal
    // activation. True tells it to stop.
    if (Janela.GradeVisivel()) return false;
    Janela.Controls["TabSheet2"].SetVisible(false);
    Janela.Controls.SetFocus(QStringLiteral("frFiltro"));
    return true;
}

} // namespace

// Built on the first call and kept until the program ends, so the windows can go on referring to
// it.
const TDescricaoCadastro& Fornecedores() {
    static const TDescricaoCadastro Descricao = Fornecedor();
    return Descricao;
}

std::string SqlRepetidoFornecedor(bool Alteracao, bool Inscricao, bool CNPJ) {
    std::string Sql =
        "Select T10_Fornecedor, T10_Inscricao, T10_CNPJ From T10_FORN Where T10_Exclusao is Null and ";
    // The parentheses keep the or conditions together. Without them a matching CNPJ would bring in
    // deleted suppliers and the edited row itself. Edit with a CNPJ only ends in "T10_NumFornec <>
    // :P0 and ( T10_Fornecedor = :P1 or T10_CNPJ = :P2 ) ".
    Sql += Alteracao ? "T10_NumFornec <> :P0 and ( T10_Fornecedor = :P1" : "( T10_Fornecedor = :P0";
    if (Inscricao) Sql += Alteracao ? " or T10_Inscricao = :P3" : " or T10_Inscricao = :P1";
    if (CNPJ) Sql += " or T10_CNPJ = :P2";
    return Sql + " ) ";
}

bool VerificaCNPJ(TJanelaRegistro& Janela, const std::function<int(const QString&)>& Pergunta) {
    velqor::TClientDataSet& Linha = Janela.ClientDS1();
    // Without an open row there is nothing to check, and the focus may leave.
    if (!Linha.Active() || CheckCNPJ(Linha.FieldByName("T10_CNPJ")->AsString())) return true;
    if (Pergunta(QStringLiteral("O CNPJ informado não é válido.\nDeseja prosseguir com o cadastramento ?")) !=
        velqor::mrNo)
        return true;
    Janela.Controls.SetFocus(QStringLiteral("T10_CNPJ"));
    return false;
}

TForm130::TForm130(TDM& DM) : TInclusaoDescrita(DM, QStringLiteral("Form130"), Fornecedores()) {}

bool TForm130::T10_CNPJExit() {
    // Comes first because the check reads the number from ClientDS1, not from the edit.
    AtualizaRegistro();
    return VerificaCNPJ(*this, [this](const QString& Texto) { return Pergunta(Texto); });
}

bool TForm130::Verifica() {
    return ConfirmaFornecedor(*this, false);
}

void TForm130::AntesDeGravar() {
    // A new supplier starts out active.
    ClientDS1().FieldByName("T10_Desativado")->SetAsBoolean(false);
}

TForm132::TForm132(TDM& DM) : TAlteracaoDescrita(DM, QStringLiteral("Form132"), Fornecedores()) {}

void TForm132::FormActivate() {
    // Does nothing before the program is open or while another page is in front, so returning to
    // the window in the middle of an edit leaves the list alone.
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    LigaConsultas();
    if (ListaNaoMostrada(*this)) return;
    TAlteracaoDescrita::FormActivate();
}

void TForm132::AbreLista() {
    AbreListaDescrita(Descricao(), Descricao().ColunasAlteracao, QualquerParte);
    // Asked after the list has been opened, since that can change it. Without a grid there is
    // nothing to edit: the button goes and the user is taken back to the filter.
    Controls["BotaoAltera"].SetVisible(GradeVisivel());
    if (!GradeVisivel()) Controls.SetFocus(QStringLiteral("frFiltro"));
}

bool TForm132::T10_CNPJExit() {
    AtualizaRegistro();
    return VerificaCNPJ(*this, [this](const QString& Texto) { return Pergunta(Texto); });
}

bool TForm132::Verifica() {
    return ConfirmaFornecedor(*this, true);
}

TForm134::TForm134(TDM& DM) : TExclusaoDescrita(DM, QStringLiteral("Form134"), Fornecedores()) {}

void TForm134::FormActivate() {
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    LigaConsultas();
    // Unlike the edit and browse windows, a grid already shown is refreshed by filtering again,
    // and the base activation is not called.
    if (GradeVisivel())
        BotaoFiltrarClick();
    else
        Controls.SetFocus(QStringLiteral("frFiltro"));
}

void TForm134::AbreLista() {
    AbreListaDescrita(Descricao(), Descricao().ColunasExclusao, QualquerParte);
    if (!GradeVisivel()) Controls.SetFocus(QStringLiteral("frFiltro"));
}

void TForm134::BotaoExcluiClick() {
    velqor::TClientDataSet& Lista = ClientDS1();
    // The list must be open and hold a row before its key can be read, hence the order of the
    // tests. When one of them fails, the base class handles the click.
    if (GradeVisivel() && Lista.Active() && !Lista.IsEmpty() &&
        Lista.FieldByName("T10_NumFornec")->AsInteger() == 1) {
        Mensagem(QStringLiteral("O fornecedor padrão do programa não pode ser excluído."),
                 velqor::TMessageType::Error);
        return;
    }
    TExclusaoDescrita::BotaoExcluiClick();
}

TForm136::TForm136(TDM& DM) : TConsultaDescrita(DM, QStringLiteral("Form136"), Fornecedores(), true) {}

// Activates like the edit window: the first time it stops at the filter, later the base class
// takes over.
void TForm136::FormActivate() {
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    LigaConsultas();
    if (ListaNaoMostrada(*this)) return;
    TConsultaDescrita::FormActivate();
}

void TForm136::AbreLista() {
    AbreListaDescrita(Descricao(), Descricao().ColunasConsulta, QualquerParte);
    if (!GradeVisivel()) Controls.SetFocus(QStringLiteral("frFiltro"));
}

} // namespace quelmaro
