// The program tried as a new user would: a child process (this test
// executable again) installs the tables in a temporary folder, registers a
// fuel type and a vehicle, and starts Quelmaro through its start function
// under an Xvfb the test starts (xcb). Its widgets, found by objectName,
// are driven by key and mouse events: the action LCT_Abastecimento_Inc is
// triggered, the three lookups chosen, the date, km, litres and value
// typed, BotaoOK clicked. The success message is read from the dialog that
// shows, the screen is kept (build folder, "quelmaro-journey.png"), and the
// program ends through its Sair button; the fuelling is in T07_ABAS and the
// day's backup in "Backup".
#include "app/install/install_tables.h"
#include "app/install/test_installed_tables.h"
#include "app/main_window/main_window.h"
#include "app/main_window/main_window_maintenance.h"
#include "app/main_window/main_window_view.h"
#include "app/program/program_start.h"
#include "app/testing/test_xvfb.h"
#include "components/components_start.h"
#include "engine/support/test_temp_folder.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/db_lookup_combo_box.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>

namespace quelmaro::testing {
namespace {

const char* const ChildFolder = "QUELMARO_JOURNEY_CHILD";
const QString Sucesso = QStringLiteral("Inclusão efetuada com sucesso.");

// A left click in the middle of Widget.
void Clica(QWidget& Widget) {
    const QPointF Centro = QRectF(Widget.rect()).center();
    const QPointF Tela = Widget.mapToGlobal(Centro);
    QMouseEvent Aperta(QEvent::MouseButtonPress, Centro, Tela, Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QMouseEvent Solta(QEvent::MouseButtonRelease, Centro, Tela, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&Widget, &Aperta);
    QApplication::sendEvent(&Widget, &Solta);
}

// A key pressed and let go on Widget, whether or not it has the focus.
void Tecla(QWidget& Widget, int Key, Qt::KeyboardModifiers Modificadores = Qt::NoModifier,
           const QString& Texto = {}) {
    QKeyEvent Aperta(QEvent::KeyPress, Key, Modificadores, Texto);
    QKeyEvent Solta(QEvent::KeyRelease, Key, Modificadores, Texto);
    QApplication::sendEvent(&Widget, &Aperta);
    QApplication::sendEvent(&Widget, &Solta);
}

// Clicks into Widget, selects what it holds and types Texto over it (digits,
// '/' and ','), then leaves it with Tab.
void Digita(QWidget& Widget, const QString& Texto) {
    Clica(Widget);
    Widget.setFocus(Qt::MouseFocusReason);
    Tecla(Widget, Qt::Key_A, Qt::ControlModifier);
    for (const QChar Letra : Texto) {
        const int Key = Letra.isDigit() ? Qt::Key_0 + Letra.digitValue()
                        : Letra == '/'  ? Qt::Key_Slash
                                        : Qt::Key_Comma;
        Tecla(Widget, Key, Qt::NoModifier, QString(Letra));
    }
    Tecla(Widget, Qt::Key_Tab);
}

// Clicks Widget once the event loop runs again: a click whose handler shows
// a modal dialog must not run inside the script's own timer, which does not
// fire again until it returns and so could never close that dialog.
void ClicaDepois(QWidget* Widget) {
    QTimer::singleShot(0, Widget, [Widget] { Clica(*Widget); });
}

TEST(UserJourney, UnderXvfbAFuellingIsEnteredThroughTheWindowsWidgets) {
    if (std::getenv(ChildFolder)) GTEST_SKIP() << "the child's part runs below";
    TXvfb Server;
    if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    velqor::testing::TempFolder Folder;
    velqor::testing::TempFolder Runtime;
    const std::string Shot = QUELMARO_BINARY_DIR "/quelmaro-journey.png";
    std::filesystem::remove(Shot);
    const pid_t Child = StartChildTest(Server, ChildFolder, Folder.Path(), Runtime.Path(),
                                       "UserJourney.ChildEntersAFuelling");
    ASSERT_GE(Child, 0);
    EXPECT_EQ(WaitForChild(Child, std::chrono::seconds(240)), 0);
    const std::string Backup = NomeBackupDoDia(QDate::currentDate()).toStdString();
    EXPECT_TRUE(std::filesystem::exists(Folder / ("Backup/" + Backup)));
    EXPECT_TRUE(std::filesystem::exists(Shot));
    velqor::TComponentsStart Start;
    const auto Database = Connected(Folder.Path(), "Jornada");
    EXPECT_EQ(RunSql(*Database, "Select * From T07_ABAS"), 1);
    EXPECT_EQ(RunSql(*Database, "Select * From T07_ABAS Where T07_NumVeiculo = 1 and T07_NumCombust = 1 and "
                                "T07_NumFornec = 1 and T07_Data = '2023-02-15' and T07_KM = 10500 and "
                                "T07_Litros = 40 and T07_Valor = 250 and T07_Exclusao is Null"),
              1);
}

TEST(UserJourney, ChildEntersAFuelling) {
    const char* Folder = std::getenv(ChildFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NO_FATAL_FAILURE(InstallWithRows(
        Folder,
        {"Insert Into T05_COMB (T05_Combustivel, T05_Desativado) Values ('GASOLINA', False)",
         "Insert Into T04_VEIC (T04_Veiculo, T04_Desativado, T04_Horimetro) Values ('GOL ABC1234', False, "
         "False)"}));
    enum class TPasso { Abre, Preenche, Confirma, Sai };
    TPasso Passo = TPasso::Abre;
    QStringList Mensagens;
    // The messages read before BotaoOK was clicked.
    qsizetype Lidas = 0;
    QStringList Escolhidos;
    QString Data;
    bool Salvou = false;
    TForm000View* Principal = nullptr;
    QElapsedTimer Relogio;
    Relogio.start();
    // Every modal dialog is read and closed as it shows (the about box, the
    // day's backup, the entry's message); the success message is
    // photographed first. Between dialogs the script goes on a step, each
    // waiting for what it needs to show.
    QTimer Roteiro;
    QObject::connect(&Roteiro, &QTimer::timeout, [&] {
        if (Relogio.elapsed() > 200'000) {
            ADD_FAILURE() << "the journey stopped at step " << static_cast<int>(Passo)
                          << "; messages: " << Mensagens.join(" | ").toStdString();
            Roteiro.stop();
            QCoreApplication::exit(2);
            return;
        }
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            if (auto* Caixa = qobject_cast<QMessageBox*>(Modal)) {
                Mensagens << Caixa->text();
                if (Caixa->text() == Sucesso && !Salvou)
                    Salvou = SaveScreenshot(*Caixa, QUELMARO_BINARY_DIR "/quelmaro-journey.png", true);
            }
            Modal->close();
            return;
        }
        // The start is over once the first activation made the day's backup.
        if (!Principal || !Principal->Logic().vFlag) return;
        switch (Passo) {
        case TPasso::Abre:
            if (auto* Acao = Principal->findChild<QAction*>("LCT_Abastecimento_Inc")) {
                QTimer::singleShot(0, Acao, &QAction::trigger);
                Passo = TPasso::Preenche;
            }
            return;
        case TPasso::Preenche: {
            // The insert window's tab, its lookups filled by its activation.
            QWidget* Janela = Principal->findChild<QWidget*>("Form200");
            if (!Janela) return;
            const char* const Lookups[] = {"T04_NUMVEICULO", "T05_NUMCOMBUST", "T10_NUMFORNEC"};
            for (const char* Nome : Lookups) {
                auto* Combo = Janela->findChild<velqor::TDBLookupComboBox*>(Nome);
                if (!Combo || !Combo->isVisible() || !Combo->isEnabled() || Combo->count() == 0) return;
            }
            // Each has one row: the arrow down picks it.
            for (const char* Nome : Lookups) {
                auto* Combo = Janela->findChild<velqor::TDBLookupComboBox*>(Nome);
                Combo->setFocus(Qt::TabFocusReason);
                Tecla(*Combo, Qt::Key_Down);
                Escolhidos << Combo->currentText();
            }
            for (const auto& [Nome, Texto] :
                 {std::pair{"T07_DATA", "15/02/2023"}, std::pair{"T07_KM", "10500"},
                  std::pair{"T07_LITROS", "40"}, std::pair{"T07_VALOR", "250,00"}}) {
                auto* Edit = Janela->findChild<QWidget*>(Nome);
                if (!Edit) {
                    ADD_FAILURE() << "no " << Nome;
                    continue;
                }
                Digita(*Edit, QString::fromUtf8(Texto));
            }
            if (auto* Edit = Janela->findChild<velqor::TDBDateEdit*>("T07_DATA")) Data = Edit->DateText();
            Passo = TPasso::Confirma;
            Lidas = Mensagens.size();
            if (auto* OK = Janela->findChild<QPushButton*>("BotaoOK")) ClicaDepois(OK);
            return;
        }
        case TPasso::Confirma:
            // The entry's message was read and closed above.
            if (Mensagens.size() == Lidas) return;
            Passo = TPasso::Sai;
            if (auto* Sair = Principal->findChild<QToolButton*>("MenuBotaoSair")) ClicaDepois(Sair);
            return;
        case TPasso::Sai:
            return;
        }
    });
    Roteiro.start(100);
    const int Code = ExecutaPrograma(
        {Folder, QString(Folder) + "/quelmaro", [&](TForm000View& Janela) { Principal = &Janela; }, {}});
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(Escolhidos, (QStringList{"GOL ABC1234", "GASOLINA", "FORNECEDOR PADRÃO"}));
    EXPECT_EQ(Data, "15/02/2023");
    // The first activation made the day's backup and said so.
    ASSERT_FALSE(Mensagens.isEmpty());
    EXPECT_TRUE(Mensagens.first().startsWith("Backup diário realizado com sucesso."))
        << Mensagens.first().toStdString();
    EXPECT_TRUE(Mensagens.contains(Sucesso)) << Mensagens.join(" | ").toStdString();
    EXPECT_TRUE(Salvou);
}

} // namespace
} // namespace quelmaro::testing
