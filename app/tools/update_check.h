#pragma once
// The update check: reads the version file at an address (http, https or
// file) and compares the number on its first line with the program's
// version number. It only tells; it downloads and installs nothing.
//
// The address is a build setting (QUELMARO_UPDATE_URL, empty unless the
// build names one), which the environment variable of the same name
// overrides. An empty address counts as a server that cannot be reached.

#include <QString>

namespace quelmaro {

// The program's version number, as version files give it.
constexpr int NumeroVersao = 13;

enum class TResultadoAtualizacao {
    // The file could not be read, or its first line holds no number.
    Falhou,
    SemAtualizacao,
    NovaVersao,
};

// The environment's address when it names one, else the build's.
QString EnderecoAtualizacao();

// Reads the version file at Endereco, waiting at most TempoMaximo
// milliseconds, and compares its number with NumeroVersao.
TResultadoAtualizacao VerificaAtualizacao(const QString& Endereco, int TempoMaximo = 15000);

} // namespace quelmaro
