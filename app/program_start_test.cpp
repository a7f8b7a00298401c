// The program's start under a real X server: a child process (this test
// executable again, asked for the child's part) installs the tables in a
// temporary folder and starts Quelmaro on it under an Xvfb the test starts,
// finds the window's parts by objectName, keeps a screenshot (build folder,
// "quelmaro-start.png") and ends the program through its Sair button.
#include "app/program_start.h"

#include "app/install/install_tables.h"
#include "app/install/test_installed_tables.h"
#include "app/main_window_view.h"
#include "app/test_xvfb.h"
#include "components/components_start.h"
#include "engine/support/test_temp_folder.h"

#include <QApplication>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>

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

TEST(ProgramStart, ChildStartsAndEnds) {
    const char* Folder = std::getenv(ChildFolder);
    if (!Folder) GTEST_SKIP() << "runs only as the child of the test above";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    {
        // The tables the program reads at start, as the install step makes them.
        velqor::TComponentsStart Start;
        const TInstallResult Installed = InstallTables(Folder, SchemaText());
        ASSERT_TRUE(Installed.Done) << Installed.Message;
    }
    QStringList Found;
    QString Title;
    bool Visible = false;
    bool Saved = false;
    // With no login asked, the start shows the about box; on this folder
    // without tables the stored style cannot be read either, and says so.
    // Each dialog is closed as it shows.
    bool Sobre = false;
    QTimer Fecha;
    QObject::connect(&Fecha, &QTimer::timeout, [&] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            if (Modal->objectName() == "Form080") Sobre = true;
            Modal->close();
        }
    });
    Fecha.start(50);
    const int Code = ExecutaPrograma(
        {Folder,
         QString(Folder) + "/quelmaro",
         [&](TForm000View& Janela) {
             Title = Janela.windowTitle();
             Visible = Janela.isVisible();
             // What the X server shows, kept under the build folder.
             Saved = SaveScreenshot(Janela, QUELMARO_BINARY_DIR "/quelmaro-start.png");
             for (const char* Nome : {"Ribbon1", "AdvOfficeMDITabSet1", "StatusBar1", "MenuBotaoSair"})
                 if (Janela.findChild<QWidget*>(Nome)) Found << Nome;
             if (auto* Sair = Janela.findChild<QToolButton*>("MenuBotaoSair")) Sair->click();
         },
         {}});
    EXPECT_EQ(Code, 0);
    EXPECT_TRUE(Sobre);
    EXPECT_EQ(Title, "Quelmaro 3.3");
    EXPECT_TRUE(Visible);
    EXPECT_TRUE(Saved);
    EXPECT_EQ(Found, (QStringList{"Ribbon1", "AdvOfficeMDITabSet1", "StatusBar1", "MenuBotaoSair"}));
}

} // namespace
} // namespace quelmaro::testing
