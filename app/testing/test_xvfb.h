#pragma once
// Test support for runs on a display of their own: an Xvfb server (of
// 1280x1024 unless the test names another size) started for the test
// (skipped where Xvfb is missing), this test executable started again on it
// as a child, a screenshot, a child process
// waited for with a time limit, the first line a command prints (for
// xdotool's answers) and a window waited for by its name.

#include <QCoreApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace quelmaro::testing {

class TXvfb {
  public:
    // Each test process takes display numbers of its own (from its process
    // id): where servers end and start on one number at once, as the lowest
    // free number has them do, a client of the new one was seen refused. A
    // number in use, or a server that refuses clients, moves on to the next.
    // The server never resets: by default it resets each time its last
    // client leaves, and a client connecting during the reset (the program
    // starting while xdotool looks for its window) was refused.
    // Screen: the screen's "WIDTHxHEIGHTxDEPTH".
    explicit TXvfb(std::string Screen = "1280x1024x24") : FScreen(std::move(Screen)) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        const int First = 100 + static_cast<int>(getpid() % 5000);
        for (int Number = First; Number < First + 20 && FDisplay.empty(); ++Number) {
            Start(Number);
            if (!FDisplay.empty() && !AcceptsClients()) {
                Stop();
                FDisplay.clear();
            }
        }
    }
    ~TXvfb() { Stop(); }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // ":N", or empty when no server started.
    const std::string& Display() const { return FDisplay; }

  private:
    // Starts a server on :Number; the display is set once it is ready.
    void Start(int Number) {
        int Pipe[2];
        if (pipe(Pipe) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(Pipe[0]);
            const std::string Display = ":" + std::to_string(Number);
            const std::string Fd = std::to_string(Pipe[1]);
            execl("/usr/bin/Xvfb", "Xvfb", Display.c_str(), "-displayfd", Fd.c_str(), "-screen", "0",
                  FScreen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Pipe[1]);
        std::string Ready;
        char C;
        while (read(Pipe[0], &C, 1) == 1 && C != '\n')
            Ready += C;
        close(Pipe[0]);
        if (Ready.empty())
            Stop();
        else
            FDisplay = ":" + std::to_string(Number);
    }

    bool AcceptsClients() const {
        for (int Tenth = 0; Tenth < 50; ++Tenth) {
            xcb_connection_t* Connection = xcb_connect(FDisplay.c_str(), nullptr);
            const bool Connected = xcb_connection_has_error(Connection) == 0;
            xcb_disconnect(Connection);
            if (Connected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void Stop() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

    std::string FScreen;
    pid_t FPid = -1;
    std::string FDisplay;
};

// Runs this test executable again, on Server's display with the xcb
// platform and Runtime as the user's runtime folder, for the one test
// Filter names; Variable set to Folder tells that test it is the child.
// Answers the child's id (-1 when it could not start).
inline pid_t StartChildTest(const TXvfb& Server, const char* Variable, const std::string& Folder,
                            const std::string& Runtime, const std::string& Filter) {
    const std::string Argument = "--gtest_filter=" + Filter;
    const pid_t Child = fork();
    if (Child == 0) {
        setenv(Variable, Folder.c_str(), 1);
        setenv("DISPLAY", Server.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
        execl("/proc/self/exe", "quelmaro_app_tests", Argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return Child;
}

// Saves what the screen shows once Window has painted: the window alone,
// or the whole screen (a dialog over the window it belongs to).
inline bool SaveScreenshot(QWidget& Window, const QString& File, bool WholeScreen = false) {
    for (int Round = 0; Round < 20; ++Round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (Round < 4 || !Window.isVisible()) continue;
        const QPixmap Shot = Window.screen()->grabWindow(WholeScreen ? 0 : Window.winId());
        if (!Shot.isNull() && Shot.save(File)) return true;
    }
    return false;
}

// Waits for Child up to Limit; true with ExitCode (-1 when it did not exit
// normally) once it has ended, false while it still runs.
inline bool ChildEnds(pid_t Child, std::chrono::seconds Limit, int& ExitCode) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    int Status = 0;
    while (waitpid(Child, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return true;
}

// Waits for Child up to Limit; a child still running then is killed.
// Answers its exit code, or -1 when it did not exit normally.
inline int WaitForChild(pid_t Child, std::chrono::seconds Limit) {
    int ExitCode = -1;
    if (ChildEnds(Child, Limit, ExitCode)) return ExitCode;
    ADD_FAILURE() << "the child did not end in time";
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
    return -1;
}

// The first line Command prints; empty when it prints nothing or fails.
inline std::string FirstLine(const std::string& Command) {
    std::string Line;
    if (FILE* Pipe = popen(Command.c_str(), "r")) {
        std::array<char, 256> Buffer{};
        if (fgets(Buffer.data(), Buffer.size(), Pipe)) Line = Buffer.data();
        pclose(Pipe);
    }
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.pop_back();
    return Line;
}

// The first window on Display whose name matches Pattern (an xdotool
// regular expression), waited for up to Seconds (0: looked for once); ""
// when none showed.
// Visible asks for a mapped window, one that can be photographed and take
// input.
inline std::string WaitForWindow(const std::string& Display, const std::string& Pattern, int Seconds,
                                 bool Visible = true) {
    const std::string Search = "DISPLAY=" + Display + " xdotool search " + (Visible ? "--onlyvisible " : "") +
                               "--name '" + Pattern + "' 2>/dev/null";
    for (int Tenth = 0;; ++Tenth) {
        const std::string Window = FirstLine(Search);
        if (!Window.empty() || Tenth >= Seconds * 10) return Window;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether Program is on the path.
inline bool Installed(const char* Program) {
    return std::system((std::string("command -v ") + Program + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace quelmaro::testing
