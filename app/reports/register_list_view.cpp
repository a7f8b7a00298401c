/*
 * Builds the windows of the register and supplier lists: the choice widget starts from the list's
 * field and writes each change back to it, where LinhasSQL finds it when the rows are next read.
 */
#include "app/reports/register_list_view.h"

#include "app/reports/choice_widgets.h"

#include <QVBoxLayout>

namespace quelmaro {

TForm960View* CriaJanelaRegistro(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                 std::unique_ptr<TListaRegistro> Lista, QWidget* Parent) {
    // Taken before the move, which leaves Lista null; ownership goes to the view, and the callback
    // needs the list alive.
    TListaRegistro* Logic = Lista.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Lista), Parent);
    auto* Coluna = new QVBoxLayout(View->Area());
    Coluna->addWidget(CaixaOpcao(View->Area(), TListaRegistro::CheckBox1, Logic->IncluirDesativados,
                                 [Logic](bool Marcada) { Logic->IncluirDesativados = Marcada; }));
    View->Bind();
    return View;
}

TForm960View* CriaJanelaFornecedores(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                     std::unique_ptr<TListaFornecedores> Lista, QWidget* Parent) {
    TListaFornecedores* Logic = Lista.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Lista), Parent);
    auto* Coluna = new QVBoxLayout(View->Area());
    Coluna->addWidget(GrupoOpcoes(
        View->Area(), TListaFornecedores::RadioGroup2, {"Os Ativos", "Os Desativados", "Todos"}, true,
        Logic->Escolha,
        [Logic](int Indice) { Logic->Escolha = static_cast<TListaFornecedores::TEscolha>(Indice); }));
    View->Bind();
    return View;
}

} // namespace quelmaro
