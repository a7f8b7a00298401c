#pragma once
// What a report window needs of the data module: the settings table
// (TDM.T03_Config), open while a report window is active, and the scratch
// queries whose rows the report windows copy into their client dataset.

#include "platform/data/dataset.h"
#include "platform/data/params.h"

#include <string>
#include <vector>

namespace quelmaro {

class IDadosRelatorio {
  public:
    virtual ~IDadosRelatorio() = default;

    // Opens the settings table; raises when it cannot.
    virtual void AbreConfiguracao() = 0;
    // Closes the settings table and the second scratch query (TDM.Query1).
    virtual void FechaConfiguracao() = 0;
    // Scratch query Numero (0: TDM.Query0, 1: TDM.Query1) closed, its SQL
    // replaced by Linhas: the dataset a provider reads.
    virtual velqor::TDataSet& Consulta(int Numero, const std::vector<std::string>& Linhas) = 0;
    // The parameters of scratch query Numero's SQL as Consulta left it.
    virtual velqor::TParams& Parametros(int Numero) = 0;
};

} // namespace quelmaro
