// The program: Quelmaro on the folder of its executable, with the report
// windows registered beside the others.
#include "app/data/data_module.h"
#include "app/program/program_start.h"
#include "app/reports/report_data_module.h"
#include "app/reports/report_windows.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    quelmaro::TInicioPrograma Inicio;
    Inicio.Pasta = QCoreApplication::applicationDirPath();
    Inicio.Executavel = QCoreApplication::applicationFilePath();
    Inicio.RegistraJanelas = [](quelmaro::TJanelas& Janelas) {
        quelmaro::RegistraRelatorios(Janelas, [](quelmaro::TDM& DM) {
            return std::make_unique<quelmaro::TDadosRelatorio>(*DM.T03_Config, *DM.Query0, *DM.Query1);
        });
    };
    return quelmaro::ExecutaPrograma(Inicio);
}
