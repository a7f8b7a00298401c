// The program: Quelmaro on the folder of its executable.
#include "app/program_start.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    return quelmaro::ExecutaPrograma(
        {QCoreApplication::applicationDirPath(), QCoreApplication::applicationFilePath(), nullptr});
}
