/*
 * Names the lock file and holds an flock through its open descriptor until the destructor closes
 * it.
 */
#include "app/data/single_instance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quelmaro {

QString ArquivoInstanciaUnica() {
    const QString Nome = QStringLiteral("MarvistoQuelmaro3.OnlyOne");
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!Runtime.isEmpty() && QDir(Runtime).exists()) return Runtime + QLatin1Char('/') + Nome;
    // Users share this folder, so the id keeps their locks apart.
    return QDir::tempPath() + QLatin1Char('/') + Nome + QLatin1Char('.') + QString::number(getuid());
}

TInstanciaUnica::~TInstanciaUnica() {
    if (FDescritor >= 0) close(FDescritor);
}

bool TInstanciaUnica::Obtem(const QString& Arquivo) {
    // A second open of the same file would conflict with this object's own lock.
    if (FDescritor >= 0) return true;
    const QByteArray Caminho = QFile::encodeName(Arquivo);
    // O_CLOEXEC keeps started programs from inheriting the descriptor and, with it, the lock.
    const int Descritor = open(Caminho.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Descritor < 0) return true;
    if (flock(Descritor, LOCK_EX | LOCK_NB) != 0) {
        close(Descritor);
        return false;
    }
    FDescritor = Descritor;
    return true;
}

} // namespace quelmaro
