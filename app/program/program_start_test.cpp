// The program's start under a real X server: a child process (this test
// executable again, asked for the child's part) installs the tables in a
// temporary folder and starts Quelmaro on it under an Xvfb the test starts,
// finds the window's parts by objectName, keeps a screenshot (build folder,
// "quelmaro-start.png") and ends the program through its Sair button; on a
// screen of 1024x768 it finds every action within the ribbon's reach
// ("quelmaro-start-1024x768.png").
#include "app/program/program_start.h"

#include "app/install/install_tables.h"
#include "app/install/test_installed_tables.h"
#include "app/main_window/main_window_actions.h"
#include "app/main_window/main_window_view.h"
#include "app/testing/test_xvfb.h"
#include "components/components_start.h"
#include "engine/support/format_settings.h"
#include "engine/support/test_temp_folder.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/test_ribbon_outline.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quelmaro::testing {
namespace {

const char* const ChildFolder = "QUELMARO_START_CHILD";

TEST(ProgramStart, UnderXvfbTheWindowShowsItsPartsAndEndsThroughSair) {
    if (std::getenv(ChildFolder)) GTEST_SKIP() << "the child's part runs below";
    TXvfb Server;
    if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    velqor::testing::TempFolder Folder;
    velqor::testing::TempFolder Runtime;
    const pid_t Child =
        StartChildTest(Server, ChildFolder, Folder.Path(), Runtime.Path(), "ProgramStart.ChildStartsAndEnds");
    ASSERT_GE(Child, 0);
    EXPECT_EQ(WaitForChild(Child, std::chrono::seconds(120)), 0);
    // The database was opened in the program's folder; the single-instance
    // lock lives in the user's runtime folder.
    EXPECT_TRUE(std::filesystem::exists(Folder / "velqor.lck"));
    EXPECT_TRUE(std::filesystem::exists(Runtime / "MarvistoQuelmaro3.OnlyOne"));
}

// The child's part: the tables installed in Folder as the install step
// makes them, then the program on it until AoIniciar ends it. Each dialog
// of the start is closed as it shows; Sobre tells whether the about box
// was one.
int StartsOnAnInstalledFolder(const char* Folder, const std::function<void(TForm000View&)>& AoIniciar,
                              bool& Sobre) {
    {
        velqor::TComponentsStart Start;
        const TInstallResult Installed = InstallTables(Folder, SchemaText());
        EXPECT_TRUE(Installed.Done) << Installed.Message;
        if (!Installed.Done) return -1;
    }
    QTimer Fecha;
    QObject::connect(&Fecha, &QTimer::timeout, [&] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            if (Modal->objectName() == "Form080") Sobre = true;
            Modal->close();
        }
    });
    Fecha.start(50);
    return ExecutaPrograma({Folder, QString(Folder) + "/quelmaro", AoIniciar, {}});
}

TEST(ProgramStart, ChildStartsAndEnds) {
    const char* Folder = std::getenv(ChildFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QStringList Found;
    QString Title;
    velqor::TFormatSettings Formats;
    bool Visible = false;
    bool Saved = false;
    // With no login asked, the start shows the about box.
    bool Sobre = false;
    const int Code = StartsOnAnInstalledFolder(
        Folder,
        [&](TForm000View& Janela) {
            Title = Janela.windowTitle();
            Formats = velqor::FormatSettings();
            Visible = Janela.isVisible();
            // What the X server shows, kept under the build folder.
            Saved = SaveScreenshot(Janela, QUELMARO_BINARY_DIR "/quelmaro-start.png");
            for (const char* Nome : {"Ribbon1", "AdvOfficeMDITabSet1", "StatusBar1", "MenuBotaoSair"})
                if (Janela.findChild<QWidget*>(Nome)) Found << Nome;
            if (auto* Sair = Janela.findChild<QToolButton*>("MenuBotaoSair")) Sair->click();
        },
        Sobre);
    EXPECT_EQ(Code, 0);
    EXPECT_TRUE(Sobre);
    EXPECT_EQ(Title, "Quelmaro 3.3");
    // The program's own formats, set by its start.
    EXPECT_EQ(Formats.DecimalSeparator, ',');
    EXPECT_EQ(Formats.ThousandSeparator, '.');
    EXPECT_EQ(Formats.DateSeparator, '/');
    EXPECT_EQ(Formats.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_TRUE(Visible);
    EXPECT_TRUE(Saved);
    EXPECT_EQ(Found, (QStringList{"Ribbon1", "AdvOfficeMDITabSet1", "StatusBar1", "MenuBotaoSair"}));
}

const char* const MinimumScreenFolder = "QUELMARO_MINIMUM_SCREEN_CHILD";

// The least screen the program asks for: every action within reach of the
// ribbon, the fold buttons' menus included.
TEST(ProgramStart, AtTheMinimumScreenEveryActionIsWithinReach) {
    if (std::getenv(MinimumScreenFolder)) GTEST_SKIP() << "the child's part runs below";
    TXvfb Server("1024x768x24");
    if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    velqor::testing::TempFolder Folder;
    velqor::testing::TempFolder Runtime;
    const pid_t Child = StartChildTest(Server, MinimumScreenFolder, Folder.Path(), Runtime.Path(),
                                       "ProgramStart.ChildAtTheMinimumScreen");
    ASSERT_GE(Child, 0);
    EXPECT_EQ(WaitForChild(Child, std::chrono::seconds(120)), 0);
}

TEST(ProgramStart, ChildAtTheMinimumScreen) {
    const char* Folder = std::getenv(MinimumScreenFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    bool Sobre = false;
    QRect Janela;
    QStringList Alcancados;
    bool Saved = false;
    const int Code = StartsOnAnInstalledFolder(
        Folder,
        [&](TForm000View& View) {
            Saved = SaveScreenshot(View, QUELMARO_BINARY_DIR "/quelmaro-start-1024x768.png", true);
            Janela = View.frameGeometry();
            Alcancados = velqor::ReachableNames(*View.Ribbon());
            View.Ribbon()->findChild<QToolButton*>("MenuBotaoSair")->click();
        },
        Sobre);
    EXPECT_EQ(Code, 0);
    EXPECT_TRUE(Saved);
    EXPECT_LE(Janela.width(), 1024);
    QStringList Esperados = {"MenuBotaoSair", "MenuBotaoAjuda"};
    for (const TAcaoPrincipal& Acao : AcoesPrincipal())
        Esperados << Acao.Nome;
    for (const QString& Nome : Esperados)
        EXPECT_TRUE(Alcancados.contains(Nome)) << Nome.toStdString();
}

} // namespace
} // namespace quelmaro::testing
