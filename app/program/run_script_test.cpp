// The run command tried as a new user would: scripts/run from another
// working folder, with the program's folder a temporary one and DISPLAY an
// Xvfb the test starts. The window "Quelmaro 3.3" is found with xdotool and
// photographed (kept under the build folder), the ten tables, the lock file
// and the desktop shortcut are checked, the window is closed and the exit
// code read; a second run keeps what the first left. The script builds and
// installs the programs of the build the test stands in; the first start
// of the day makes the day's backup and its message is closed. Skipped where
// xdotool or ImageMagick's import is missing.
#include "app/install/test_installed_tables.h"
#include "app/testing/test_window_close.h"
#include "app/testing/test_xvfb.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quelmaro::testing {
namespace {

namespace fs = std::filesystem;

// The name of today's backup file.
std::string DaysBackup() {
    const std::time_t Now = std::time(nullptr);
    std::tm Today{};
    localtime_r(&Now, &Today);
    char Name[32];
    std::strftime(Name, sizeof Name, "z3OV-%Y-%m-%d.bkp", &Today);
    return Name;
}

class RunScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Installed("xdotool") || !Installed("import")) GTEST_SKIP() << "no xdotool or import";
        if (Server.Display().empty()) GTEST_SKIP() << "no Xvfb";
        fs::create_directories(Home / "Desktop");
        fs::create_directories(Work);
    }

    // Starts scripts/run, waits for the window, photographs it under Shot,
    // runs Check while it shows, closes it and answers the exit code.
    int Run(const std::string& Shot, const std::function<void()>& Check) {
        const pid_t Child = fork();
        if (Child == 0) {
            if (chdir(Work.c_str()) != 0) _exit(126);
            setenv("DISPLAY", Server.Display().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
            setenv("HOME", Home.c_str(), 1);
            setenv("QUELMARO_DIR", Folder.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
            setenv("QUELMARO_PRESET", fs::path(QUELMARO_BINARY_DIR).filename().c_str(), 1);
            const std::string Script = std::string(QUELMARO_SOURCE_DIR) + "/scripts/run";
            execl("/bin/bash", "bash", Script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The first run builds the release preset: give it time.
        std::string Window;
        for (int Second = 0; Second < 1200 && Window.empty(); ++Second) {
            Window = WaitForWindow(Server.Display(), "^Quelmaro 3\\.3$", 0, false);
            if (Window.empty()) sleep(1);
            if (waitpid(Child, nullptr, WNOHANG) == Child) break;
        }
        if (Window.empty()) {
            ADD_FAILURE() << "no window titled Quelmaro 3.3";
            return WaitForChild(Child, std::chrono::seconds(5));
        }
        // With no login asked, the start shows the about box before the
        // window: close it, then the start goes on.
        EXPECT_FALSE(WaitForWindow(Server.Display(), "^Apresenta", 30).empty());
        EXPECT_TRUE(CloseUntilGone(Server.Display(), "^Apresenta", 30));
        // The first start of a day makes the day's backup and says so.
        if (!WaitForWindow(Server.Display(), "^Aten", 8).empty()) {
            EXPECT_TRUE(CloseUntilGone(Server.Display(), "^Aten", 30));
        }
        EXPECT_FALSE(WaitForWindow(Server.Display(), "^Quelmaro 3\\.3$", 30).empty());
        sleep(2);
        const std::string Photo = std::string(QUELMARO_BINARY_DIR) + "/" + Shot;
        EXPECT_EQ(
            std::system(("import -display " + Server.Display() + " -window " + Window + " " + Photo).c_str()),
            0);
        EXPECT_TRUE(fs::exists(Photo));
        Check();
        // A backup message that came later than the wait above holds the
        // window: it is closed first, and the window is asked again until the
        // program ends. On a loaded machine the program was seen to receive
        // none of the requests sent to its main window for up to a minute
        // after its start, then the next one closed it at once.
        const auto Id = static_cast<uint32_t>(std::stoul(Window));
        int ExitCode = -1;
        for (int Attempt = 0; Attempt < 24; ++Attempt) {
            CloseUntilGone(Server.Display(), "^Aten", 5);
            AskWindowToClose(Server.Display(), Id);
            if (ChildEnds(Child, std::chrono::seconds(5), ExitCode)) return ExitCode;
        }
        return WaitForChild(Child, std::chrono::seconds(5));
    }

    TXvfb Server;
    velqor::testing::TempFolder Root;
    velqor::testing::TempFolder Runtime;
    fs::path Home = fs::path(Root.Path()) / "home";
    fs::path Folder = fs::path(Root.Path()) / "Quelmaro3";
    fs::path Work = fs::path(Root.Path()) / "elsewhere";
};

TEST_F(RunScriptTest, ANewUserInstallsStartsAndClosesTheProgramAndDataStays) {
    const int First = Run("quelmaro-run.png", [&] {
        for (const char* Table : {"T01_USUA", "T02_ACES", "T03_CONF", "T04_VEIC", "T05_COMB", "T06_DESP",
                                  "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"})
            EXPECT_TRUE(fs::exists(Folder / (std::string(Table) + ".dat"))) << Table;
        EXPECT_TRUE(fs::exists(fs::path(Runtime.Path()) / "MarvistoQuelmaro3.OnlyOne"));
        EXPECT_TRUE(fs::exists(Home / "Desktop/Quelmaro 3.desktop"));
        EXPECT_TRUE(fs::exists(Folder / "Backup" / DaysBackup()));
    });
    EXPECT_EQ(First, 0);

    // A row added between the runs is still there after the second, which
    // installs nothing over the folder.
    velqor::TComponentsStart Start;
    const auto Database = [&] { return Connected(Folder.string(), "Entre"); };
    EXPECT_EQ(RunSql(*Database(), "INSERT INTO T05_COMB (T05_Combustivel) VALUES ('ETANOL')"), 1);
    const int Second = Run("quelmaro-run-2.png", [] {});
    EXPECT_EQ(Second, 0);
    EXPECT_EQ(RunSql(*Database(), "SELECT * FROM T05_COMB WHERE T05_Combustivel = 'ETANOL'"), 1);
}

} // namespace
} // namespace quelmaro::testing
