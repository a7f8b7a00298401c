/*
 * Builds the data chain of one record window and gives the windows derived from it their steps for
 * binding, opening, checking and saving. Rows read by Query1 pass through the provider into
 * ClientDS1, where edits are posted as logged changes that Grava then applies back through the
 * provider. LigaConsultas has to run before a set is opened, so that both queries use the data
 * module's session, and vCampoChave has to be set before then too, since Query1AfterOpen marks the
 * key by it. The checks share one further query, which holds the rows of one check at a time.
 */
#include "app/records/record_window_base.h"

#include "app/data/session_data.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/field.h"
#include "platform/ui/ansi_text.h"

#include <Qt>

namespace quelmaro {

std::string Ansi(const QString& Texto) {
    return velqor::AnsiFromText(Texto);
}

// The pointers reach into FCadeia, so the header has to keep FCadeia declared ahead of them:
// members are built in the order of their declaration.
TJanelaRegistro::TJanelaRegistro(TDM& DM, QString Nome)
    : FDM(DM), FNome(std::move(Nome)), FCadeia(TCadeiaDados::TConsulta::Propria), FQuery1(FCadeia.Query1),
      FDSprovider1(&FCadeia.DSprovider1), FClientDS1(&FCadeia.ClientDS1), FDataSource1(&FCadeia.DataSource1),
      FCheckQuery(std::make_unique<velqor::TVELQORQuery>()) {
    FQuery1->AfterOpen = [this](velqor::TDataSet* DataSet) { Query1AfterOpen(DataSet); };
    FDSprovider1->SetOptions({velqor::poAutoRefresh, velqor::poAllowCommandText});
    FCheckQuery->SetName("Query0");
    FCheckQuery->SetDatabaseName("Database1");
    FCheckQuery->SetReadOnly(true);
}

TJanelaRegistro::~TJanelaRegistro() = default;

void TJanelaRegistro::AtivaPagina(TPagina Pagina) {
    // Stored before the call, so that a handler asking PaginaAtiva already gets the new page.
    FPagina = Pagina;
    if (OnPagina) OnPagina(Pagina);
}

void TJanelaRegistro::BotaoFecharClick() {
    if (OnFecha) OnFecha();
}

bool TJanelaRegistro::FormKeyDown(int Key) {
    if (Key != Qt::Key_Escape) return false;
    BotaoFecharClick();
    return true;
}

void TJanelaRegistro::Query1AfterOpen(velqor::TDataSet* DataSet) {
    for (int32_t Index = 0; Index < DataSet->FieldCount(); ++Index) {
        velqor::TField* Field = DataSet->Fields()[Index];
        Field->SetProviderFlags({velqor::pfInUpdate});
    }
    // This replaces the flags the loop gave the key. A vCampoChave that names no field of the set
    // leaves it without a key field.
    if (velqor::TField* Key = DataSet->FindField(vCampoChave))
        Key->SetProviderFlags({velqor::pfInUpdate, velqor::pfInKey});
}

void TJanelaRegistro::LigaConsultas() {
    const std::string& Sessao = FDM.Database1->SessionName();
    for (velqor::TVELQORQuery* Query : {FQuery1, FCheckQuery.get()}) {
        // A query already bound is skipped and keeps its open rows; one that is not is closed
        // before its session and database change.
        if (Query->SessionName() == Sessao && Query->DatabaseName() == "Database1") continue;
        Query->Close();
        Query->SetSessionName(Sessao);
        Query->SetDatabaseName("Database1");
    }
}

bool TJanelaRegistro::AbreTabela(const std::string& Sql, bool PosicionaPonteiro) {
    return FDM.AbreTabela(*FClientDS1, Sql, PosicionaPonteiro);
}

void TJanelaRegistro::DefineColunas(const std::vector<std::pair<std::string, QString>>& Colunas) {
    FColunas.clear();
    for (const auto& [Campo, Titulo] : Colunas) {
        if (velqor::TField* Field = FClientDS1->FindField(Campo)) Field->SetDisplayLabel(Ansi(Titulo));
        // A name without a field in the set still enters the list; it just gets no title.
        FColunas.push_back(Campo);
    }
    if (OnColunas) OnColunas();
}

int TJanelaRegistro::Mensagem(const QString& Texto, velqor::TMessageType Icone) {
    return FDM.MyMessage(Texto, QStringLiteral("OK"), Icone, this);
}

int TJanelaRegistro::Pergunta(const QString& Texto, velqor::TMessageType Icone) {
    return FDM.MyMessage(Texto, QStringLiteral("YesNo"), Icone, this);
}

void TJanelaRegistro::AbreConsulta(const std::string& Sql, std::initializer_list<velqor::Variant> Valores) {
    std::vector<std::pair<std::string, velqor::Variant>> Nomeados;
    // The count before the insertion gives the name: two values become P0 and P1.
    for (const velqor::Variant& Valor : Valores)
        Nomeados.emplace_back("P" + std::to_string(Nomeados.size()), Valor);
    AbreConsulta(Sql, Nomeados);
}

void TJanelaRegistro::AbreConsulta(const std::string& Sql,
                                   const std::vector<std::pair<std::string, velqor::Variant>>& Valores) {
    FCheckQuery->Close();
    FCheckQuery->SetSQL(Sql);
    for (const auto& [Nome, Valor] : Valores)
        FCheckQuery->ParamByName(Nome)->SetValue(Valor);
    FCheckQuery->Open();
}

TJanelaRegistro::TConsultaAberta::~TConsultaAberta() {
    Janela.CheckQuery().Close();
}

bool TJanelaRegistro::Encontra(const std::string& Sql, std::initializer_list<velqor::Variant> Valores) {
    // Declared before the query opens, so that it closes on return and also when opening throws.
    // The return value is worked out before this destructor runs.
    TConsultaAberta Fecha{*this};
    AbreConsulta(Sql, Valores);
    return !FCheckQuery->IsEmpty();
}

bool TJanelaRegistro::EmEdicao() {
    return FClientDS1->State() == velqor::TDataSetState::dsInsert ||
           FClientDS1->State() == velqor::TDataSetState::dsEdit;
}

void TJanelaRegistro::AtualizaRegistro() {
    if (EmEdicao()) FClientDS1->UpdateRecord();
}

bool TJanelaRegistro::Grava() {
    try {
        // Posting comes first because the change count below looks at logged changes, and a row
        // still being edited is not logged yet.
        if (EmEdicao()) FClientDS1->Post();
        // Nothing logged is nothing saved, whatever an empty apply says.
        if (FClientDS1->ChangeCount() == 0) return false;
        return FClientDS1->ApplyUpdates(0) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

velqor::TDateTime TJanelaRegistro::Hoje() const {
    // The time of day is dropped, so the result stands for the whole day.
    const QDate Data = FDM.Services().Now().date();
    velqor::TDateTime Result = 0;
    velqor::TryEncodeDate(Data.year(), Data.month(), Data.day(), Result);
    return Result;
}

QString TJanelaRegistro::Texto(const QString& Controle) {
    return Controls[Controle].Text();
}

} // namespace quelmaro
