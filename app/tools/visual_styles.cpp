/*
 * Switches the look of the whole application by giving QApplication a Qt style and a palette. A
 * name is looked up in one list, whose position 0 is the system style and whose later positions
 * map to the table of built-in colours. The first successful switch saves what the platform
 * provided, so that the system style can be brought back later. The saved look and the active name
 * live in function-local statics and, like QApplication's style, belong to the GUI thread.
 */
#include "app/tools/visual_styles.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

namespace quelmaro {

namespace {

// The colours a built-in style paints with.
struct TEstiloEmbutido {
    const char* Nome;
    QRgb Janela;
    QRgb Texto;
    QRgb Base;
    QRgb Botao;
    QRgb Destaque;
    QRgb TextoDestaque;
};

// In the order of their resource names.
const TEstiloEmbutido EstilosEmbutidos[] = {
    {"Amethyst Kamri", 0xe9e3ef, 0x2b1f36, 0xfbf9fd, 0xd9cde6, 0x7b4fa6, 0xffffff},
    {"Aqua Light Slate", 0xe4ecef, 0x1e2b31, 0xfafcfd, 0xcfdde3, 0x3c8fb0, 0xffffff},
    {"Auric", 0x2f2a20, 0xf2e6c4, 0x3b3528, 0x4a4231, 0xd4a72c, 0x1b170f},
    {"Cyan Dusk", 0x2b3a42, 0xdcecf1, 0x33464f, 0x3d545e, 0x2fb7c9, 0x0e1a1f},
    {"Cyan Night", 0x1d2429, 0xcfe3ea, 0x252e34, 0x2e3940, 0x1fa3b8, 0x0b1215},
    {"Lavender Classico", 0xeae8f2, 0x27233a, 0xfcfbff, 0xdcd8ea, 0x7c72b8, 0xffffff},
    {"Luna", 0xece9d8, 0x000000, 0xffffff, 0xdcd7bf, 0x316ac5, 0xffffff},
    {"Sapphire Kamri", 0xe1e7f2, 0x14213d, 0xf8faff, 0xcbd6ea, 0x2a56a8, 0xffffff},
    {"Slate Classico", 0xdfe3e6, 0x1f262b, 0xf7f8f9, 0xcad1d6, 0x4f6b80, 0xffffff},
    {"Smokey Quartz Kamri", 0x4a4542, 0xede6e1, 0x57514d, 0x625b57, 0xb08d74, 0x1e1a18},
    {"Turquoise Gray", 0xe3e8e8, 0x1f2a2a, 0xf8fafa, 0xcbd7d7, 0x2e9e98, 0xffffff},
};

// Builds a full palette from six colours. The constructor derives the shades for borders and
// shadows from the button and window colours; the calls after it replace the roles that need an
// exact colour.
QPalette Paleta(const TEstiloEmbutido& Estilo) {
    const QColor Janela(Estilo.Janela), Texto(Estilo.Texto), Base(Estilo.Base), Botao(Estilo.Botao);
    QPalette Result(Botao, Janela);
    Result.setColor(QPalette::WindowText, Texto);
    Result.setColor(QPalette::Text, Texto);
    Result.setColor(QPalette::ButtonText, Texto);
    Result.setColor(QPalette::Base, Base);
    Result.setColor(QPalette::AlternateBase, Janela);
    Result.setColor(QPalette::ToolTipBase, Base);
    Result.setColor(QPalette::ToolTipText, Texto);
    Result.setColor(QPalette::PlaceholderText, QColor(Estilo.Texto).lighter(160));
    Result.setColor(QPalette::Highlight, QColor(Estilo.Destaque));
    Result.setColor(QPalette::HighlightedText, QColor(Estilo.TextoDestaque));
    Result.setColor(QPalette::Link, QColor(Estilo.Destaque));
    // Picks the direction by how dark the window is. Cyan Night's window 0x1d2429 has lightness
    // (41 + 29) / 2 = 35, so its light text is darkened; Amethyst Kamri's has (239 + 227) / 2 =
    // 233, so its dark text goes through lighter().
    const QColor Apagado = Janela.lightness() < 128 ? Texto.darker(170) : Texto.lighter(300);
    // Must follow the calls above: setColor without a group writes every group, the disabled one
    // included, and would undo this.
    for (const QPalette::ColorRole Papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        Result.setColor(QPalette::Disabled, Papel, Apagado);
    return Result;
}

// What the platform gave the program before any style of ours.
struct TSistema {
    QString Estilo;
    QPalette Paleta;
};

// Empty until the first style is applied; AplicaEstilo fills it.
std::optional<TSistema>& Sistema() {
    static std::optional<TSistema> Value;
    return Value;
}

QString& Ativo() {
    static QString Value = EstiloSistema;
    return Value;
}

} // namespace

// Built once, on the first call. Position n above 0 is EstilosEmbutidos[n - 1], and stored indexes
// rely on this order, so inserting or moving a style changes what they mean.
const QStringList& NomesEstilos() {
    static const QStringList Nomes = [] {
        QStringList Result{EstiloSistema};
        for (const TEstiloEmbutido& Estilo : EstilosEmbutidos)
            Result << QString::fromUtf8(Estilo.Nome);
        return Result;
    }();
    return Nomes;
}

QString NomeEstilo(int Indice) {
    // With twelve names, 0 to 11 are valid; -1 and 12 give an empty name, which AplicaEstilo then
    // refuses.
    return Indice >= 0 && Indice < NomesEstilos().size() ? NomesEstilos()[Indice] : QString();
}

const QString& EstiloAtivo() {
    return Ativo();
}

bool AplicaEstilo(const QString& Nome) {
    // An exact match, case included.
    const qsizetype Indice = NomesEstilos().indexOf(Nome);
    if (Indice < 0) return false;
    // Saved once and before the first setStyle. Saving on each call would record a built-in look
    // as the system's.
    if (!Sistema()) Sistema() = TSistema{QApplication::style()->name(), QApplication::palette()};
    if (Indice == 0) {
        // A new object each time, since QApplication owns the style it is given and deletes the
        // one it replaces.
        QApplication::setStyle(QStyleFactory::create(Sistema()->Estilo));
        QApplication::setPalette(Sistema()->Paleta);
    } else {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        // The list has the system style in front, so "Auric" at index 3 is element 2 of the table.
        // The palette is set after the style, so these colours have the last word.
        QApplication::setPalette(Paleta(EstilosEmbutidos[Indice - 1]));
    }
    Ativo() = Nome;
    return true;
}

} // namespace quelmaro
