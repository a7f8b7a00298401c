/*
 * Fits the generic insert, edit, delete and browse windows to one register by reading captions,
 * filter labels and list columns from its description. The constructors set the captions once, and
 * each AbreLista later opens the list with the columns of its own kind of window. The windows hold
 * the description by reference, so it must outlive them.
 */
#include "app/records/described_windows.h"

namespace quelmaro {

namespace {

void DefineCaption(velqor::TControlStates& Controls, const QString& Nome, const TDescricaoCadastro& Descricao,
                   TTipoJanela Tipo) {
    Controls[Nome].SetCaption(Descricao.Captions[static_cast<int>(Tipo)]);
}

} // namespace

void MostraFiltro(velqor::TControlStates& Controls, const TDescricaoCadastro& Descricao, TTipoJanela Tipo) {
    Controls["Panel6"].SetVisible(!Descricao.SqlFiltro.empty());
    // Insert windows have no filter label, so these sit one place lower than the captions: a kind
    // of value 1 reads Captions[1] but RotuloFiltro[0].
    if (Tipo != TTipoJanela::Inclusao)
        Controls["LabelFiltro"].SetCaption(Descricao.RotuloFiltro[static_cast<int>(Tipo) - 1]);
    Controls["BotaoFiltrar"].SetHint(QStringLiteral("Filtrar"));
}

TInclusaoDescrita::TInclusaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao)
    : TForm940(DM, std::move(Nome)), FDescricao(Descricao) {
    // The parameter Nome was moved into the base and hides the method of that name, hence the call
    // through this.
    DefineCaption(Controls, this->Nome(), Descricao, TTipoJanela::Inclusao);
}

TAlteracaoDescrita::TAlteracaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao)
    : TForm942(DM, std::move(Nome)), FDescricao(Descricao) {
    DefineCaption(Controls, this->Nome(), Descricao, TTipoJanela::Alteracao);
    MostraFiltro(Controls, Descricao, TTipoJanela::Alteracao);
}

void TAlteracaoDescrita::AbreLista() {
    AbreListaDescrita(FDescricao, FDescricao.ColunasAlteracao);
    // A visible BotaoOK means the form page is open, where BotaoAltera has to stay hidden even if
    // the list is reopened.
    Controls["BotaoAltera"].SetVisible(GradeVisivel() && !Controls["BotaoOK"].Visible());
}

TExclusaoDescrita::TExclusaoDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao)
    : TForm944(DM, std::move(Nome)), FDescricao(Descricao) {
    DefineCaption(Controls, this->Nome(), Descricao, TTipoJanela::Exclusao);
    MostraFiltro(Controls, Descricao, TTipoJanela::Exclusao);
}

void TExclusaoDescrita::AbreLista() {
    AbreListaDescrita(FDescricao, FDescricao.ColunasExclusao);
}

// FComDetalhe is set only after the base constructor has run, so Detalha can be asked from
// FormCreate on but not during construction.
TConsultaDescrita::TConsultaDescrita(TDM& DM, QString Nome, const TDescricaoCadastro& Descricao,
                                     bool ComDetalhe)
    : TForm946(DM, std::move(Nome)), FDescricao(Descricao), FComDetalhe(ComDetalhe) {
    DefineCaption(Controls, this->Nome(), Descricao, TTipoJanela::Consulta);
    MostraFiltro(Controls, Descricao, TTipoJanela::Consulta);
}

void TConsultaDescrita::AbreLista() {
    AbreListaDescrita(FDescricao, FDescricao.ColunasConsulta);
}

} // namespace quelmaro
