#include "app/main_window/window_registry.h"
#include "app/reports/report_window_view.h"
#include "app/reports/report_windows.h"
#include "app/reports/test_report_window.h"

#include <QCheckBox>
#include <QGroupBox>

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// Every list is registered under its class and opens with its caption and
// its choice, reading through the data made for it.
TEST_F(ReportWindowTest, TheSixListsAreRegisteredByClass) {
    TJanelas Janelas;
    int Feitos = 0;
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
    EXPECT_EQ(Janelas.Procura("TForm999"), nullptr);
}

} // namespace
} // namespace quelmaro::testing
