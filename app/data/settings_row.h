#pragma once
// The settings row of T03_CONF: the record the program holds of it (read at
// start, replaced whole after the settings window writes the row), the
// database, its settings table and the query the tool windows change it
// with, and one change of the row as an UPDATE in a transaction of the
// database.

#include "platform/data/variant.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velqor {
class TVELQORDatabase;
class TVELQORQuery;
class TVELQORTable;
} // namespace velqor

namespace quelmaro {

// The columns of T03_CONF that the program uses while it runs, by their
// names without the table's prefix.
// Every member has its default, so that a record may name only the
// settings it sets.
struct TConfiguracao {
    bool PedeSenha = false;
    // The reports' top margin in millimetres.
    int32_t MarSup = 0;
    // The reports' footer.
    QString Rodape = {};
    // The background picture, relative to the program's folder; takes
    // effect at the next start.
    QString ArqFoto = {};
    // The alternate backup folder.
    QString PastaBackup = {};
    // Reports preview in the program's own window, of the main window's size.
    bool Relatorio = false;
};

struct TBancoConfiguracao {
    velqor::TVELQORDatabase& Database1;
    velqor::TVELQORTable& T03_Config;
    velqor::TVELQORQuery& Query0;
};

// Runs Sql on Query0 with Valores as its parameters in order, in a
// transaction of Database1 committed with a forced flush. A failure rolls
// back and goes on to the caller.
void GravaConfiguracao(TBancoConfiguracao Banco, std::string_view Sql,
                       std::initializer_list<velqor::Variant> Valores);

} // namespace quelmaro
