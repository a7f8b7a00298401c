#pragma once
// The hourglass cursor for as long as an object lives.

#include <QCursor>
#include <QGuiApplication>

namespace quelmaro {

class THourglass {
  public:
    THourglass() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~THourglass() { QGuiApplication::restoreOverrideCursor(); }
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

} // namespace quelmaro
