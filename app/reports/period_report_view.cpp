/*
 * Builds the widgets of a period report's window from the controls its logic registered. The logic
 * is handed to the view, and the widgets then work directly on its choices, so dates, lookups and
 * the check box share one state with the report. Groups are stacked from top to bottom in the
 * order they are created, and binding closes the construction.
 */
#include "app/reports/period_report_view.h"

#include "app/reports/reading_reports.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo_box.h"
#include "platform/ui/guarded_slot.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quelmaro {

namespace {

QGroupBox* Grupo(QWidget* Area, const QString& Nome) {
    auto* Caixa = new QGroupBox(Area);
    Caixa->setObjectName(Nome);
    // Given the box as parent, the layout installs itself on it, which is why callers can use
    // Caixa->layout() straight away.
    new QHBoxLayout(Caixa);
    return Caixa;
}

void Lookup(QVBoxLayout* Coluna, QWidget* Area, const QString& Grupo_, const QString& Nome,
            velqor::TDBLookupCombo& Combo) {
    QGroupBox* Caixa = Grupo(Area, Grupo_);
    auto* Lista = new velqor::TDBLookupComboBox(Combo, Caixa);
    Lista->setObjectName(Nome);
    Lista->setMinimumWidth(320);
    Caixa->layout()->addWidget(Lista);
    Coluna->addWidget(Caixa);
}

} // namespace

// Ownership of the data and the logic passes to the view, which is returned as a raw pointer under
// Parent.
TForm960View* CriaJanelaPeriodo(TDM& DM, std::unique_ptr<IDadosRelatorio> Dados,
                                std::unique_ptr<TRelatorioPeriodo> Relatorio, QWidget* Parent) {
    // Taken before the move below leaves Relatorio empty.
    TRelatorioPeriodo* Logic = Relatorio.get();
    auto* View = new TForm960View(DM, std::move(Dados), std::move(Relatorio), Parent);
    QWidget* Area = View->Area();
    auto* Coluna = new QVBoxLayout(Area);
    TEscolhasRelatorio& Escolhas = Logic->Escolhas;
    // A report without a period has no such control, so Find gives null and no date edits are
    // made.
    if (Logic->Controls.Find(TRelatorioPeriodo::GroupBox1)) {
        QGroupBox* Caixa = Grupo(Area, TRelatorioPeriodo::GroupBox1);
        velqor::TDateTime Minima = 0;
        velqor::TryEncodeDate(2001, 1, 1, Minima);
        int i = 0;
        for (const char* Campo : {TEscolhasRelatorio::frData1, TEscolhasRelatorio::frData2}) {
            // The counter is 0 at the first field and 1 at the second, so the label lands only
            // between the two edits.
            if (i++) Caixa->layout()->addWidget(new QLabel(QStringLiteral("a"), Caixa));
            auto* Data = new velqor::TDBDateEdit(Caixa);
            Data->setObjectName(QString::fromLatin1(Campo));
            Data->SetMinDate(Minima);
            Data->SetDataSource(&Escolhas.Fonte());
            Data->SetDataField(Campo);
            Caixa->layout()->addWidget(Data);
        }
        Coluna->addWidget(Caixa);
    }
    Lookup(Coluna, Area, TRelatorioPeriodo::GroupBox2, TRelatorioPeriodo::T04_NUMVEICULO, Escolhas.Veiculo);
    if (Logic->Controls.Find(TRelatorioPeriodo::GroupBox3))
        Lookup(Coluna, Area, TRelatorioPeriodo::GroupBox3, TRelatorioPeriodo::T10_NUMFORNEC,
               Escolhas.Fornecedor);
    // The cast gives null for reports of another kind, which get no check box.
    if (auto* Leituras = dynamic_cast<TRelatorioLeituras*>(Logic)) {
        auto* Caixa = new QCheckBox(Area);
        Caixa->setObjectName(TRelatorioLeituras::CheckBox1);
        // Set before the connection is made, so the starting state does not run the slot.
        Caixa->setChecked(Leituras->ImprimirObservacao);
        Coluna->addWidget(Caixa);
        QObject::connect(Caixa, &QCheckBox::toggled, View, velqor::Guarded([Leituras](bool Marcada) {
                             Leituras->ImprimirObservacao = Marcada;
                         }));
    }
    // Comes last, when the widgets and their object names all exist.
    View->Bind();
    return View;
}

} // namespace quelmaro
