#pragma once
// What the data module takes from the world around the program, handed in
// so that tests put their own in place: the clock, the program's folder and
// file, the desktop folder, the single-instance lock file, starting another
// program, the screen's size, the end of the program and the desktop
// shortcut. The messenger behind MyMessage is the process's message dialog
// (platform/ui/message_dialog.h), which tests replace with a recorder.

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace quelmaro {

struct TDMServices {
    std::function<QDateTime()> Now;
    // The folder the program works in, without a trailing separator.
    QString ProgramFolder;
    // The executable's full name.
    QString ProgramFile;
    // The user's desktop folder; empty when there is none.
    QString DesktopFolder;
    // The file whose lock marks the one running copy.
    QString InstanceLockFile;
    // Starts Program with Arguments without waiting; answers whether it
    // started.
    std::function<bool(const QString& Program, const QStringList& Arguments)> StartProgram;
    std::function<QSize()> ScreenSize;
    // Asks the program to end as soon as its message loop runs.
    std::function<void()> Terminate;
    // Writes the desktop shortcut of that name to the program; failures are
    // silent. Empty: no shortcut is written.
    std::function<void(const QString& Name)> CreateShortcut;
};

} // namespace quelmaro
