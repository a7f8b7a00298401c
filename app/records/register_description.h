#pragma once
// What a register's windows need to know of it: its table's key, name and
// exclusion fields, its statements, captions, list columns, notices and
// usage checks. Each register family fills one per register; the shared
// window code reads it.

#include <QString>

#include <string>
#include <vector>

namespace quelmaro {

// A statement on Query0 with the row's key as ":P0" that finds the row
// used elsewhere, and the message that then stops the deletion.
struct TUsoRegistro {
    std::string Sql;
    QString Mensagem;
};

// A grid column: the field and its title.
struct TColunaLista {
    std::string Campo;
    QString Titulo;
};

// The kinds of window, in the order of their numbers' last digits.
enum class TTipoJanela { Inclusao, Alteracao, Exclusao, Consulta };

struct TDescricaoCadastro {
    std::string CampoChave;
    std::string CampoNome;
    std::string CampoExclusao;
    // Insert, edit, delete and browse.
    QString Captions[4];
    // The insert window's empty set.
    std::string SqlVazio;
    // The list: its text up to the filter, the filter test (empty: the
    // list is never filtered) with the parameter ":pFiltro", and the order.
    std::string SqlLista;
    std::string SqlFiltro;
    std::string SqlOrdem;
    QString AvisoVazio;
    // The filter line's caption in the edit, delete and browse windows.
    QString RotuloFiltro[3];
    std::vector<TColunaLista> ColunasAlteracao;
    std::vector<TColunaLista> ColunasExclusao;
    std::vector<TColunaLista> ColunasConsulta;
    std::vector<TUsoRegistro> Usos;
};

} // namespace quelmaro
