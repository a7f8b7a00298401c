/*
 * Describes the two kinds of record kept in T04_VEIC and adds the rules their insert and edit
 * windows apply. Veiculos() and Equipamentos() each build one description on first use and return
 * that same object from then on; the windows keep references to it and read from it the texts, the
 * SQL and the kind. Verifica in both windows passes the current row to ProblemaVeiculo, and a
 * problem found there goes on to Falha with its message and the control to focus. The model year
 * rule and its default apply to vehicles only, while equipment is marked by T04_Horimetro just
 * before it is saved.
 */
#include "app/registers/vehicle_windows.h"

#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

namespace quelmaro {

namespace {

// These two endings are appended to the refusal texts, the first to those of a deletion and the
// second to those of a save. The \r characters are the line breaks of the message.
const QString Motivo = QStringLiteral("\r\rPor este motivo a exclusão não pode ser realizada.");
const QString NaoGrava = QStringLiteral("\rA gravação dos dados não pode ser efetuada.");

// Pairs each query with the refusal shown when it finds a row; :P0 is the key of the record to be
// deleted. The order counts: with entries in several tables, the first query in the list that
// finds one decides the message. Entries already deleted are filtered out and do not block.
// Sujeito opens the sentence, as in "Este veículo foi utilizado no cadastro de abastecimentos."
std::vector<TUsoRegistro> UsosDe(const QString& Sujeito) {
    return {{"Select T07_NumVeiculo From T07_ABAS Where T07_Exclusao  is Null and T07_NumVeiculo = :P0",
             Sujeito + QStringLiteral(" foi utilizado no cadastro de abastecimentos.") + Motivo},
            {"Select T08_NumVeiculo From T08_OUTR Where T08_Exclusao  is Null and T08_NumVeiculo = :P0",
             Sujeito + QStringLiteral(" foi utilizado no cadastro de outras despesas.") + Motivo},
            {"Select T09_NumVeiculo From T09_OLEO Where T09_Exclusao  is Null and T09_NumVeiculo = :P0",
             Sujeito + QStringLiteral(" foi utilizado no cadastro de troca de óleos.") + Motivo}};
}

// SqlFiltro begins with "and", so it can only follow a statement that already has a Where, as both
// SqlLista have. The trailing spaces keep the pieces apart when they are joined.
void Comum(TDescricaoCadastro& C) {
    C.CampoChave = "T04_NumVeiculo";
    C.CampoNome = "T04_Veiculo";
    C.CampoExclusao = "T04_Exclusao";
    C.SqlFiltro = "and T04_Veiculo like :pFiltro ";
    C.SqlOrdem = "Order By T04_Veiculo ";
}

TDescricaoVeiculo Veiculo() {
    TDescricaoVeiculo Tipo;
    TDescricaoCadastro& C = Tipo.Cadastro;
    Comum(C);
    // The index stands for the operation: 0 insert, 1 edit, 2 delete, 3 browse.
    C.Captions[0] = QStringLiteral("Inclusão dos Veículos");
    C.Captions[1] = QStringLiteral("Alteração dos Veículos");
    C.Captions[2] = QStringLiteral("Exclusão dos Veículos");
    C.Captions[3] = QStringLiteral("Consulta dos Veículos");
    // Asking for key -1 returns the columns of the table without any row, which relies on no
    // record ever having that key.
    C.SqlVazio = "Select * From T04_VEIC   Where T04_Exclusao is Null and T04_NumVeiculo = -1      ";
    // The test on T04_Horimetro keeps equipment out of the vehicle lists. Deactivated vehicles are
    // not filtered out; they appear with their own column.
    C.SqlLista = "Select * From T04_VEIC   Where T04_Exclusao is Null and T04_Horimetro = False    ";
    // Also shown when there are vehicles but none matches the filter.
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas no cadastro de veículos.");
    C.RotuloFiltro[0] = QStringLiteral("Filtro: Informe as iniciais do veículo a ser alterado");
    C.RotuloFiltro[1] = QStringLiteral("Filtro: Informe as iniciais do veículo a ser alterado");
    C.RotuloFiltro[2] = QStringLiteral("Informe as iniciais do veículo a ser consultado");
    // Each pair is a field and its heading. In the edit and delete lists the heading of the first
    // column doubles as the instruction to the user.
    C.ColunasAlteracao = {{"T04_Veiculo", QStringLiteral("Selecione o veículo e clique no botão \"Altera\"")},
                          {"T04_Ano", QStringLiteral("Ano")},
                          {"T04_Modelo", QStringLiteral("Modelo")},
                          {"T04_Desativado", QStringLiteral("Desativado")}};
    C.ColunasExclusao = {{"T04_Veiculo", QStringLiteral("Selecione o veículo e clique no botão \"Exclui\"")},
                         {"T04_Ano", QStringLiteral("Ano")},
                         {"T04_Modelo", QStringLiteral("Modelo")},
                         {"T04_Desativado", QStringLiteral("Desativado")}};
    C.ColunasConsulta = {{"T04_Veiculo", QStringLiteral("Veículo")},
                         {"T04_Ano", QStringLiteral("Ano")},
                         {"T04_Modelo", QStringLiteral("Modelo")},
                         {"T04_Desativado", QStringLiteral("Desativado")}};
    C.Usos = UsosDe(QStringLiteral("Este veículo"));
    Tipo.NomeVazio = QStringLiteral("O nome do veículo + placa precisa ser informado.");
    Tipo.NomeRepetido = QStringLiteral("Este veículo + placa já foi cadastrado anteriormente.") + NaoGrava;
    return Tipo;
}

TDescricaoVeiculo Equipamento() {
    TDescricaoVeiculo Tipo;
    // This flag switches off the model year handling and makes the insert window mark the row as
    // equipment. It has to agree with the T04_Horimetro = True in SqlLista below, or new rows
    // would not show in their own list.
    Tipo.Equipamento = true;
    TDescricaoCadastro& C = Tipo.Cadastro;
    Comum(C);
    C.Captions[0] = QStringLiteral("Inclusão dos Equipamentos");
    C.Captions[1] = QStringLiteral("Alteração dos Equipamentos");
    C.Captions[2] = QStringLiteral("Exclusão dos Equipamentos");
    C.Captions[3] = QStringLiteral("Consulta dos Equipamentos");
    C.SqlVazio = "Select * From T04_VEIC    Where T04_Exclusao is Null  and T04_NumVeiculo = -1       ";
    C.SqlLista = "Select * From T04_VEIC   Where T04_Exclusao is Null and T04_Horimetro = True     ";
    C.AvisoVazio =
        QStringLiteral("Não há informações cadastradas no cadastro de equipamentos com horímetro.");
    C.RotuloFiltro[0] = QStringLiteral("Filtro: Informe as iniciais do equipamento a ser alterado");
    C.RotuloFiltro[1] = QStringLiteral("Filtro: Informe as iniciais do equipamento a ser excluído");
    C.RotuloFiltro[2] = QStringLiteral("Filtro: Informe as iniciais do equipamento a ser consultado");
    // Equipment has no model year, so its lists leave T04_Modelo out.
    C.ColunasAlteracao = {
        {"T04_Veiculo", QStringLiteral("Selecione o equipamento e clique no botão \"Altera\"")},
        {"T04_Ano", QStringLiteral("Ano")},
        {"T04_Desativado", QStringLiteral("Desativado")}};
    C.ColunasExclusao = {
        {"T04_Veiculo", QStringLiteral("Selecione o equipamento e clique no botão \"Exclui\"")},
        {"T04_Ano", QStringLiteral("Ano")},
        {"T04_Desativado", QStringLiteral("Desativado")}};
    C.ColunasConsulta = {{"T04_Veiculo", QStringLiteral("Equipamento")},
                         {"T04_Ano", QStringLiteral("Ano")},
                         {"T04_Desativado", QStringLiteral("Desativado")}};
    C.Usos = UsosDe(QStringLiteral("Este equipamento"));
    Tipo.NomeVazio = QStringLiteral("O nome único para este equipamento precisa ser informado.");
    // Mentions vehicles too because the duplicate query does not look at the kind of the row it
    // finds.
    Tipo.NomeRepetido =
        QStringLiteral("Um equipamento ou veículo com este mesmo nome já foi cadastrado "
                       "anteriormente.\rA descrição precisa ser única para cada equipamento.") +
        NaoGrava;
    return Tipo;
}

// Has to stay below NaoGrava: constants of one source file are initialised in the order they are
// written, and this one is built from the other.
const QString RenavamRepetido = QStringLiteral("Este Renavam já foi cadastrado anteriormente.") + NaoGrava;

// True for an empty text as well as for one made only of blanks, so "   " counts as not filled in.
bool SoEspacos(const std::string& Texto) {
    return QString::fromLatin1(Texto).trimmed().isEmpty();
}

} // namespace

// The object is built on the first call and lives until the program ends, which is what lets the
// windows hold references to it. Since it copies constants defined above, the first call must not
// come from the static initialisation of another source file, when they may not be built yet.
const TDescricaoVeiculo& Veiculos() {
    static const TDescricaoVeiculo Tipo = Veiculo();
    return Tipo;
}

const TDescricaoVeiculo& Equipamentos() {
    static const TDescricaoVeiculo Tipo = Equipamento();
    return Tipo;
}

void RegraAnoModelo(velqor::TDataSet& Veiculo) {
    // The fields may be written only while the row is being inserted or edited; leaving the field
    // in any other state changes nothing.
    if (Veiculo.State() != velqor::TDataSetState::dsInsert &&
        Veiculo.State() != velqor::TDataSetState::dsEdit)
        return;
    velqor::TField* Ano = Veiculo.FieldByName("T04_Ano");
    velqor::TField* Modelo = Veiculo.FieldByName("T04_Modelo");
    const int32_t ValorAno = Ano->AsInteger();
    const int32_t ValorModelo = Modelo->AsInteger();
    // With the year 2020, a model year of 2020 or 2021 stays, while 2019, 2022 and 0 become 2020.
    // Changing the year has the same effect: going from 2020 to 2022 with model year 2021 gives
    // 2022.
    if (ValorModelo == ValorAno || ValorModelo == ValorAno + 1) return;
    Modelo->SetAsInteger(ValorAno);
}

std::string SqlRepetidoVeiculo(bool Alteracao, bool ComRenavam) {
    // The parentheses around the "or" are essential here and in the edit form below. Without them
    // "and" would bind first, and a matching registration number alone would bring back deleted
    // rows or, when editing, the row itself.
    if (!Alteracao)
        return std::string(
                   "Select T04_NumVeiculo, T04_Renavam From T04_VEIC Where T04_Exclusao is Null and") +
               (ComRenavam ? " (T04_Veiculo = :P0 or T04_Renavam = :P1 )" : " T04_Veiculo = :P0");
    return std::string("Select T04_NumVeiculo, T04_Renavam From T04_VEIC Where T04_Exclusao is Null and "
                       "T04_NumVeiculo <> :P0 and") +
           (ComRenavam ? " (T04_Veiculo = :P1 or T04_Renavam = :P2 )" : " T04_Veiculo = :P1");
}

namespace {

// The checks of both windows, in order: an empty name, then a row not
// deleted (vehicle or equipment, the edited row left out) with the name or
// the registration number typed; a first row found with that registration
// number refuses by it, any other by the name. Answers whether a check
// failed, with its message and the control to focus.
bool ProblemaVeiculo(TJanelaRegistro& Janela, const TDescricaoVeiculo& Tipo, bool Alteracao, QString& Texto,
                     QString& Controle) {
    velqor::TClientDataSet& Linha = Janela.ClientDS1();
    const std::string NomeDigitado = Linha.FieldByName("T04_Veiculo")->AsString();
    // Set in advance because every refusal but the one for the registration number points at the
    // name. When nothing is wrong the value is left over and the callers do not use it.
    Controle = QStringLiteral("frNome");
    if (SoEspacos(NomeDigitado)) {
        Texto = Tipo.NomeVazio;
        return true;
    }
    const std::string Renavam = Linha.FieldByName("T04_Renavam")->AsString();
    // A blank number is kept out of the query. Otherwise it would match every other row saved with
    // a blank one, and only one record could go without a number.
    const bool ComRenavam = !SoEspacos(Renavam);
    std::vector<std::pair<std::string, velqor::Variant>> Parametros;
    // The names have to follow the numbering in SqlRepetidoVeiculo. With a number typed, an insert
    // binds P0 to the name and P1 to the number; an edit binds P0 to the row's key, P1 to the name
    // and P2 to the number.
    if (Alteracao) Parametros.emplace_back("P0", Linha.FieldByName("T04_NumVeiculo")->AsInteger());
    Parametros.emplace_back(Alteracao ? "P1" : "P0", NomeDigitado);
    if (ComRenavam) Parametros.emplace_back(Alteracao ? "P2" : "P1", Renavam);
    // Declared before the query opens, so it lasts until the function returns by either of the
    // paths below, after the last read from Achados.
    TJanelaRegistro::TConsultaAberta Fecha{Janela};
    Janela.AbreConsulta(SqlRepetidoVeiculo(Alteracao, ComRenavam), Parametros);
    velqor::TDataSet& Achados = Janela.CheckQuery();
    if (Achados.IsEmpty()) return false;
    // Without the ComRenavam test, a row found by its name that also has a blank number would
    // equal the blank one typed and be refused with the wrong message. A row that matches on both
    // is reported by its number.
    if (ComRenavam && Achados.FieldByName("T04_Renavam")->AsString() == Renavam) {
        Texto = RenavamRepetido;
        Controle = QStringLiteral("T04_RENAVAM");
    } else {
        Texto = Tipo.NomeRepetido;
    }
    return true;
}

} // namespace

TInclusaoVeiculo::TInclusaoVeiculo(TDM& DM, QString Nome, const TDescricaoVeiculo& Tipo)
    : TInclusaoDescrita(DM, std::move(Nome), Tipo.Cadastro), FTipo(Tipo) {}

void TInclusaoVeiculo::AnoModeloExit() {
    if (!FTipo.Equipamento) RegraAnoModelo(ClientDS1());
}

// Values a new row starts with. The year comes from the clock of the services rather than straight
// from the system, so a test can fix the date. For a vehicle the model year starts equal to the
// year, which already meets RegraAnoModelo.
void TInclusaoVeiculo::Padroes() {
    velqor::TClientDataSet& Linha = ClientDS1();
    const int32_t Ano = DM().Services().Now().date().year();
    Linha.FieldByName("T04_Ano")->SetAsInteger(Ano);
    if (!FTipo.Equipamento) Linha.FieldByName("T04_Modelo")->SetAsInteger(Ano);
    Linha.FieldByName("T04_ValorAquis")->SetAsFloat(0);
    Linha.FieldByName("T04_ValorVenda")->SetAsFloat(0);
}

bool TInclusaoVeiculo::Verifica() {
    QString Texto;
    QString Controle;
    // Without a problem the answer is true and Falha is not called; with one, the result of Falha
    // becomes the answer.
    return !ProblemaVeiculo(*this, FTipo, false, Texto, Controle) || Falha(Texto, Controle);
}

void TInclusaoVeiculo::AntesDeGravar() {
    // The kind is not something the user types, so it is set here. Without it the new row would be
    // listed among the vehicles. A vehicle's row is left alone and ends up with False.
    if (FTipo.Equipamento) ClientDS1().FieldByName("T04_Horimetro")->SetAsBoolean(true);
}

TAlteracaoVeiculo::TAlteracaoVeiculo(TDM& DM, QString Nome, const TDescricaoVeiculo& Tipo)
    : TAlteracaoDescrita(DM, std::move(Nome), Tipo.Cadastro), FTipo(Tipo) {}

void TAlteracaoVeiculo::AnoModeloExit() {
    if (!FTipo.Equipamento) RegraAnoModelo(ClientDS1());
}

bool TAlteracaoVeiculo::Verifica() {
    QString Texto;
    QString Controle;
    // Passing true leaves the edited row out of the search; otherwise it would find itself and no
    // unchanged name could be saved again.
    return !ProblemaVeiculo(*this, FTipo, true, Texto, Controle) || Falha(Texto, Controle);
}

} // namespace quelmaro
