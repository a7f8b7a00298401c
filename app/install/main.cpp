// quelmaro-install <folder> [schema]: makes the program's ten tables in the
// folder from the schema script, by default "schema.sql" beside this
// program. Exit code 0 when installed; otherwise the reason on standard
// error and 1 (2 for a wrong command line or an unreadable script).

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/install/install_tables.h"
#include "components/components_start.h"
#include "engine/support/os_file_names.h"

namespace {

std::string ProgramFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string text(path, static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Engine text for the terminal; bytes it cannot spell are shown as they are.
std::string ForTerminal(const std::string& Text) {
    std::string shown;
    return velqor::Windows1252ToUTF8(Text, shown) ? shown : Text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: quelmaro-install <folder> [schema.sql]\n";
        return 2;
    }
    const std::string schemaFile = argc == 3 ? argv[2] : ProgramFolder() + "/schema.sql";
    std::ifstream input(schemaFile, std::ios::binary);
    std::stringstream script;
    script << input.rdbuf();
    if (!input) {
        std::cerr << "quelmaro-install: cannot read " << schemaFile << "\n";
        return 2;
    }
    std::string folder;
    if (!velqor::Windows1252FromUTF8(argv[1], folder)) {
        std::cerr << "quelmaro-install: the folder name " << argv[1]
                  << " cannot be spelled in Windows-1252\n";
        return 2;
    }
    velqor::TComponentsStart start;
    const quelmaro::TInstallResult result = quelmaro::InstallTables(folder, script.str());
    if (!result.Done) {
        std::cerr << "quelmaro-install: " << ForTerminal(result.Message) << "\n";
        return 1;
    }
    std::cout << "quelmaro-install: the tables are installed in " << argv[1] << "\n";
    return 0;
}
