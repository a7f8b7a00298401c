#include "app/reports/register_list_view.h"

#include "platform/ui/guarded_slot.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quelmaro {

TForm960View* CriaJanelaRegistro(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                 std::unique_ptr<TListaRegistro> Lista, QWidget* Parent) {
    TListaRegistro* Logic = Lista.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Lista), Parent);
    auto* Coluna = new QVBoxLayout(View->Area());
    auto* Caixa = new QCheckBox(View->Area());
    Caixa->setObjectName(TListaRegistro::CheckBox1);
    Caixa->setChecked(Logic->IncluirDesativados);
    Coluna->addWidget(Caixa);
    QObject::connect(Caixa, &QCheckBox::toggled, View,
                     velqor::Guarded([Logic](bool Marcada) { Logic->IncluirDesativados = Marcada; }));
    View->Bind();
    return View;
}

TForm960View* CriaJanelaFornecedores(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                     std::unique_ptr<TListaFornecedores> Lista, QWidget* Parent) {
    TListaFornecedores* Logic = Lista.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Lista), Parent);
    auto* Coluna = new QVBoxLayout(View->Area());
    auto* Grupo = new QGroupBox(View->Area());
    Grupo->setObjectName(TListaFornecedores::RadioGroup2);
    auto* Itens = new QHBoxLayout(Grupo);
    auto* Botoes = new QButtonGroup(Grupo);
    const char* Textos[] = {"Os Ativos", "Os Desativados", "Todos"};
    for (int i = 0; i < 3; ++i) {
        auto* Item = new QRadioButton(QString::fromUtf8(Textos[i]), Grupo);
        Item->setObjectName(QStringLiteral("RadioGroup2Item%1").arg(i));
        Item->setChecked(i == Logic->Escolha);
        Botoes->addButton(Item, i);
        Itens->addWidget(Item);
    }
    Coluna->addWidget(Grupo);
    QObject::connect(Botoes, &QButtonGroup::idClicked, View, velqor::Guarded([Logic](int Indice) {
                         Logic->Escolha = static_cast<TListaFornecedores::TEscolha>(Indice);
                     }));
    View->Bind();
    return View;
}

} // namespace quelmaro
