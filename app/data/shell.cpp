/*
 * Chooses by what the text names on disk whether to start a program or leave it to the desktop.
 */
#include "app/data/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/ui/guarded_slot.h"

namespace quelmaro {

bool TDesktopShell::Open(const std::string& File, const std::string& Parameters) {
    const QString file = velqor::TextFromAnsi(File);
    const QFileInfo info(file);
    // Folders often carry the execute bit too; isFile sends them to openUrl.
    if (info.isFile() && info.isExecutable())
        return QProcess::startDetached(info.absoluteFilePath(),
                                       QProcess::splitCommand(velqor::TextFromAnsi(Parameters)),
                                       info.absolutePath());
    // A text that names nothing on disk is taken as a URL.
    return QDesktopServices::openUrl(info.exists() ? QUrl::fromLocalFile(info.absoluteFilePath())
                                                   : QUrl(file));
}

} // namespace quelmaro
