/*
 * Assembles the settings that the shared entry windows need for oil changes, in which an entry
 * carries both the current reading and the one at which the next change is due. One builder serves
 * both fleets, with a flag picking the wording, the lookup table and the SQL heads. Its checks
 * compare the two readings with each other, and its queries compare the entry with earlier changes
 * of the same vehicle, for new and for altered entries. Two accessors each build their fleet's
 * description once and share it.
 */
#include "app/entries/oil_change_windows.h"

namespace quelmaro {

namespace {

using T = TTipoVerificacao;

// Closes both order messages. It is created during static initialisation, so code that runs at
// that stage in another file must not call the accessors below.
const QString NaoGrava = QStringLiteral("\rA gravação dos dados não pode ser efetuada.");

TDescricaoLancamento TrocasOleo(bool Equipamento) {
    // Provides the base that the rest of the function changes, hence its place at the top. Asking
    // for change -1 returns the columns of T09_OLEO without rows, if that number is never given
    // out.
    TDescricaoLancamento D = DescricaoLancamento(
        Equipamento, "T09_NumOleo", "T09_Exclusao", QStringLiteral("das Trocas de Óleo"),
        "Select * From T09_OLEO   Where T09_Exclusao is Null and T09_NumOleo   = -1       ");
    TDescricaoCadastro& C = D.Cadastro;
    const QString Quem = Equipamento ? QStringLiteral("equipamento") : QStringLiteral("veículo");
    const QString Leitura = Equipamento ? QStringLiteral("Horímetro") : QStringLiteral("KM");
    // Captures Quem and Leitura by reference, which is fine because it is used only within this
    // function. The selection hint is the title of the vehicle column here, so that column shows
    // no plain vehicle name as its heading.
    auto Colunas = [&](const char* Botao) {
        return std::vector<TColunaLista>{
            {"T09_DATA", QStringLiteral("Data")},
            {"T04_VEICULO", QStringLiteral("Selecione o %1 e clique no botão \"%2\"").arg(Quem, Botao)},
            {"T09_VALOR", QStringLiteral("Valor")},
            {"T09_KM", Leitura},
            {"T09_PROXTROCA", QStringLiteral("Próx.Troca")}};
    };
    C.ColunasAlteracao = Colunas("Altera");
    C.ColunasExclusao = Colunas("Exclui");
    C.ColunasConsulta = Colunas("Consultar");

    D.CampoVeiculo = "T09_NumVeiculo";
    D.CampoData = "T09_Data";
    D.CampoLeitura = "T09_KM";
    const QString Inc = QStringLiteral("Inclusão");
    const QString Alt = QStringLiteral("Alteração");
    // The last texts are positional, and {} keeps the third slot empty so that Alt stays fourth.
    D.Lookups = {{"T04_NUMVEICULO",
                  "T09_NUMVEICULO",
                  "T04_NUMVEICULO",
                  10,
                  Equipamento ? QStringLiteral("T04_EQUI") : QStringLiteral("T04_VEIC"),
                  {Inc, Inc, {}, Alt}},
                 {"T10_NUMFORNEC", "T09_NUMFORNEC", "T10_NUMFORNEC", 10, "T10_FORN", {Inc, Alt, {}, Alt}}};
    // Shared tail of the order messages: the subject goes in front and %1 takes the kind of
    // reading. With "km" the vehicle text reads "Este veículo já teve troca de óleo com km igual
    // ou posterior à informada.", then NaoGrava. This local is only text, while T::Ordem names the
    // kind of check.
    const QString Ordem =
        QStringLiteral(" já teve troca de óleo com %1 igual ou posterior à informada.") + NaoGrava;
    // Both branches of the conditional rows spell out TVerificacaoLancamento because a bare braced
    // list cannot be an operand of ?:. In these rows equipment also fills the fifth item with a
    // second wording, which vehicles leave empty. The AbaixoDaLeitura row is the one that sets the
    // next reading against the current one.
    D.Verificacoes = {
        {T::LookupVazio,
         "T09_NumVeiculo",
         "T04_NUMVEICULO",
         Equipamento ? QStringLiteral("O nome do equipamento precisa ser informado.")
                     : QStringLiteral("O veículo precisa ser informado."),
         {}},
        {T::LookupVazio,
         "T09_NumFornec",
         "T10_NUMFORNEC",
         QStringLiteral("O fornecedor precisa ser informado."),
         {}},
        {T::DataVazia, "T09_Data", "T09_DATA", QStringLiteral("É necessário o preenchimento da data."), {}},
        {T::DataAntiga,
         "T09_Data",
         "T09_DATA",
         QStringLiteral("A data não pode ser anterior ao ano de 2001."),
         {}},
        {T::NaoPositivo, "T09_Valor", "T09_VALOR", QStringLiteral("O valor precisa ser informado."), {}},
        Equipamento
            ? TVerificacaoLancamento{T::NaoPositivo, "T09_KM", "T09_KM",
                                     QStringLiteral("O horímetro do equipamento precisa ser informado."),
                                     QStringLiteral("O horímetro do veículo precisa ser informada.")}
            : TVerificacaoLancamento{T::NaoPositivo,
                                     "T09_KM",
                                     "T09_KM",
                                     QStringLiteral("A quilometragem do veículo precisa ser informada."),
                                     {}},
        {T::NaoPositivo,
         "T09_ProxTroca",
         "T09_PROXTROCA",
         Equipamento ? QStringLiteral("O horímetro da próxima troca precisa ser informada.")
                     : QStringLiteral("A quilometragem da próxima troca precisa ser informada."),
         {}},
        {T::AbaixoDaLeitura,
         "T09_ProxTroca",
         "T09_PROXTROCA",
         Equipamento ? QStringLiteral("O horímetro da próxima troca não pode ser anterior à atual.")
                     : QStringLiteral("A quilometragem da próxima troca não pode ser anterior à atual."),
         {}},
        Equipamento
            ? TVerificacaoLancamento{T::Ordem, "T09_KM", "T09_KM",
                                     QStringLiteral("Este equipamento") + Ordem.arg("horímetro"),
                                     QStringLiteral("Este veículo") + Ordem.arg("horímetro")}
            : TVerificacaoLancamento{
                  T::Ordem, "T09_KM", "T09_KM", QStringLiteral("Este veículo") + Ordem.arg("km"), {}}};
    // Goes together with SqlOrdemAlteracao below, the form of the order query meant for an entry
    // that is already stored.
    D.OrdemNaAlteracao = true;
    // Common start of both queries: changes of the same vehicle, not excluded, dated on or before
    // the entry. It ends in "and ", so a condition must follow.
    const std::string Ordem0 = "Select T09_NumOleo From T09_OLEO Where T09_Exclusao is Null and "
                               "T09_NumVeiculo = :P0 and T09_Data      <= :P1 and ";
    // A second change of the vehicle on the same day is refused whatever
    // its reading.
    D.SqlOrdem = Ordem0 + "(T09_Km        >= :P2 or T09_Data = :P1)     ";
    // Without the :P3 term an entry saved again under the same date would find its own row and be
    // refused.
    D.SqlOrdemAlteracao = Ordem0 + "(T09_Km        >= :P2 or T09_Data = :P1) and T09_NumOleo   <> :P3     ";
    // Selects changes of active vehicles only, whereas CabecaLista below includes deactivated
    // ones. Both heads break off after an opening quote, so the start date and the closing quote
    // must come next.
    D.CabecaAlteracao =
        "Select T09.*, T04_Veiculo, T04_Desativado   From T09_OLEO T09 , T04_VEIC T04 Where "
        "T09_Exclusao  is Null          and T04_Horimetro  = False         and T04_Desativado = "
        "False         and T09_NumVeiculo = T04_NumVeiculo    and T09_Data  >= '";
    D.CabecaLista =
        "Select T09.*, T04_Veiculo   From T09_OLEO T09 , T04_VEIC T04 Where T09_Exclusao  is Null    "
        "      and T04_Horimetro  = False         and T09_NumVeiculo = T04_NumVeiculo    and T09_Data  "
        ">= '";
    // Has to follow both assignments above, whose text it rewrites for equipment.
    if (Equipamento) {
        D.CabecaAlteracao = CabecaEquipamento(D.CabecaAlteracao);
        D.CabecaLista = CabecaEquipamento(D.CabecaLista);
    }
    D.ClausulaDataFinal = "and T09_Data  <= ";
    D.OrdemLista = "Order By T09_Data Desc, T04_Veiculo ";
    // Each list matches the T04 columns its head selects; they are not columns of T09_OLEO.
    D.SemGravarAlteracao = {"T04_Veiculo", "T04_Desativado"};
    D.SemGravarExclusao = {"T04_Veiculo"};
    D.Formatos = {{"T09_VALOR", "###,##0.00"}, {"T09_KM", "###,##0"}, {"T09_PROXTROCA", "###,##0"}};
    D.DiasAdiante[2] = 15;
    D.Periodo[0] = QStringLiteral(" Informe o período da troca do óleo ");
    D.Periodo[1] = D.Periodo[2] = QStringLiteral(" Informe o período da troca de óleo ");
    D.AbaAlteracao = QStringLiteral("ALTERAÇÃO DAS TROCAS DE ÓLEO");
    D.CancelaRelista = true;
    for (QString& Rotulo : D.RotuloVeiculo)
        Rotulo = Equipamento ? QStringLiteral("Equipamento com horímetro") : QStringLiteral("Veículo");
    for (QString& Rotulo : D.RotuloLeitura)
        Rotulo = Equipamento ? QStringLiteral("Horímetro") : QStringLiteral("Km do veículo");
    // The same three fields have NaoPositivo checks, so a zero left in one of them is reported.
    D.Zerados = {"T09_KM", "T09_ProxTroca", "T09_Valor"};
    D.CampoFornecedor = "T09_NumFornec";
    return D;
}

} // namespace

// One object per fleet, made on first use and constant from then on, so several windows can refer
// to it at once.
const TDescricaoLancamento& TrocasOleoVeiculos() {
    static const TDescricaoLancamento Descricao = TrocasOleo(false);
    return Descricao;
}

const TDescricaoLancamento& TrocasOleoEquipamentos() {
    static const TDescricaoLancamento Descricao = TrocasOleo(true);
    return Descricao;
}

} // namespace quelmaro
