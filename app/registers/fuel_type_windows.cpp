/*
 * Builds the descriptions of two registers, fuel types and expense types, and supplies the name
 * checks of their insert and edit windows. TiposCombustivel and TiposDespesa build their
 * description at the first call and hand out the same object afterwards. The window constructors
 * pass its Cadastro part to the shared base class and keep a reference to the whole. Verifica then
 * reads the typed name from ClientDS1, refuses a blank one and looks for a duplicate with the
 * description's own statement.
 */
#include "app/registers/fuel_type_windows.h"

#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

namespace quelmaro {

namespace {

const QString Uso = QStringLiteral("\r\rPor este motivo a exclusão não pode ser realizada.");

// SqlFiltro stays empty, so this list is never filtered, and the order is written into SqlLista
// itself.
TDescricaoTipo Combustivel() {
    TDescricaoTipo Tipo;
    TDescricaoCadastro& C = Tipo.Cadastro;
    C.CampoChave = "T05_NumCombust";
    C.CampoNome = "T05_Combustivel";
    C.CampoExclusao = "T05_Exclusao";
    // The indexes follow TTipoJanela: 0 insert, 1 edit, 2 delete, 3 browse.
    C.Captions[0] = QStringLiteral("Inclusão dos Tipos de Combustíveis");
    C.Captions[1] = QStringLiteral("Alteração dos Tipos de Combustíveis");
    C.Captions[2] = QStringLiteral("Exclusão dos Tipos de Combustíveis");
    C.Captions[3] = QStringLiteral("Consulta dos Tipos de Combustíveis");
    // The key test is there to match no row, so the insert window gets the fields without any
    // data.
    C.SqlVazio = "Select * From T05_COMB   Where T05_Exclusao is Null and T05_NumCombust = -1      ";
    C.SqlLista = "Select * From T05_COMB Where T05_Exclusao is Null Order By T05_Combustivel";
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas no cadastro dos tipos de combustíveis.");
    C.ColunasAlteracao = {
        {"T05_Combustivel", QStringLiteral("Selecione o combustível e clique no botão \"Altera\"")},
        {"T05_Desativado", QStringLiteral("Desativado")}};
    // This one title has no closing quote.
    C.ColunasExclusao = {
        {"T05_Combustivel", QStringLiteral("Selecione o combustível e clique no botão \"Exclui")},
        {"T05_Desativado", QStringLiteral("Desativado")}};
    C.ColunasConsulta = {{"T05_Combustivel", QStringLiteral("Tipo de Combustível")},
                         {"T05_Desativado", QStringLiteral("Desativado")}};
    // Entries with T07_Exclusao filled in do not count as use, so a fuel named by deleted entries
    // alone can still be deleted.
    C.Usos = {
        {"Select T07_NumCombust From T07_ABAS Where T07_Exclusao  is Null and T07_NumCombust = :P0",
         QStringLiteral("Este tipo de combustível foi utilizado em abastecimentos de veículos.") + Uso}};
    Tipo.NomeVazio = QStringLiteral("A descrição do combustível precisa ser informada.");
    Tipo.SqlDuplicado =
        "Select T05_NumCombust From T05_COMB Where T05_Exclusao is Null and T05_Combustivel = :P0";
    // Without the test on :P1 an edit that keeps its name would find its own row and be refused.
    Tipo.SqlDuplicadoAlteracao = "Select T05_NumCombust From T05_COMB Where T05_Exclusao is Null and "
                                 "T05_Combustivel = :P0 and T05_NumCombust <> :P1";
    Tipo.Duplicado = QStringLiteral("Este tipo de combustível já foi cadastrado anteriormente.\n\rA gravação "
                                    "dos dados não pode ser efetuada.");
    // The two registers differ here: this one gives Error, the expense types Confirmation.
    Tipo.IconeCancelamento = velqor::TMessageType::Error;
    return Tipo;
}

TDescricaoTipo Despesa() {
    TDescricaoTipo Tipo;
    TDescricaoCadastro& C = Tipo.Cadastro;
    C.CampoChave = "T06_NumDespesa";
    C.CampoNome = "T06_Descricao";
    C.CampoExclusao = "T06_Exclusao";
    C.Captions[0] = QStringLiteral("Inclusão de Outros Tipos de Despesas");
    C.Captions[1] = QStringLiteral("Alteração de Outros Tipos de Despesas");
    C.Captions[2] = QStringLiteral("Exclusão de Outros Tipos de Despesas");
    C.Captions[3] = QStringLiteral("Consulta de Outros Tipos de Despesas");
    C.SqlVazio = "Select * From T06_DESP   Where T06_Exclusao is Null and T06_NumDespesa = -1      ";
    C.SqlLista = "Select * From T06_DESP Where T06_Exclusao is Null   Order By T06_Descricao ";
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas no cadastro de tipos de despesas.");
    C.ColunasAlteracao = {
        {"T06_Descricao", QStringLiteral("Selecione o tipo de despesa e clique no botão \"Altera\"")},
        {"T06_Desativado", QStringLiteral("Desativado")}};
    C.ColunasExclusao = {
        {"T06_Descricao", QStringLiteral("Selecione o tipo de despesa e clique no botão \"Exclui\"")},
        {"T06_Desativado", QStringLiteral("Desativado")}};
    C.ColunasConsulta = {{"T06_Descricao", QStringLiteral("Tipo de Despesa")},
                         {"T06_Desativado", QStringLiteral("Desativado")}};
    C.Usos = {
        {"Select T08_NumOutras From T08_OUTR Where T08_Exclusao  is Null and T08_NumDespesa = :P0",
         QStringLiteral("Este tipo de despesa foi utilizado no laçamentos de outras despesas do veículo.") +
             Uso}};
    Tipo.NomeVazio = QStringLiteral("A descrição do tipo de despesa precisa ser informada.");
    Tipo.SqlDuplicado =
        "Select T06_NumDespesa From T06_DESP Where T06_Exclusao is Null and T06_Descricao = :P0";
    Tipo.SqlDuplicadoAlteracao = "Select T06_NumDespesa From T06_DESP Where T06_Exclusao is Null and "
                                 "T06_Descricao = :P0 and T06_NumDespesa <> :P1";
    // The line break is a single \r here but \n\r in the fuel text, and the tests compare both
    // exactly.
    Tipo.Duplicado =
        QStringLiteral("Este tipo de despesa já foi cadastrada anteriormente.\rA gravação dos dados "
                       "não pode ser efetuada.");
    Tipo.IconeCancelamento = velqor::TMessageType::Confirmation;
    return Tipo;
}

} // namespace

// The static object lives until the program ends, so windows may hold references to it.
const TDescricaoTipo& TiposCombustivel() {
    static const TDescricaoTipo Tipo = Combustivel();
    return Tipo;
}

const TDescricaoTipo& TiposDespesa() {
    static const TDescricaoTipo Tipo = Despesa();
    return Tipo;
}

// FTipo is a reference, so the description passed in must outlive the window.
TInclusaoTipo::TInclusaoTipo(TDM& DM, QString Nome, const TDescricaoTipo& Tipo)
    : TInclusaoDescrita(DM, std::move(Nome), Tipo.Cadastro), FTipo(Tipo) {}

bool TInclusaoTipo::Verifica() {
    const std::string NomeDigitado = ClientDS1().FieldByName(FTipo.Cadastro.CampoNome)->AsString();
    // Trimming serves this test alone; the name itself is neither changed nor stored trimmed, so "
    // " is refused and " PEDAGIO" goes on to the duplicate check.
    if (QString::fromLatin1(NomeDigitado).trimmed().isEmpty()) return Falha(FTipo.NomeVazio);
    // The name as typed: surrounding spaces count.
    if (Encontra(FTipo.SqlDuplicado, {NomeDigitado})) return Falha(FTipo.Duplicado);
    return true;
}

TAlteracaoTipo::TAlteracaoTipo(TDM& DM, QString Nome, const TDescricaoTipo& Tipo)
    : TAlteracaoDescrita(DM, std::move(Nome), Tipo.Cadastro), FTipo(Tipo) {}

// Works like the insert check, but also passes the row's key, so that the search looks at the
// other rows only.
bool TAlteracaoTipo::Verifica() {
    velqor::TClientDataSet& Lista = ClientDS1();
    const std::string NomeDigitado = Lista.FieldByName(FTipo.Cadastro.CampoNome)->AsString();
    if (QString::fromLatin1(NomeDigitado).trimmed().isEmpty()) return Falha(FTipo.NomeVazio);
    const int32_t Chave = Lista.FieldByName(FTipo.Cadastro.CampoChave)->AsInteger();
    if (Encontra(FTipo.SqlDuplicadoAlteracao, {NomeDigitado, Chave})) return Falha(FTipo.Duplicado);
    return true;
}

} // namespace quelmaro
