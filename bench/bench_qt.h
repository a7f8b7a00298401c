#pragma once
// The application object that the benchmarks of windows and reports need,
// made once on first use, on the offscreen platform unless QT_QPA_PLATFORM
// names another, and ended by the benchmark program's main once every
// benchmark has run. It must not wait for the exit handlers: Qt's own
// globals (the input devices among them) are gone by then, and an
// application destroyed after them crashes deleting its children.
#include <QApplication>

#include <cstdlib>

namespace velqor::bench {

namespace detail {
inline QApplication*& Application() {
    static QApplication* Made = nullptr;
    return Made;
}
} // namespace detail

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int Argc = 1;
    static char Name[] = "velqor_bench";
    static char* Argv[] = {Name, nullptr};
    detail::Application() = new QApplication(Argc, Argv);
}

// Ends the application made by EnsureApplication, if any, with whatever
// was left to delete later; every window of a benchmark is gone by then.
inline void EndApplication() {
    QApplication*& Made = detail::Application();
    if (!Made) return;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete Made;
    Made = nullptr;
}

} // namespace velqor::bench
