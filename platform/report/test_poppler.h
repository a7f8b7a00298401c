#pragma once
// For tests: what a command-line tool (poppler's pdftotext, pdfinfo,
// pdftoppm) prints, failing the test when it does not end well.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace velqor {

inline QString RunTool(const QString& Program, const QStringList& Arguments) {
    QProcess Process;
    Process.start(Program, Arguments);
    EXPECT_TRUE(Process.waitForFinished(60000)) << Program.toStdString();
    EXPECT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    return QString::fromUtf8(Process.readAllStandardOutput());
}

} // namespace velqor
