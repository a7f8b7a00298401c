#pragma once
// Test support: a table of a folder out of the engine's sight for a while.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quelmaro::testing {

// Moves the files of a table of Pasta out of the engine's sight for as long
// as it lives, so that statements on the table fail.
class TTabelaAusente {
  public:
    TTabelaAusente(const std::string& Pasta, const std::string& Tabela) {
        std::vector<std::filesystem::path> Arquivos;
        for (const auto& Entrada : std::filesystem::directory_iterator(Pasta))
            if (Entrada.path().filename().string().rfind(Tabela + ".", 0) == 0)
                Arquivos.push_back(Entrada.path());
        for (const std::filesystem::path& Arquivo : Arquivos) {
            const std::filesystem::path Longe = Arquivo.string() + ".ausente";
            std::filesystem::rename(Arquivo, Longe);
            FMovidos.emplace_back(Longe, Arquivo);
        }
    }
    ~TTabelaAusente() {
        for (const auto& [De, Para] : FMovidos)
            std::filesystem::rename(De, Para);
    }

  private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> FMovidos;
};

} // namespace quelmaro::testing
