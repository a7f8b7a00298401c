#pragma once
// Test support for views: the objectNames of a widget tree.

#include <QStringList>
#include <QWidget>

namespace quelmaro::testing {

// The named widgets under Root (Root first), in the order they were made.
inline QStringList NomesDosObjetos(QWidget& Root) {
    QStringList Result{Root.objectName()};
    for (const QWidget* Filho : Root.findChildren<QWidget*>())
        if (!Filho->objectName().isEmpty() && !Filho->objectName().startsWith("qt_"))
            Result << Filho->objectName();
    return Result;
}

} // namespace quelmaro::testing
