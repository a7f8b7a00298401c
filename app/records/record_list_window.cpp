#include "app/records/record_list_window.h"

#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

#include <QScopedValueRollback>

namespace quelmaro {

TJanelaLista::TJanelaLista(TDM& DM, QString Nome) : TJanelaRegistro(DM, std::move(Nome)) {
    // The grid and its navigation show once a list has rows.
    Controls["DBGrid1"].SetVisible(false);
    Controls["PanelNavegacao"].SetVisible(false);
    ClientDS1().AfterScroll = [this](velqor::TDataSet*) { ClientDS1AfterScroll(); };
    ClientDS1().AfterOpen = [this](velqor::TDataSet*) { ClientDS1AfterScroll(); };
    ClientDS1().AfterClose = [this](velqor::TDataSet*) { ClientDS1AfterScroll(); };
    // A refresh drops the rows deleted since: the counter counts again.
    ClientDS1().AfterRefresh = [this](velqor::TDataSet*) { ClientDS1AfterScroll(); };
    // Whoever reopens the list (a refresh too) hands the query the filter.
    Query1().BeforeOpen = [this](velqor::TDataSet*) {
        if (velqor::TVELQORParam* Parametro = Query1().Params().FindParam("pFiltro"))
            Parametro->SetAsString(FFiltro);
    };
}

TJanelaLista::~TJanelaLista() {
    // The datasets outlive this part of the window: they hear it no more.
    ClientDS1().AfterScroll = nullptr;
    ClientDS1().AfterOpen = nullptr;
    ClientDS1().AfterClose = nullptr;
    ClientDS1().AfterRefresh = nullptr;
    Query1().BeforeOpen = nullptr;
}

void TJanelaLista::BotaoFiltrarClick() {
    // A refresh asked for while the list reopens (from the repaint's or a
    // message's events) waits for none: the list being read is the one
    // asked for.
    if (FAbrindo) return;
    const QScopedValueRollback<bool> Abrindo(FAbrindo, true);
    Controls["frAviso"].SetCaption(QStringLiteral("Aguarde ..."));
    Controls["frAviso"].SetVisible(true);
    if (OnRepinta) OnRepinta();
    AtivaPagina(TPagina::TabSheet1);
    AbreLista();
}

std::string TJanelaLista::TextoLista(const TDescricaoCadastro& Descricao, bool Filtrada) {
    std::string Result = Descricao.SqlLista;
    if (Filtrada) Result += Descricao.SqlFiltro;
    return Result + Descricao.SqlOrdem;
}

bool TJanelaLista::FiltroDigitado() {
    return !Texto(QStringLiteral("frFiltro")).trimmed().isEmpty();
}

void TJanelaLista::AbreListaDescrita(const TDescricaoCadastro& Descricao,
                                     const std::vector<TColunaLista>& Colunas, bool QualquerParte) {
    const bool Filtrada = !Descricao.SqlFiltro.empty() && FiltroDigitado();
    AbreListaSql(TextoLista(Descricao, Filtrada), Filtrada, Descricao.CampoChave, Colunas,
                 Descricao.AvisoVazio, QualquerParte);
}

bool TJanelaLista::AbreListaSql(const std::string& Sql, bool Filtrada, const std::string& CampoChave,
                                const std::vector<TColunaLista>& Colunas, const QString& AvisoVazio,
                                bool QualquerParte) {
    Controls["frAviso"].SetVisible(true);
    vCampoChave = CampoChave;
    bool Aberta = false;
    try {
        LigaConsultas();
        // The typed filter goes to the query as a parameter, never into the
        // text: a quote in it filters like any other character.
        const QString Filtro = Texto(QStringLiteral("frFiltro"));
        FFiltro = Filtrada ? Ansi((QualquerParte ? "%" : "") + Filtro + "%") : std::string();
        Aberta = AbreTabela(Sql);
    } catch (const std::exception&) {
        Aberta = false;
    }
    if (!Aberta) {
        Mensagem(TextoLeitura, velqor::TMessageType::Error);
        return false;
    }
    std::vector<std::pair<std::string, QString>> Titulos;
    for (const TColunaLista& Coluna : Colunas)
        Titulos.emplace_back(Coluna.Campo, Coluna.Titulo);
    DefineColunas(Titulos);
    ConfiguraLista(AvisoVazio);
    return true;
}

void TJanelaLista::ConfiguraLista(const QString& AvisoVazio) {
    const bool Vazia = ClientDS1().IsEmpty();
    Controls["DBGrid1"].SetVisible(!Vazia);
    Controls["PanelNavegacao"].SetVisible(!Vazia);
    Controls["frAviso"].SetCaption(Vazia ? AvisoVazio : QString());
    Controls["frAviso"].SetVisible(Vazia);
    ClientDS1AfterScroll();
    if (!Vazia) Controls.SetFocus(QStringLiteral("DBGrid1"));
}

bool TJanelaLista::SelecionaRegistro() {
    velqor::TClientDataSet& Lista = ClientDS1();
    if (Lista.Active() && Lista.Eof()) {
        // After a move to the last row the set stands at its end: step back
        // and forth so that the last row is current.
        Lista.Prior();
        if (!Lista.Bof()) Lista.Next();
    }
    if (!Lista.Active() || Lista.Eof()) {
        SemRegistro();
        Controls.SetFocus(QStringLiteral("frFiltro"));
        return false;
    }
    vPonteiro = Lista.GetBookmark();
    return true;
}

void TJanelaLista::ClientDS1AfterScroll() {
    velqor::TClientDataSet& Lista = ClientDS1();
    QString Texto;
    if (Lista.Active() && !Lista.IsEmpty()) {
        const int32_t Numero = Lista.RecNo();
        if (Numero > 0) Texto = QString::number(Numero) + " de " + QString::number(Lista.RecordCount());
    }
    Controls["Label5"].SetCaption(Texto);
}

void TJanelaLista::DBGrid1TitleClick(velqor::TField* Field) {
    if (!Field || Field->IsCalculatedOrLookup()) return;
    velqor::TClientDataSet& Lista = ClientDS1();
    const std::string& Nome = Field->FieldName();
    if (Lista.IndexName() == Nome) return;
    velqor::TIndexDefs& Indices = Lista.IndexDefs();
    try {
        Indices.Update();
        if (Indices.IndexOf(Nome) < 0) Indices.Add(Nome, Nome, {});
    } catch (const std::exception&) {
        // The name is used all the same.
    }
    try {
        Lista.SetIndexName(Nome);
    } catch (const std::exception&) {
    }
}

void TJanelaLista::PosicionaRegistroDBgrid() {
    Controls.SetFocus(QStringLiteral("DBGrid1"));
    velqor::TClientDataSet& Lista = ClientDS1();
    if (!Lista.Active() || vPonteiro.empty()) return;
    if (Lista.BookmarkValid(vPonteiro)) Lista.GotoBookmark(vPonteiro);
}

bool TJanelaLista::GradeVisivel() {
    return Controls["DBGrid1"].Visible() && (!OnGradeNaTela || OnGradeNaTela());
}

void TJanelaLista::Navega(TNavegacao Botao) {
    velqor::TClientDataSet& Lista = ClientDS1();
    if (!Lista.Active()) return;
    Lista.Cancel();
    if (Lista.ChangeCount() > 0) Lista.CancelUpdates();
    switch (Botao) {
    case TNavegacao::Primeiro:
        Lista.First();
        break;
    case TNavegacao::Anterior:
        Lista.Prior();
        break;
    case TNavegacao::Proximo:
        Lista.Next();
        break;
    case TNavegacao::Ultimo:
        Lista.Last();
        break;
    }
    if (PaginaAtiva() == TPagina::TabSheet2) Controls.SetFocus(FocoFormulario());
}

void TJanelaLista::PageControl1Change(TPagina Pagina) {
    if (Pagina == TPagina::TabSheet1) VoltaLista();
}

void TJanelaLista::VoltaLista() {
    velqor::TClientDataSet& Lista = ClientDS1();
    if (Lista.Active()) {
        Lista.Cancel();
        // What was not saved goes, a change whose apply failed too.
        if (Lista.ChangeCount() > 0) Lista.CancelUpdates();
    }
    Controls["TabSheet2"].SetVisible(false);
    AtivaPagina(TPagina::TabSheet1);
    // The buttons follow the grid, which shows once its page is back.
    RestauraBotoes();
    if (GradeVisivel())
        PosicionaRegistroDBgrid();
    else
        Controls.SetFocus(QStringLiteral("frFiltro"));
}

} // namespace quelmaro
