/*
 * Builds the window of a fleet report from widgets tied to the report's logic object. The groups
 * are stacked from top to bottom in the order they are created: kind, period or year, lookup and
 * check box, the first only when asked for. The radio group and the check box write their state
 * through callbacks, the lookup combo works on the logic's own combo, and the date edits carry the
 * logic's control names.
 */
#include "app/reports/fleet_choices_view.h"

#include "app/reports/choice_widgets.h"
#include "platform/ui/db_lookup_combo_box.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quelmaro {

namespace {

QLineEdit* Edit(QWidget* Parent, const QString& Nome, const QString& Mascara) {
    auto* Campo = new QLineEdit(Parent);
    Campo->setObjectName(Nome);
    Campo->setInputMask(Mascara);
    return Campo;
}

} // namespace

TForm960View* CriaJanelaFrota(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                              std::unique_ptr<TRelatorioFrota> Form, QWidget* Parent,
                              TControlesFrota Controles) {
    // Taken before Form is moved into the view. The callbacks below keep this raw pointer, so they
    // rely on the logic staying alive as long as the widgets.
    TRelatorioFrota* Logic = Form.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Form), Parent);
    auto* Coluna = new QVBoxLayout(View->Area());

    // The order of the captions must follow TInclusao, because the callback casts the button's
    // index to it.
    if (Controles.Inclusao)
        Coluna->addWidget(GrupoOpcoes(
            View->Area(), TRelatorioFrota::RadioGroup1,
            {"Somente os veículos", "Somente os equipamentos", "Tudo"}, false, Logic->Inclusao,
            [Logic](int Indice) { Logic->Inclusao = static_cast<TRelatorioFrota::TInclusao>(Indice); }));

    auto* Tempo = new QGroupBox(View->Area());
    auto* Linha = new QHBoxLayout(Tempo);
    if (Controles.Tempo == TControlesFrota::Periodo) {
        Tempo->setObjectName(QStringLiteral("GroupBoxPeriodo"));
        Linha->addWidget(Edit(Tempo, TRelatorioFrota::frData1, QStringLiteral("99/99/9999")));
        Linha->addWidget(new QLabel(QStringLiteral("a"), Tempo));
        Linha->addWidget(Edit(Tempo, TRelatorioFrota::frData2, QStringLiteral("99/99/9999")));
    } else {
        Tempo->setObjectName(QStringLiteral("GroupBoxAno"));
        // A whole year from 2001 to 9999 that cannot be left empty.
        auto* Ano = new QSpinBox(Tempo);
        Ano->setObjectName(QStringLiteral("frAno"));
        Ano->setRange(2001, 9999);
        // Text that is not a valid year when editing ends falls back to the last valid one.
        Ano->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        Linha->addWidget(Ano);
        Linha->addStretch(1);
    }
    Coluna->addWidget(Tempo);

    auto* Consulta = new QGroupBox(View->Area());
    Consulta->setObjectName(TRelatorioFrota::GrupoLookup);
    auto* LinhaConsulta = new QHBoxLayout(Consulta);
    auto* Combo = new velqor::TDBLookupComboBox(Logic->Lookup.Combo, Consulta);
    Combo->setObjectName(Logic->NomeLookup());
    Combo->setMinimumWidth(320);
    LinhaConsulta->addWidget(Combo);
    Coluna->addWidget(Consulta);

    Coluna->addWidget(CaixaOpcao(View->Area(), TRelatorioFrota::CheckBox1, Logic->IncluirDesativados,
                                 [Logic](bool Marcada) { Logic->IncluirDesativados = Marcada; }));
    // Called last, when the widgets and their object names are in place.
    View->Bind();
    return View;
}

} // namespace quelmaro
