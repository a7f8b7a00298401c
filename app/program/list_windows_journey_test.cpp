// The list windows seen as a new user sees them, on a screen of 1024x768: a
// child process (this test executable again) installs the tables in a
// temporary folder, registers a row of each register and an entry of each
// kind for a vehicle and an equipment, dated today, and starts Quelmaro
// through its start function under an Xvfb the test starts (xcb). One
// start opens every entry and register list window after another through
// the main window's action: each shows its filter line, its period (the
// entries'), and its grid with the rows (the suppliers' once Filtrar is
// pressed, their first list opening from it), inside its tab and the screen, its
// dates and titles whole; the screen is kept for each (build folder,
// "quelmaro-list-Form204.png" and so on) and the window closed with its
// Fechar button.
#include "app/install/install_tables.h"
#include "app/install/test_installed_tables.h"
#include "app/main_window/main_window.h"
#include "app/main_window/main_window_view.h"
#include "app/program/program_start.h"
#include "app/testing/test_xvfb.h"
#include "components/components_start.h"
#include "engine/support/test_temp_folder.h"
#include "platform/ui/db_grid.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <iterator>

namespace quelmaro::testing {
namespace {

const char* const ChildFolder = "QUELMARO_LIST_WINDOWS_CHILD";

// The list windows by their action and window name; Periodo for the
// entries' period box, Filtro where the register's lists are filtered,
// Filtrar where the first list opens from the filter button (suppliers).
struct TJanelaLista {
    const char* Acao;
    const char* Janela;
    bool Periodo;
    bool Filtro;
    bool Filtrar = false;
};

const TJanelaLista Janelas[] = {
    {"CAD_TipoCombustivel_Alt", "Form102", false, false},
    {"CAD_TipoCombustivel_Exc", "Form104", false, false},
    {"CAD_TipoCombustivel_Con", "Form106", false, false},
    {"CAD_TipoDespesa_Alt", "Form112", false, false},
    {"CAD_TipoDespesa_Exc", "Form114", false, false},
    {"CAD_TipoDespesa_Con", "Form116", false, false},
    {"CAD_Veiculos_Alt", "Form122", false, true},
    {"CAD_Veiculos_Exc", "Form124", false, true},
    {"CAD_Veiculos_Con", "Form126", false, true},
    {"CAD_Fornecedor_Alt", "Form132", false, true, true},
    {"CAD_Fornecedor_Exc", "Form134", false, true, true},
    {"CAD_Fornecedor_Con", "Form136", false, true, true},
    {"CAD_Equipamentos_Alt", "Form142", false, true},
    {"CAD_Equipamentos_Exc", "Form144", false, true},
    {"CAD_Equipamentos_Con", "Form146", false, true},
    {"LCT_Abastecimento_Alt", "Form202", true, true},
    {"LCT_Abastecimento_Exc", "Form204", true, true},
    {"LCT_Abastecimento_Con", "Form206", true, true},
    {"LCT_TrocaOleo_Alt", "Form212", true, true},
    {"LCT_TrocaOleo_Exc", "Form214", true, true},
    {"LCT_TrocaOleo_Con", "Form216", true, true},
    {"LCT_OutrasDespesas_Alt", "Form222", true, true},
    {"LCT_OutrasDespesas_Exc", "Form224", true, true},
    {"LCT_OutrasDespesas_Con", "Form226", true, true},
    {"EQP_Abastecimento_Alt", "Form252", true, true},
    {"EQP_Abastecimento_Exc", "Form254", true, true},
    {"EQP_Abastecimento_Con", "Form256", true, true},
    {"EQP_TrocaOleo_Alt", "Form262", true, true},
    {"EQP_TrocaOleo_Exc", "Form264", true, true},
    {"EQP_TrocaOleo_Con", "Form266", true, true},
    {"EQP_OutrasDespesas_Alt", "Form272", true, true},
    {"EQP_OutrasDespesas_Exc", "Form274", true, true},
    {"EQP_OutrasDespesas_Con", "Form276", true, true},
};

// A left click in the middle of Widget, once the event loop runs again (a
// click whose handler shows a modal dialog must not run inside the
// script's timer).
void ClicaDepois(QWidget* Widget) {
    QTimer::singleShot(0, Widget, [Widget] {
        const QPointF Centro = QRectF(Widget->rect()).center();
        const QPointF Tela = Widget->mapToGlobal(Centro);
        QMouseEvent Aperta(QEvent::MouseButtonPress, Centro, Tela, Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
        QMouseEvent Solta(QEvent::MouseButtonRelease, Centro, Tela, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(Widget, &Aperta);
        QApplication::sendEvent(Widget, &Solta);
    });
}

// Whether Parte lies wholly inside Todo, both in global coordinates.
bool Dentro(const QWidget& Parte, const QWidget& Todo) {
    const QRect Fora(Todo.mapToGlobal(QPoint(0, 0)), Todo.size());
    return Fora.contains(QRect(Parte.mapToGlobal(QPoint(0, 0)), Parte.size()));
}

// What is wrong with the list window on the screen; empty when nothing.
QStringList Problemas(const TJanelaLista& Caso, QWidget& Janela, QWidget& Principal) {
    QStringList Result;
    auto Visivel = [&](const char* Nome) {
        auto* Widget = Janela.findChild<QWidget*>(Nome);
        if (!Widget || !Widget->isVisible()) Result << QStringLiteral("%1 not shown").arg(Nome);
        return Widget && Widget->isVisible() ? Widget : nullptr;
    };
    QWidget* Pagina = Visivel("TabSheet1");
    if (Caso.Filtro) Visivel("Panel6");
    if (Caso.Periodo) Visivel("GroupBoxPeriodo");
    auto* Grade = static_cast<velqor::TDBGrid*>(Visivel("DBGrid1"));
    if (!Pagina || !Grade) return Result;
    if (Grade->model()->rowCount() == 0) Result << "no rows";
    if (!Dentro(*Grade, *Pagina)) Result << "the grid outside its tab";
    if (!Dentro(Janela, Principal)) Result << "the window outside the main window";
    const QRect Tela = Principal.screen()->geometry();
    if (!Tela.contains(QRect(Principal.mapToGlobal(QPoint(0, 0)), Principal.size())))
        Result << "the main window outside the screen";
    // Every title and every value whole in its column.
    const QHeaderView& Titulos = *Grade->horizontalHeader();
    const QFontMetrics Letras(Grade->font());
    for (int Coluna = 0; Coluna < Grade->model()->columnCount(); ++Coluna) {
        const QString Titulo = Grade->model()->headerData(Coluna, Qt::Horizontal).toString();
        if (Grade->columnWidth(Coluna) < Titulos.sectionSizeHint(Coluna))
            Result << QStringLiteral("title \"%1\" cut").arg(Titulo);
        for (int Linha = 0; Linha < Grade->model()->rowCount(); ++Linha) {
            const QString Valor = Grade->model()->index(Linha, Coluna).data().toString();
            if (Grade->columnWidth(Coluna) < Letras.horizontalAdvance(Valor) + 8)
                Result << QStringLiteral("value \"%1\" of \"%2\" cut").arg(Valor, Titulo);
        }
    }
    return Result;
}

TEST(ListWindowsJourney, UnderXvfbEveryListWindowShowsItsFilterPeriodAndRows) {
    if (std::getenv(ChildFolder)) GTEST_SKIP() << "the child's part runs below";
    TXvfb Server("1024x768x24");
    if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    velqor::testing::TempFolder Folder;
    velqor::testing::TempFolder Runtime;
    const pid_t Child = StartChildTest(Server, ChildFolder, Folder.Path(), Runtime.Path(),
                                       "ListWindowsJourney.ChildOpensEveryListWindow");
    ASSERT_GE(Child, 0);
    EXPECT_EQ(WaitForChild(Child, std::chrono::seconds(300)), 0);
}

TEST(ListWindowsJourney, ChildOpensEveryListWindow) {
    const char* Folder = std::getenv(ChildFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const std::string Hoje = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    std::vector<std::string> Linhas = {
        "Insert Into T05_COMB (T05_Combustivel, T05_Desativado) Values ('GASOLINA', False)",
        "Insert Into T06_DESP (T06_Descricao, T06_Desativado) Values ('PNEUS', False)",
        "Insert Into T10_FORN (T10_Fornecedor) Values ('POSTO CENTRAL')",
        "Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('GOL ABC1234', False, "
        "False)",
        "Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('TRATOR MF 275', False, "
        "True)",
    };
    for (const std::string Veiculo : {"1", "2"}) {
        Linhas.push_back(
            "Insert Into T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, "
            "T07_Litros, T07_Valor) Values (" +
            Veiculo + ", 1, 1, '" + Hoje + "', 1234567, 40.125, 1234567.89)");
        Linhas.push_back(
            "Insert Into T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_ProxTroca, "
            "T09_Valor) Values (" +
            Veiculo + ", 1, '" + Hoje + "', 1234567, 1239567, 180)");
        Linhas.push_back(
            "Insert Into T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
            "T08_Valor) Values (" +
            Veiculo + ", 1, 1, '" + Hoje + "', 1234567, 90)");
    }
    ASSERT_NO_FATAL_FAILURE(InstallWithRows(Folder, Linhas));
    enum class TPasso { Abre, Espera, Fecha };
    TPasso Passo = TPasso::Abre;
    size_t Atual = 0;
    bool Filtrou = false;
    QStringList Falhas;
    QStringList Mensagens;
    TForm000View* Principal = nullptr;
    QElapsedTimer Relogio;
    Relogio.start();
    QElapsedTimer Espera;
    // Every modal dialog is read and closed as it shows (the about box, the
    // day's backup); between dialogs the script goes on a step.
    QTimer Roteiro;
    QObject::connect(&Roteiro, &QTimer::timeout, [&] {
        if (Relogio.elapsed() > 250'000) {
            ADD_FAILURE() << "the journey stopped at window " << Atual
                          << "; messages: " << Mensagens.join(" | ").toStdString();
            Roteiro.stop();
            QCoreApplication::exit(2);
            return;
        }
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            if (auto* Caixa = qobject_cast<QMessageBox*>(Modal)) Mensagens << Caixa->text();
            Modal->close();
            return;
        }
        // The start is over once the first activation made the day's backup.
        if (!Principal || !Principal->Logic().vFlag) return;
        if (Atual == std::size(Janelas)) {
            Roteiro.stop();
            if (auto* Sair = Principal->findChild<QToolButton*>("MenuBotaoSair")) ClicaDepois(Sair);
            return;
        }
        const TJanelaLista& Caso = Janelas[Atual];
        QWidget* Janela = Principal->findChild<QWidget*>(Caso.Janela);
        switch (Passo) {
        case TPasso::Abre:
            if (auto* Acao = Principal->findChild<QAction*>(Caso.Acao)) {
                QTimer::singleShot(0, Acao, &QAction::trigger);
                Passo = TPasso::Espera;
                Filtrou = false;
                Espera.start();
            } else {
                Falhas << QStringLiteral("%1: no action").arg(Caso.Acao);
                ++Atual;
            }
            return;
        case TPasso::Espera: {
            if (Janela && Caso.Filtrar && !Filtrou) {
                if (auto* Filtrar = Janela->findChild<QPushButton*>("BotaoFiltrar")) ClicaDepois(Filtrar);
                Filtrou = true;
                return;
            }
            // The list read, or 20 seconds gone.
            auto* Grade = Janela ? Janela->findChild<velqor::TDBGrid*>("DBGrid1") : nullptr;
            const bool Pronta = Grade && Grade->isVisible() && Grade->model()->rowCount() > 0;
            if (!Pronta && Espera.elapsed() < 20'000) return;
            if (!Janela) {
                Falhas << QStringLiteral("%1: not opened").arg(Caso.Janela);
            } else {
                SaveScreenshot(*Principal,
                               QStringLiteral(QUELMARO_BINARY_DIR "/quelmaro-list-%1.png").arg(Caso.Janela));
                for (const QString& Problema : Problemas(Caso, *Janela, *Principal))
                    Falhas << QStringLiteral("%1: %2").arg(Caso.Janela, Problema);
                if (auto* Fechar = Janela->findChild<QPushButton*>("BotaoFechar")) ClicaDepois(Fechar);
            }
            Passo = TPasso::Fecha;
            return;
        }
        case TPasso::Fecha:
            if (Janela) return;
            Passo = TPasso::Abre;
            ++Atual;
            return;
        }
    });
    Roteiro.start(100);
    const int Code = ExecutaPrograma(
        {Folder, QString(Folder) + "/quelmaro", [&](TForm000View& Janela) { Principal = &Janela; }, {}});
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(Atual, std::size(Janelas));
    EXPECT_TRUE(Falhas.isEmpty()) << Falhas.join("\n").toStdString();
}

} // namespace
} // namespace quelmaro::testing
