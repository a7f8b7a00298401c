// The visual styles: the list as the style window shows it, indexes
// outside it, and each style put in place for the whole program and back.
#include "app/tools/visual_styles.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

namespace quelmaro {
namespace {

TEST(VisualStyles, TheSystemStyleThenTheElevenBuiltInOnesAsWords) {
    const QStringList Esperados = {
        "Sistema",        "Amethyst Kamri", "Aqua Light Slate",    "Auric",
        "Cyan Dusk",      "Cyan Night",     "Lavender Classico",   "Luna",
        "Sapphire Kamri", "Slate Classico", "Smokey Quartz Kamri", "Turquoise Gray"};
    EXPECT_EQ(NomesEstilos(), Esperados);
    for (int Indice = 0; Indice < Esperados.size(); ++Indice)
        EXPECT_EQ(NomeEstilo(Indice), Esperados[Indice]);
    for (const int Fora : {-1, 12, 1000})
        EXPECT_EQ(NomeEstilo(Fora), "") << Fora;
}

TEST(VisualStyles, EachStyleChangesTheWholeProgramAndTheSystemOneComesBack) {
    ASSERT_TRUE(AplicaEstilo(EstiloSistema));
    const QString EstiloAntes = QApplication::style()->name();
    const QPalette PaletaAntes = QApplication::palette();

    std::vector<QRgb> Janelas;
    for (const QString& Nome : NomesEstilos().mid(1)) {
        ASSERT_TRUE(AplicaEstilo(Nome)) << Nome.toStdString();
        EXPECT_EQ(EstiloAtivo(), Nome);
        EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
        Janelas.push_back(QApplication::palette().color(QPalette::Window).rgb());
    }
    // Each built-in style has a look of its own.
    std::sort(Janelas.begin(), Janelas.end());
    EXPECT_EQ(std::unique(Janelas.begin(), Janelas.end()), Janelas.end());

    // An unknown name keeps the style shown.
    EXPECT_FALSE(AplicaEstilo("Windows 95"));
    EXPECT_FALSE(AplicaEstilo(""));
    EXPECT_EQ(EstiloAtivo(), "Turquoise Gray");

    ASSERT_TRUE(AplicaEstilo(EstiloSistema));
    EXPECT_EQ(EstiloAtivo(), EstiloSistema);
    EXPECT_EQ(QApplication::style()->name(), EstiloAntes);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), PaletaAntes.color(QPalette::Window));
}

} // namespace
} // namespace quelmaro
