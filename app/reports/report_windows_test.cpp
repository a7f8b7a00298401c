/*
 * Checks the registration of the report windows from outside: it fills a registry, looks factories
 * up by class name and opens the windows through them, as an action of the program would. The
 * first test covers captions and choice controls of the register lists; the second follows the
 * year between the spin box and the logic in both directions.
 */
#include "app/main_window/window_registry.h"
#include "app/reports/report_window_view.h"
#include "app/reports/report_windows.h"
#include "app/reports/test_report_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// Every list is registered under its class and opens with its caption and
// its choice, reading through the data made for it.
TEST_F(ReportWindowTest, TheSixListsAreRegisteredByClass) {
    TJanelas Janelas;
    int Feitos = 0;
    // Counts how often report data is requested. Registering must request none, so the final 6
    // stands for one request at each of the six openings.
    RegistraRelatorios(Janelas, [&](TDM&) {
        ++Feitos;
        return std::make_unique<TDadosRelatorioFalsos>();
    });
    const struct {
        const char* Classe;
        const char* Caption;
        bool Fornecedores;
    } Cases[] = {
        {"TForm300", "Relação dos Tipos de Combustíveis", false},
        {"TForm310", "Relação dos Tipos de Despesas", false},
        {"TForm320", "Relação dos Veículos", false},
        {"TForm325", "Relação dos Equipamentos com Horímetro", false},
        {"TForm305", "Relação dos Fornecedores (Resumida)", true},
        {"TForm307", "Relação dos Fornecedores (Completa)", true},
    };
    for (const auto& c : Cases) {
        const TJanelas::TCria* Cria = Janelas.Procura(c.Classe);
        ASSERT_NE(Cria, nullptr) << c.Classe;
        // Opened without a parent, so nothing else would delete the window; the pointer frees it,
        // with its logic and data, at the end of each pass.
        std::unique_ptr<QWidget> Janela((*Cria)(DM, nullptr));
        EXPECT_EQ(Janela->windowTitle(), QString::fromUtf8(c.Caption)) << c.Classe;
        if (c.Fornecedores) {
            auto* Grupo = Janela->findChild<QGroupBox*>("RadioGroup2");
            ASSERT_NE(Grupo, nullptr) << c.Classe;
            EXPECT_EQ(Grupo->title(), QStringLiteral(" Imprimir Somente "));
        } else {
            auto* Caixa = Janela->findChild<QCheckBox*>("CheckBox1");
            ASSERT_NE(Caixa, nullptr) << c.Classe;
            EXPECT_EQ(Caixa->text(), QStringLiteral("Incluir os desativados"));
            EXPECT_FALSE(Caixa->isChecked());
        }
    }
    EXPECT_EQ(Feitos, 6);
    // A class that was not registered is answered with null rather than an empty factory, so
    // callers can test the pointer.
    EXPECT_EQ(Janelas.Procura("TForm999"), nullptr);
}

// The yearly statement's and the charts' year is a spin box of whole years
// from 2001 to 9999: it cannot be left empty, and the logic reads its value.
TEST_F(ReportWindowTest, TheYearIsASpinBoxThatCannotBeLeftEmpty) {
    TJanelas Janelas;
    RegistraRelatorios(Janelas, [](TDM&) { return std::make_unique<TDadosRelatorioFalsos>(); });
    // One yearly statement and one chart, two different logic classes that share the same year
    // control.
    for (const char* Classe : {"TForm375", "TForm400"}) {
        SCOPED_TRACE(Classe);
        const TJanelas::TCria* Cria = Janelas.Procura(Classe);
        ASSERT_NE(Cria, nullptr);
        std::unique_ptr<QWidget> Janela((*Cria)(DM, nullptr));
        auto& Logica = static_cast<TForm960View&>(*Janela).Logic();
        auto* Ano = Janela->findChild<QSpinBox*>("frAno");
        ASSERT_NE(Ano, nullptr);
        EXPECT_EQ(Ano->minimum(), 2001);
        EXPECT_EQ(Ano->maximum(), 9999);
        // The activation puts the current year in; the user's year follows.
        Janela->show();
        // Lets the activation run first. It writes the current year, and if it came later it would
        // overwrite the 2024 set next.
        QApplication::processEvents();
        // From the logic to the widget: the text "2024" must arrive in the spin box as the number
        // 2024.
        Logica.Controls["frAno"].SetText("2024");
        EXPECT_EQ(Ano->value(), 2024);
        Ano->setFocus();
        auto* Linha = Ano->findChild<QLineEdit*>();
        ASSERT_NE(Linha, nullptr);
        // Empties the field as a user would, by selecting everything and pressing Delete; losing
        // the focus then makes the spin box restore its last valid value.
        Linha->selectAll();
        QKeyEvent Apaga(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(Ano, &Apaga);
        Ano->clearFocus();
        QApplication::processEvents();
        EXPECT_EQ(Ano->value(), 2024);
        EXPECT_EQ(Ano->text(), "2024") << "an emptied year comes back";
        // From the widget to the logic: the new value must be readable there as text, since the
        // logic parses the year from the control's text.
        Ano->setValue(2030);
        EXPECT_EQ(Logica.Controls["frAno"].Text(), "2030");
    }
}

} // namespace
} // namespace quelmaro::testing
