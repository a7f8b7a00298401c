#pragma once
// What the main window's first showing and first activation ask of the
// table maintenance: the schema upgrade of older tables, the weekly job,
// and the day's backup (made unless the day's file already exists).

#include <QDate>
#include <QString>

namespace quelmaro {

// The day's backup file: "z3OV-2023-01-25.bkp" for 25 January 2023.
inline QString NomeBackupDoDia(QDate Dia) {
    return "z3OV-" + Dia.toString("yyyy-MM-dd") + ".bkp";
}

class IManutencaoPrincipal {
  public:
    virtual ~IManutencaoPrincipal() = default;
    virtual void NovosCampos() = 0;
    virtual void TarefaSemanal() = 0;
    virtual void BackupDoDia(const QString& Nome) = 0;
};

} // namespace quelmaro
