/*
 * Assembles the settings that the shared entry windows need for fuellings, for vehicles or for
 * equipment with an hour meter. The builder takes the defaults from DescricaoLancamento, then sets
 * columns, lookups, checks and SQL text, with one flag choosing between the fleets. Besides the
 * checks on single fields, it supplies a query that compares a fuelling with earlier ones of the
 * same vehicle, to keep readings rising with the date. Each accessor builds its fleet's
 * description once and hands out the same constant object afterwards.
 */
#include "app/entries/fuelling_windows.h"

namespace quelmaro {

namespace {

using T = TTipoVerificacao;

// Second half of the refusal message, set off by a carriage return. It is a file-level object, so
// the accessors below must not be called from another file's static initialiser, where it might
// not be built yet.
const QString NaoGrava = QStringLiteral("\rA gravação dos dados não pode ser efetuada.");

TDescricaoLancamento Abastecimentos(bool Equipamento) {
    // Supplies the starting values, so it must precede the assignments below. Its select looks for
    // fuelling -1, to get the columns of T07_ABAS and no row, provided that number is not in use.
    TDescricaoLancamento D = DescricaoLancamento(
        Equipamento, "T07_NumAbastec", "T07_Exclusao", QStringLiteral("dos Abastecimentos"),
        "Select * From T07_ABAS   Where T07_Exclusao is Null and T07_NumAbastec = -1      ");
    TDescricaoCadastro& C = D.Cadastro;
    const QString Nome = Equipamento ? QStringLiteral("Equipamento") : QStringLiteral("Veículo");
    // The vehicle title is a parameter because the consultation list uses "Veículo" for both
    // fleets, while the other two lists follow Nome.
    auto Colunas = [](const QString& Veiculo, const char* Botao) {
        return std::vector<TColunaLista>{
            {"T07_DATA", QStringLiteral("Data")},
            {"T04_VEICULO", Veiculo},
            {"T05_COMBUSTIVEL", QStringLiteral("Selecione o abastec. e clique em \"%1\"").arg(Botao)},
            {"T07_LITROS", QStringLiteral("Litros")},
            {"T07_VALOR", QStringLiteral("Valor")}};
    };
    C.ColunasAlteracao = Colunas(Nome, "Altera");
    C.ColunasExclusao = Colunas(Nome, "Exclui");
    C.ColunasConsulta = Colunas(QStringLiteral("Veículo"), "Consultar");

    D.CampoVeiculo = "T07_NumVeiculo";
    D.CampoData = "T07_Data";
    D.CampoLeitura = "T07_KM";
    const QString Inc = QStringLiteral("Inclusão");
    const QString Alt = QStringLiteral("Alteração");
    // The first key in a row is also the name that the LookupVazio checks below use; keep them
    // equal. The {} is an empty third text that keeps Alt in the fourth slot.
    D.Lookups = {{"T04_NUMVEICULO",
                  "T07_NUMVEICULO",
                  "T04_NUMVEICULO",
                  15,
                  Equipamento ? QStringLiteral("T04_EQUI") : QStringLiteral("T04_VEIC"),
                  {Inc, Inc, {}, Alt}},
                 {"T05_NUMCOMBUST", "T07_NUMCOMBUST", "T05_NUMCOMBUST", 12, "T05_COMB", {Inc, Alt, {}, Alt}},
                 {"T10_NUMFORNEC", "T07_NUMFORNEC", "T10_NUMFORNEC", 10, "T10_FORN", {Inc, Alt, {}, Alt}}};
    // The Ordem check comes last, after those on the vehicle, date and reading that its query
    // compares. The brackets around its conditional matter: without them NaoGrava would be added
    // to the vehicle message only.
    D.Verificacoes = {
        {T::LookupVazio,
         "T07_NumVeiculo",
         "T04_NUMVEICULO",
         Equipamento ? QStringLiteral("O nome do equipamento precisa ser informado.")
                     : QStringLiteral("O veículo precisa ser informado."),
         {}},
        {T::LookupVazio,
         "T07_NumCombust",
         "T05_NUMCOMBUST",
         QStringLiteral("O combustível precisa ser informado."),
         {}},
        {T::LookupVazio,
         "T07_NumFornec",
         "T10_NUMFORNEC",
         QStringLiteral("O fornecedor precisa ser informado."),
         {}},
        {T::DataVazia, "T07_Data", "T07_DATA", QStringLiteral("É necessário o preenchimento da data."), {}},
        {T::DataAntiga,
         "T07_Data",
         "T07_DATA",
         QStringLiteral("A data não pode ser anterior ao ano de 2001."),
         {}},
        {T::NaoPositivo,
         "T07_KM",
         "T07_KM",
         Equipamento ? QStringLiteral("O horímetro do equipamento precisa ser informado.")
                     : QStringLiteral("A quilometragem do veículo precisa ser informada."),
         {}},
        {T::NaoPositivo,
         "T07_Litros",
         "T07_LITROS",
         QStringLiteral("A quantidade de litros precisa ser informada."),
         {}},
        {T::NaoPositivo, "T07_Valor", "T07_VALOR", QStringLiteral("O valor precisa ser informado."), {}},
        {T::Ordem,
         "T07_KM",
         "T07_KM",
         (Equipamento
              ? QStringLiteral("Este equipamento já foi abastecido com horímetro igual ou superior a "
                               "informada.")
              : QStringLiteral("Este veículo já foi abastecido com km igual ou superior a informada.")) +
             NaoGrava,
         {}}};
    // Any row found means a refusal. With a fuelling stored on 10 May at 50000, a new one on 12
    // May at 50000 finds it, since the comparison includes equality, while 50001 does not; one
    // dated 9 May is not compared with it. Rows with T07_Exclusao filled in do not count. No entry
    // number is left out, so a stored fuelling tested with its own values would find itself.
    D.SqlOrdem =
        "Select T07_NumAbastec From T07_ABAS Where T07_Exclusao is Null and T07_NumVeiculo = :P0 and "
        "T07_Data <= :P1 and T07_KM >= :P2";
    // Only fuellings of active vehicles match. The joins are inner ones, so a fuelling without its
    // T04 or T05 row does not appear. The text stops after an opening quote, which the caller must
    // follow with the start date and a closing quote.
    D.CabecaAlteracao =
        "Select T07.*, T04_Veiculo, T05_Combustivel, T04_Desativado   From T07_ABAS T07 , "
        "T04_VEIC T04 , T05_COMB T05 Where T07_Exclusao  is Null           and T04_Desativado = "
        "False          and T04_Horimetro  = False          and T07_NumVeiculo = T04_NumVeiculo "
        "and T07_NumCombust = T05_NumCombust     and T07_Data  >= '";
    D.CabecaLista =
        "Select T07.*, T04_Veiculo, T05_Combustivel   From T07_ABAS T07 , T04_VEIC T04 , T05_COMB "
        "T05 Where T07_Exclusao  is Null           and T04_Horimetro  = False          and "
        "T07_NumVeiculo = T04_NumVeiculo and T07_NumCombust = T05_NumCombust     and T07_Data  >= '";
    // Runs after both vehicle heads are complete, since they are the input from which the
    // equipment ones are made.
    if (Equipamento) {
        D.CabecaAlteracao = CabecaEquipamento(D.CabecaAlteracao);
        D.CabecaLista = CabecaEquipamento(D.CabecaLista);
    }
    D.ClausulaDataFinal = "and T07_Data  <= ";
    D.OrdemLista = "Order By T07_Data Desc, T04_Veiculo, T07_NumAbastec ";
    // T04_Desativado appears only in the first list because only CabecaAlteracao selects it.
    D.SemGravarAlteracao = {"T04_Veiculo", "T05_Combustivel", "T04_Desativado"};
    D.SemGravarExclusao = {"T04_Veiculo", "T05_Combustivel"};
    D.Formatos = {{"T07_VALOR", "###,##0.00"}, {"T07_LITROS", "###,##0.###"}};
    for (QString& Periodo : D.Periodo)
        Periodo = QStringLiteral(" Informe o período do abastecimento ");
    D.AbaAlteracao = QStringLiteral("ALTERAÇÃO DOS ABASTECIMENTOS");
    for (QString& Rotulo : D.RotuloVeiculo)
        Rotulo = Equipamento ? QStringLiteral("Equipamento com horímetro") : QStringLiteral("Veículo");
    for (QString& Rotulo : D.RotuloLeitura)
        Rotulo = Equipamento ? QStringLiteral("Horímetro") : QStringLiteral("Km do veículo");
    // These are the fields under NaoPositivo above, where a zero counts as not filled in. A new
    // required number belongs in both places.
    D.Zerados = {"T07_KM", "T07_Litros", "T07_Valor"};
    D.CampoFornecedor = "T07_NumFornec";
    return D;
}

} // namespace

// The local static is filled on the first call, and initialisation is thread-safe in C++. Later
// calls return the same object.
const TDescricaoLancamento& AbastecimentosVeiculos() {
    static const TDescricaoLancamento Descricao = Abastecimentos(false);
    return Descricao;
}

const TDescricaoLancamento& AbastecimentosEquipamentos() {
    static const TDescricaoLancamento Descricao = Abastecimentos(true);
    return Descricao;
}

} // namespace quelmaro
