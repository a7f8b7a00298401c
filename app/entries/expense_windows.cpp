/*
 * Assembles the settings that the shared entry windows need for other expenses: list columns,
 * lookups, checks with their messages, and pieces of SQL held as text. One builder writes them for
 * both fleets, starting from what DescricaoLancamento returns and letting a single flag switch the
 * wording, the lookup table and the SQL heads. The two accessors at the end each keep one
 * finished, constant result, so the fleet is settled by which accessor a window calls.
 */
#include "app/entries/expense_windows.h"

namespace quelmaro {

namespace {

using T = TTipoVerificacao;

TDescricaoLancamento Despesas(bool Equipamento) {
    // This call has to stay first, because the assignments below add to or replace what it
    // returns. The select asks for entry -1, which yields the columns of T08_OUTR without a row as
    // long as no entry has that number.
    TDescricaoLancamento D = DescricaoLancamento(
        Equipamento, "T08_NumOutras", "T08_Exclusao", QStringLiteral("de Outras Despesas"),
        "Select * From T08_OUTR   Where T08_Exclusao is Null and T08_NumOutras = -1       ");
    // C refers into D, so the columns set through it leave with the returned description.
    TDescricaoCadastro& C = D.Cadastro;
    // Captures nothing, so wording that depends on the fleet comes in as arguments. The hint takes
    // the button caption: "Altera" gives Selecione a despesa e clique em "Altera".
    auto Colunas = [](const QString& Veiculo, const char* Botao, const QString& Leitura) {
        return std::vector<TColunaLista>{
            {"T08_DATA", QStringLiteral("Data")},
            {"T04_VEICULO", Veiculo},
            {"T06_DESCRICAO", QStringLiteral("Selecione a despesa e clique em \"%1\"").arg(Botao)},
            {"T08_VALOR", QStringLiteral("Valor")},
            {"T08_KM", Leitura}};
    };
    const QString Nome = Equipamento ? QStringLiteral("Equipamento") : QStringLiteral("Veículo");
    const QString Leitura = Equipamento ? QStringLiteral("Horímetro") : QStringLiteral("Km");
    C.ColunasAlteracao = Colunas(Nome, "Altera", Leitura);
    // This one title lacks its accent.
    C.ColunasExclusao = Colunas(Nome, "Exclui", Equipamento ? QStringLiteral("Horimetro") : Leitura);
    C.ColunasConsulta = Colunas(Nome, "Consultar", Leitura);

    D.CampoVeiculo = "T08_NumVeiculo";
    D.CampoData = "T08_Data";
    D.CampoLeitura = "T08_KM";
    const QString Inc = QStringLiteral("Inclusão");
    const QString Alt = QStringLiteral("Alteração");
    // The four texts at the end of a row go by position. The empty third one holds its place:
    // without it, Alt would move from the fourth slot to the third.
    D.Lookups = {{"T04_NUMVEICULO",
                  "T08_NUMVEICULO",
                  "T04_NUMVEICULO",
                  15,
                  Equipamento ? QStringLiteral("T04_EQUI") : QStringLiteral("T04_VEIC"),
                  {Inc, Inc, {}, Alt}},
                 {"T06_NUMDESPESA", "T08_NUMDESPESA", "T06_NUMDESPESA", 12, "T06_DESP", {Inc, Alt, {}, Alt}},
                 {"T10_NUMFORNEC", "T08_NUMFORNEC", "T10_NUMFORNEC", 10, "T10_FORN", {Inc, Alt, {}, Alt}}};
    // In the LookupVazio rows the third item repeats a key from D.Lookups, not the T08 field, so
    // renaming a lookup means changing both lists.
    D.Verificacoes = {
        {T::LookupVazio,
         "T08_NumVeiculo",
         "T04_NUMVEICULO",
         Equipamento ? QStringLiteral("O nome do equipamento precisa ser informado.")
                     : QStringLiteral("O veículo precisa ser informado."),
         {}},
        {T::LookupVazio,
         "T08_NumDespesa",
         "T06_NUMDESPESA",
         QStringLiteral("O tipo da despesa precisa ser informado."),
         {}},
        {T::LookupVazio,
         "T08_NumFornec",
         "T10_NUMFORNEC",
         QStringLiteral("O fornecedor precisa ser informado."),
         {}},
        {T::DataVazia, "T08_Data", "T08_DATA", QStringLiteral("É necessário o preenchimento da data."), {}},
        {T::DataAntiga,
         "T08_Data",
         "T08_DATA",
         QStringLiteral("A data não pode ser anterior ao ano de 2001."),
         {}},
        {T::NaoPositivo,
         "T08_KM",
         "T08_KM",
         Equipamento ? QStringLiteral("O horímetro do equipamento precisa ser informado.")
                     : QStringLiteral("A quilometragem do veículo precisa ser informada."),
         {}},
        {T::NaoPositivo, "T08_Valor", "T08_VALOR", QStringLiteral("O valor precisa ser informado."), {}}};
    // The head ends inside an open quote: the text joined to it must begin with the date and close
    // the quote.
    D.CabecaAlteracao =
        "Select T08.*, T04_Veiculo, T06_Descricao, T04_Desativado   From T08_OUTR T08 , T04_VEIC "
        "T04 , T06_DESP T06 Where T08_Exclusao  is Null           and T04_Desativado = False     "
        "     and t04_Horimetro  = False          and T08_NumVeiculo = T04_NumVeiculo and "
        "T08_NumDespesa = T06_NumDespesa     and T08_Data  >= '";
    // Unlike the head above, this one has no T04_Desativado condition, so expenses of deactivated
    // vehicles still come up.
    D.CabecaLista =
        "Select T08.*, T04_Veiculo, T06_Descricao   From T08_OUTR T08 , T04_VEIC T04 , T06_DESP T06 "
        "Where T08_Exclusao  is Null           and T04_Horimetro  = False          and T08_NumVeiculo "
        "= T04_NumVeiculo and T08_NumDespesa = T06_NumDespesa     and T08_Data  >= '";
    // Equipment heads are made from the vehicle ones, so an edit to the SQL above reaches both
    // fleets.
    if (Equipamento) {
        D.CabecaAlteracao = CabecaEquipamento(D.CabecaAlteracao);
        D.CabecaLista = CabecaEquipamento(D.CabecaLista);
    }
    // No quote is opened here, so the end date has to bring both of its own.
    D.ClausulaDataFinal = "and T08_Data  <= ";
    D.OrdemLista = "Order By T08_Data Desc, T04_Veiculo ";
    // Both lists name the columns that the matching head takes from T04 and T06. A joined column
    // added to a head belongs here too.
    D.SemGravarAlteracao = {"T04_Veiculo", "T06_Descricao", "T04_Desativado"};
    D.SemGravarExclusao = {"T04_Veiculo", "T06_Descricao"};
    D.Formatos = {{"T08_VALOR", "###,##0.00"}, {"T08_KM", "###,##0"}};
    for (QString& Periodo : D.Periodo)
        Periodo = QStringLiteral(" Informe o período desejado ");
    D.AbaAlteracao = QStringLiteral("ALTERAÇÃO DE OUTRAS DESPESAS");
    D.CancelaRelista = true;
    // The two label loops write every slot, so the fixed texts for slot 3 must come after them or
    // they would be overwritten.
    for (QString& Rotulo : D.RotuloVeiculo)
        Rotulo = Equipamento ? QStringLiteral("Equipamento com Horímetro") : QStringLiteral("Veículo");
    for (QString& Rotulo : D.RotuloLeitura)
        Rotulo = Equipamento ? QStringLiteral("Horímetro") : QStringLiteral("Km do veículo");
    // The browse window's detail names the vehicle in every fleet.
    D.RotuloVeiculo[3] = QStringLiteral("Veículo");
    D.RotuloLeitura[3] = QStringLiteral("Km do veículo");
    D.Zerados = {"T08_KM", "T08_Valor"};
    D.CampoFornecedor = "T08_NumFornec";
    return D;
}

} // namespace

// Built on the first call and kept until the program ends, so a window may hold on to the
// reference.
const TDescricaoLancamento& DespesasVeiculos() {
    static const TDescricaoLancamento Descricao = Despesas(false);
    return Descricao;
}

const TDescricaoLancamento& DespesasEquipamentos() {
    static const TDescricaoLancamento Descricao = Despesas(true);
    return Descricao;
}

} // namespace quelmaro
