/*
 * Runs the insert, edit, delete and browse windows of dated vehicle entries from a description
 * holding their SQL, labels, lookups and checks. The list windows build a statement from a period
 * and an optional name filter, open it and set the fields' display formats. Insert and edit pass
 * the current row through the same ordered checks in Problema, which stops at the first failure
 * and names the control to focus. Windows and lookups keep references to the description, so it
 * must outlive them. The order check borrows the data module's Query0 and closes it again.
 */
#include "app/entries/entry_windows.h"

#include "app/data/sql_date_text.h"
#include "app/records/described_windows.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/db_date_edit.h"

#include <type_traits>

namespace quelmaro {

namespace {

const std::vector<TColunaLista>& Colunas(const TDescricaoCadastro& Cadastro, TTipoJanela Tipo) {
    switch (Tipo) {
    case TTipoJanela::Alteracao:
        return Cadastro.ColunasAlteracao;
    case TTipoJanela::Exclusao:
        return Cadastro.ColunasExclusao;
    // Browse and any other kind end here; the list windows ask only for edit, delete and browse.
    default:
        return Cadastro.ColunasConsulta;
    }
}

// Index into the arrays that have a place for each kind, insert being 0. Arrays for list windows
// only, such as Periodo and DiasAdiante, are read with one less.
int Indice(TTipoJanela Tipo) {
    return static_cast<int>(Tipo);
}

// The date of the row as its control shows it: the text typed, when the
// control has one (a text that is no date answers False), else the field.
bool DataDigitada(TJanelaRegistro& Janela, const TVerificacaoLancamento& Verificacao,
                  velqor::TDateTime& Data) {
    velqor::TField* Campo = Janela.ClientDS1().FieldByName(Verificacao.Campo);
    const velqor::TControlState* Estado = Janela.Controls.Find(Verificacao.Controle);
    if (Estado && Estado->Assigned(velqor::TControlProperty::Text)) {
        // A text that cannot be read fails even when the field still holds a good date, so an old
        // date is not saved in place of what the user sees.
        if (!velqor::ParseDateEditText(Estado->Text(), Data)) return false;
        // Written only when it differs, so checking an unchanged row does not touch its field. The
        // later checks read the field and rely on this step.
        if (Campo->IsNull() || Campo->AsDateTime() != Data) Campo->SetAsDateTime(Data);
        return true;
    }
    if (Campo->IsNull()) return false;
    Data = Campo->AsDateTime();
    return true;
}

// Whether an entry of the row's vehicle dated on or before the row's date
// has a reading as high or higher (the edit window leaving the row out).
bool ForaDeOrdem(TDM& DM, const TDescricaoLancamento& Descricao, velqor::TDataSet& Linha, bool Alteracao) {
    // Query0 is shared, so whatever it last held is closed before its text changes.
    velqor::TVELQORQuery& Query = *DM.Query0;
    Query.Close();
    Query.SetSQL(Alteracao ? Descricao.SqlOrdemAlteracao : Descricao.SqlOrdem);
    // ":P0" to ":P3" in the order of the text; a name used twice takes one
    // value.
    Query.ParamByName("P0")->SetAsInteger(Linha.FieldByName(Descricao.CampoVeiculo)->AsInteger());
    // With 20000 stored on 10 May, a row of 11 May at 20000 finds that entry and is out of order;
    // at 20001 the result is empty.
    Query.ParamByName("P1")->SetAsDate(Linha.FieldByName(Descricao.CampoData)->AsDateTime());
    Query.ParamByName("P2")->SetAsInteger(Linha.FieldByName(Descricao.CampoLeitura)->AsInteger());
    // Only the edit statement has a fourth parameter, the key of the row to leave out.
    if (Alteracao)
        Query.ParamByName("P3")->SetAsInteger(Linha.FieldByName(Descricao.Cadastro.CampoChave)->AsInteger());
    // Closes the query on every way out, also when Open throws. The answer below is worked out
    // before the destructor runs.
    struct TFecha {
        velqor::TVELQORQuery& Query;
        ~TFecha() { Query.Close(); }
    } Fecha{Query};
    Query.Open();
    return !Query.IsEmpty();
}

// The checks of the entry in their order: answers whether one failed, with
// its message and the control to focus. An order query the engine cannot
// run fails as a save does.
bool Problema(TJanelaRegistro& Janela, const TDescricaoLancamento& Descricao, TLookupsLancamento& Lookups,
              bool Alteracao, QString& Texto, QString& Controle) {
    velqor::TClientDataSet& Linha = Janela.ClientDS1();
    // The order in the description matters: DataVazia copies the typed date into the field, so it
    // has to come before DataAntiga and Ordem, which read the field.
    for (const TVerificacaoLancamento& Verificacao : Descricao.Verificacoes) {
        bool Falhou = false;
        switch (Verificacao.Tipo) {
        case TTipoVerificacao::LookupVazio: {
            velqor::TDBLookupCombo* Combo = Lookups.Procura(Verificacao.Controle);
            // A lookup with no combo in this window counts as empty, so such a check can never
            // pass.
            Falhou = !Combo || Combo->Text().empty();
            break;
        }
        case TTipoVerificacao::DataVazia: {
            velqor::TDateTime Data = 0;
            Falhou = !DataDigitada(Janela, Verificacao, Data);
            break;
        }
        case TTipoVerificacao::DataAntiga: {
            velqor::TDateTime Limite = 0;
            velqor::TryEncodeDate(2001, 1, 1, Limite);
            // 31 December 2000 fails and 1 January 2001 passes.
            Falhou = Linha.FieldByName(Verificacao.Campo)->AsDateTime() < Limite;
            break;
        }
        case TTipoVerificacao::NaoPositivo:
            // Compared as a float so that half a litre counts as positive; zero fails.
            Falhou = Linha.FieldByName(Verificacao.Campo)->AsFloat() <= 0;
            break;
        case TTipoVerificacao::AbaixoDaLeitura:
            // Equal values pass: a next change at 20000 is accepted for a reading of 20000.
            Falhou = Linha.FieldByName(Verificacao.Campo)->AsInteger() <
                     Linha.FieldByName(Descricao.CampoLeitura)->AsInteger();
            break;
        case TTipoVerificacao::Ordem:
            // Leaves the switch with Falhou still false, so the entry counts as in order and the
            // checks go on.
            if (Alteracao && !Descricao.OrdemNaAlteracao) break;
            try {
                Falhou = ForaDeOrdem(Janela.DM(), Descricao, Linha, Alteracao);
            } catch (const std::exception&) {
                // The row is refused when its order could not be checked, instead of being saved
                // unchecked or letting the exception out.
                Texto = TJanelaRegistro::TextoGravacao;
                Controle = QStringLiteral("T04_NUMVEICULO");
                return true;
            }
            break;
        }
        if (Falhou) {
            Texto = Verificacao.Texto(Alteracao);
            Controle = Verificacao.Controle;
            return true;
        }
    }
    return false;
}

} // namespace

std::string SqlListaLancamento(const TDescricaoLancamento& Descricao, TTipoJanela Tipo,
                               velqor::TDateTime Data1, velqor::TDateTime Data2, bool Filtrada) {
    std::string Result = Tipo == TTipoJanela::Alteracao ? Descricao.CabecaAlteracao : Descricao.CabecaLista;
    // The head must end with the opening quote of the first date, since only the closing one is
    // added here. ClausulaDataFinal sits between the two dates without quotes of its own.
    Result += FormataDataSQL("-", Data1) + "'" + Descricao.ClausulaDataFinal + "'" +
              FormataDataSQL("-", Data2) + "'";
    // The typed filter stays out of the text: pFiltro is a parameter the caller has to fill, and
    // only when Filtrada is true. The clause goes before OrdemLista because it continues the
    // conditions.
    if (Filtrada) Result += " and T04_Veiculo like :pFiltro ";
    return Result + Descricao.OrdemLista;
}

// Fills in what all entries share. Columns, statements, lookups and checks are left at their
// defaults, for the caller to add.
TDescricaoLancamento DescricaoLancamento(bool Equipamento, const char* CampoChave, const char* CampoExclusao,
                                         const QString& Assunto, const char* SqlVazio) {
    TDescricaoLancamento D;
    D.Equipamento = Equipamento;
    TDescricaoCadastro& C = D.Cadastro;
    C.CampoChave = CampoChave;
    C.CampoExclusao = CampoExclusao;
    const QString Frota = Equipamento ? QStringLiteral(" - Horímetro") : QString();
    C.Captions[0] = QStringLiteral("Inclusão ") + Assunto + Frota;
    C.Captions[1] = QStringLiteral("Alteração ") + Assunto + Frota;
    C.Captions[2] = QStringLiteral("Exclusão ") + Assunto + Frota;
    C.Captions[3] = QStringLiteral("Consulta ") + Assunto + Frota;
    C.SqlVazio = SqlVazio;
    // The same clause is written out in SqlListaLancamento; keep the two alike.
    C.SqlFiltro = " and T04_Veiculo like :pFiltro ";
    C.AvisoVazio = QStringLiteral("Não há informações cadastradas que atendam ao filtro solicitado.");
    const QString Iniciais = Equipamento ? QStringLiteral("Informe as iniciais do equipamento")
                                         : QStringLiteral("Informe as iniciais do veículo");
    for (QString& Rotulo : C.RotuloFiltro)
        Rotulo = Iniciais;
    return D;
}

// Turns a vehicle list's head into the equipment's by flipping its first condition on the hour
// meter. The search leaves out the first letter, so its case does not matter, but both spaces
// before the equals sign must be there; a head without that exact text comes back unchanged. The
// space after True keeps the length equal.
std::string CabecaEquipamento(std::string Cabeca) {
    const std::string Veiculos = "orimetro  = False";
    const size_t Posicao = Cabeca.find(Veiculos);
    if (Posicao != std::string::npos) Cabeca.replace(Posicao, Veiculos.size(), "orimetro  = True ");
    return Cabeca;
}

TLookupsLancamento::TLookupsLancamento(TJanelaRegistro& Janela, const TDescricaoLancamento& Descricao,
                                       TTipoJanela Tipo)
    : FJanela(Janela), FDescricao(Descricao), FTipo(Tipo) {
    for (const TLookupLancamento& Lookup : Descricao.Lookups) {
        if (Lookup.Opcao[Indice(Tipo)].isEmpty()) {
            // An empty option means this kind of window has no such combo. The null keeps FCombos
            // in step with Descricao.Lookups, which the other methods index together.
            FCombos.push_back(nullptr);
            continue;
        }
        auto Combo = std::make_unique<velqor::TDBLookupCombo>();
        Combo->SetDataSource(&Janela.DataSource1());
        Combo->SetDataField(Lookup.Campo);
        Combo->SetKeyField(Lookup.ChaveLista);
        Combo->SetDropDownRows(Lookup.Linhas);
        FCombos.push_back(std::move(Combo));
    }
}

TLookupsLancamento::~TLookupsLancamento() = default;

void TLookupsLancamento::Preenche() {
    for (size_t Index = 0; Index < FCombos.size(); ++Index)
        if (FCombos[Index]) {
            const TLookupLancamento& Lookup = FDescricao.Lookups[Index];
            // The option is chosen by window kind, so the same table can offer different rows when
            // inserting and when browsing.
            FJanela.DM().PreencheDBlookup(*FCombos[Index], Lookup.Tabela, Lookup.Opcao[Indice(FTipo)]);
        }
}

// Null both for an unknown control and for a lookup this window goes without; callers must test
// for it.
velqor::TDBLookupCombo* TLookupsLancamento::Procura(const QString& Controle) {
    for (size_t Index = 0; Index < FCombos.size(); ++Index)
        if (FDescricao.Lookups[Index].Controle == Controle) return FCombos[Index].get();
    return nullptr;
}

TInclusaoLancamento::TInclusaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao)
    : TForm940(DM, std::move(Nome)), FDescricao(Descricao),
      FLookups(*this, Descricao, TTipoJanela::Inclusao) {
    Controls[this->Nome()].SetCaption(Descricao.Cadastro.Captions[0]);
}

void TInclusaoLancamento::FormActivate() {
    if (!DM().vProgramaAberto) return;
    // The combos get their lists before the base activation runs. Until the program is open
    // neither step is taken.
    FLookups.Preenche();
    TForm940::FormActivate();
}

void TInclusaoLancamento::Padroes() {
    velqor::TClientDataSet& Linha = ClientDS1();
    // Read once, so field and control get the same day. DataDigitada prefers the control's text,
    // so a text left from the previous row would otherwise replace this default.
    const velqor::TDateTime Data = Hoje();
    Linha.FieldByName(FDescricao.CampoData)->SetAsDateTime(Data);
    for (const std::string& Campo : FDescricao.Zerados)
        Linha.FieldByName(Campo)->SetAsInteger(0);
    Linha.FieldByName(FDescricao.CampoFornecedor)->SetAsInteger(-1);
    // The date's control shows the new row's date.
    for (const TVerificacaoLancamento& Verificacao : FDescricao.Verificacoes)
        if (Verificacao.Tipo == TTipoVerificacao::DataVazia)
            Controls[Verificacao.Controle].SetText(velqor::DateEditText(Data));
}

bool TInclusaoLancamento::Verifica() {
    QString Texto;
    QString Controle;
    // Falha is reached only when a problem was found, and its result then becomes the answer.
    return !Problema(*this, FDescricao, FLookups, false, Texto, Controle) || Falha(Texto, Controle);
}

void TInclusaoLancamento::BotaoCancelaClick() {
    velqor::TClientDataSet& Conjunto = ClientDS1();
    if (!Conjunto.Active()) return;
    if (Pergunta(QStringLiteral("Confirma o cancelamento da inclusão ?")) != velqor::mrYes) {
        // Any answer but yes keeps the row as typed and goes back to the first control.
        Controls.SetFocus(PrimeiroControle());
        return;
    }
    // Drops the edit in progress first, so that the count below covers just the changes already
    // posted.
    Conjunto.Cancel();
    // A row whose apply failed stays logged: it goes too.
    if (Conjunto.ChangeCount() > 0) Conjunto.CancelUpdates();
    NovoRegistro();
}

template <class TBase>
TListaLancamento<TBase>::TListaLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao,
                                          TTipoJanela Tipo)
    : TBase(DM, std::move(Nome)), FDescricao(Descricao), FTipo(Tipo), FLookups(*this, Descricao, Tipo) {
    velqor::TControlStates& C = this->Controls;
    C[this->Nome()].SetCaption(Descricao.Cadastro.Captions[Indice(Tipo)]);
    MostraFiltro(C, Descricao.Cadastro, Tipo);
    C["GroupBoxPeriodo"].SetCaption(Descricao.Periodo[Indice(Tipo) - 1]);
    if (Tipo == TTipoJanela::Alteracao) C["TabSheet2"].SetCaption(Descricao.AbaAlteracao);
    // Browse windows have no such list. The pointer leads into the description and is used again
    // at each later opening.
    const std::vector<std::string>* SemGravar = Tipo == TTipoJanela::Alteracao ? &Descricao.SemGravarAlteracao
                                                : Tipo == TTipoJanela::Exclusao ? &Descricao.SemGravarExclusao
                                                                                : nullptr;
    // The joined columns are never written back: the updates touch the
    // entry's own table, by its key alone.
    this->Query1().AfterOpen = [this, SemGravar](velqor::TDataSet* DataSet) {
        // This handler stands in for the base's own, so the base step is called by hand. The flags
        // are cleared on each opening, once the fields exist; names absent from the result are
        // skipped.
        this->Query1AfterOpen(DataSet);
        if (SemGravar)
            for (const std::string& Nome : *SemGravar)
                if (velqor::TField* Field = DataSet->FindField(Nome)) Field->SetProviderFlags({});
    };
}

template <class TBase> void TListaLancamento<TBase>::FormActivate() {
    if (!this->DM().vProgramaAberto) return;
    FLookups.Preenche();
    // The delete window, built on TForm944, is treated as having no form page.
    constexpr bool ComFormulario = !std::is_same_v<TBase, TForm944>;
    // Coming back to the window while the form page is up must not read the list again under the
    // row being worked on.
    if (ComFormulario && this->PaginaAtiva() != TPagina::TabSheet1) return;
    // The period is set only while no grid is shown; once there is one, the dates the user chose
    // are kept. With today at 25 March and DiasAdiante at 15, it runs from 10 March to 9 April.
    if (!this->GradeVisivel()) {
        if (ComFormulario) this->Controls["TabSheet2"].SetVisible(false);
        this->RestauraBotoes();
        const velqor::TDateTime Hoje = this->Hoje();
        this->Controls["frData1"].SetText(velqor::DateEditText(Hoje - 15));
        this->Controls["frData2"].SetText(
            velqor::DateEditText(Hoje + FDescricao.DiasAdiante[Indice(FTipo) - 1]));
    } else if constexpr (ComFormulario) {
        this->AtivacaoBase();
    }
    // Both ways end in a fresh reading, so changes made in other windows show on return.
    this->BotaoFiltrarClick();
}

template <class TBase> void TListaLancamento<TBase>::AbreLista() {
    velqor::TDateTime Data1 = 0;
    velqor::TDateTime Data2 = 0;
    if (!velqor::ParseDateEditText(this->Texto(QStringLiteral("frData1")), Data1) ||
        !velqor::ParseDateEditText(this->Texto(QStringLiteral("frData2")), Data2)) {
        // An unreadable date stops here, before the statement is built, and the list on screen
        // stays as it was.
        this->Mensagem(TJanelaRegistro::TextoLeitura, velqor::TMessageType::Error);
        return;
    }
    // Read once, because the statement and the call that opens it must agree on whether pFiltro
    // exists.
    const bool Filtrada = this->FiltroDigitado();
    const TDescricaoCadastro& Cadastro = FDescricao.Cadastro;
    if (!this->AbreListaSql(SqlListaLancamento(FDescricao, FTipo, Data1, Data2, Filtrada), Filtrada,
                            Cadastro.CampoChave, Colunas(Cadastro, FTipo), Cadastro.AvisoVazio))
        return;
    velqor::TClientDataSet& Lista = this->ClientDS1();
    // Formats go on after the list has opened, when its fields are there to be found.
    for (const auto& [Campo, Formato] : FDescricao.Formatos)
        if (velqor::TField* Field = Lista.FindField(Campo)) Field->SetDisplayFormat(Formato);
    // With nothing found, the cursor goes to the filter for another try.
    if (!this->GradeVisivel()) this->Controls.SetFocus(QStringLiteral("frFiltro"));
    if constexpr (std::is_same_v<TBase, TForm942>)
        this->Controls["BotaoAltera"].SetVisible(this->GradeVisivel() &&
                                                 !this->Controls["BotaoOK"].Visible());
}

// The template's bodies are in this source file, so other units can link only to the bases named
// here; a new base needs its own line.
template class TListaLancamento<TForm942>;
template class TListaLancamento<TForm944>;
template class TListaLancamento<TForm946>;

TAlteracaoLancamento::TAlteracaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao)
    : TListaLancamento<TForm942>(DM, std::move(Nome), Descricao, TTipoJanela::Alteracao) {}

void TAlteracaoLancamento::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    // Runs after the base has cancelled, so the new reading does not meet a row still being
    // edited.
    if (FDescricao.CancelaRelista) BotaoFiltrarClick();
}

// The same checks as on insert, but with the edit's messages and an order query that leaves the
// row itself out.
bool TAlteracaoLancamento::Verifica() {
    QString Texto;
    QString Controle;
    return !Problema(*this, FDescricao, FLookups, true, Texto, Controle) || Falha(Texto, Controle);
}

// Base and kind must match: the code tests the base for the form page and the kind for SQL,
// columns and labels.
TExclusaoLancamento::TExclusaoLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao)
    : TListaLancamento<TForm944>(DM, std::move(Nome), Descricao, TTipoJanela::Exclusao) {}

TConsultaLancamento::TConsultaLancamento(TDM& DM, QString Nome, const TDescricaoLancamento& Descricao)
    : TListaLancamento<TForm946>(DM, std::move(Nome), Descricao, TTipoJanela::Consulta) {}

} // namespace quelmaro
