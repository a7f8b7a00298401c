#pragma once
// The application object that the benchmarks of windows and reports need,
// made once on first use, on the offscreen platform unless QT_QPA_PLATFORM
// names another.
#include <QApplication>

#include <cstdlib>

namespace velqor::bench {

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int Argc = 1;
    static char Name[] = "velqor_bench";
    static char* Argv[] = {Name, nullptr};
    static QApplication Application(Argc, Argv);
}

} // namespace velqor::bench
