#pragma once
// What the edit, delete and browse windows share: the list of the filter
// line, its notice and grid, the selection of the row to act on (with the
// step over the end of the set), the row counter, the navigation buttons,
// the return to the list page and the sort by a column's title.

#include "app/records/record_window_base.h"
#include "app/records/register_description.h"

#include "platform/data/dataset.h"

namespace quelmaro {

enum class TNavegacao { Primeiro, Anterior, Proximo, Ultimo };

class TJanelaLista : public TJanelaRegistro {
  public:
    TJanelaLista(TDM& DM, QString Nome);
    ~TJanelaLista() override;

    // The row to return to after an edit, a deletion or a detail view.
    velqor::TBookmark vPonteiro;

    // Puts "Aguarde ..." in frAviso, shows the list page and reopens the
    // list; not again while it does.
    void BotaoFiltrarClick();
    // Lets the screen repaint (the view processes its pending paints).
    std::function<void()> OnRepinta;
    virtual void AbreLista() = 0;
    // Cancels any pending change and moves; on the form page the focus goes
    // to FocoFormulario().
    void Navega(TNavegacao Botao);
    // Label5: the row's number " de " the count; empty without a row.
    void ClientDS1AfterScroll();
    // Sorts the list by the field's column until the list reopens.
    void DBGrid1TitleClick(velqor::TField* Field);
    // Focuses the grid and returns to vPonteiro while it is valid.
    void PosicionaRegistroDBgrid();
    // Whether the list's grid is showing: its state says so and, where a
    // view shows the window, the view's grid is in sight.
    bool GradeVisivel();
    // The view answers whether its grid is in sight on the window (the grid,
    // its page and every parent up to the window shown).
    std::function<bool()> OnGradeNaTela;
    // The user changed PageControl1's page: the list page cancels what is
    // pending and goes back to the list.
    void PageControl1Change(TPagina Pagina);

  protected:
    // Reopens the list of the description: its rows without exclusion
    // date, the filter typed as a parameter (Prefixo + text + "%"), its
    // order; then its columns and the notice of an empty list.
    void AbreListaDescrita(const TDescricaoCadastro& Descricao, const std::vector<TColunaLista>& Colunas,
                           bool QualquerParte = false);
    // Reopens the list on Sql, whose ":pFiltro" (when Filtrada) takes the
    // filter typed with its "%"; then the columns and the notice of an
    // empty list. Answers whether it opened; a failure has shown the
    // reading message.
    bool AbreListaSql(const std::string& Sql, bool Filtrada, const std::string& CampoChave,
                      const std::vector<TColunaLista>& Colunas, const QString& AvisoVazio,
                      bool QualquerParte = false);
    // Whether frFiltro holds more than blanks.
    bool FiltroDigitado();
    // The text of the list AbreListaDescrita opens.
    static std::string TextoLista(const TDescricaoCadastro& Descricao, bool Filtrada);
    // After the list opened: an empty list hides the grid and the
    // navigation panel and shows the notice; else the grid shows and takes
    // the focus.
    void ConfiguraLista(const QString& AvisoVazio);

    // Picks the row to act on; False (after Mensagem) when there is none.
    bool SelecionaRegistro();
    virtual void SemRegistro() = 0;
    // The control that the navigation focuses on the form page.
    virtual QString FocoFormulario() const = 0;
    // Back to the list page: cancels what is pending, resets the buttons,
    // hides the form page, focuses the grid (or the filter) and returns to
    // vPonteiro.
    void VoltaLista();
    virtual void RestauraBotoes() {}

  private:
    // The value of the list's ":pFiltro": the filter typed, with its "%".
    std::string FFiltro;
    // Set while BotaoFiltrarClick reopens the list.
    bool FAbrindo = false;
};

} // namespace quelmaro
