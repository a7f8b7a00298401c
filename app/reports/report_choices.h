#pragma once
// What a report window asks of the user, held in one row in memory so that
// the data-aware widgets edit it: the period ("frData1" to "frData2", date
// edits), the optional vehicle or equipment ("T04_NUMVEICULO") and the
// optional supplier ("T10_NUMFORNEC"), lookups whose key -1 (or none) is no
// choice. The lookups' lists are the data module's, filled on activation.

#include "engine/support/calendar.h"
#include "platform/data/data_source.h"
#include "platform/data/memory_dataset.h"
#include "platform/ui/db_lookup_combo.h"

#include <QString>

namespace quelmaro {

class TEscolhasRelatorio {
  public:
    static inline const char* const frData1 = "frData1";
    static inline const char* const frData2 = "frData2";
    static inline const char* const T04_NUMVEICULO = "T04_NUMVEICULO";
    static inline const char* const T10_NUMFORNEC = "T10_NUMFORNEC";

    TEscolhasRelatorio();
    TEscolhasRelatorio(const TEscolhasRelatorio&) = delete;
    TEscolhasRelatorio& operator=(const TEscolhasRelatorio&) = delete;

    // The row the widgets edit.
    velqor::TDataSource& Fonte() { return FFonte; }

    // A date of the period (0 for none) and its text as its edit shows it
    // ("dd/mm/yyyy", the empty mask for none).
    velqor::TDateTime Data(const char* Campo) const;
    QString TextoData(const char* Campo) const;
    void SetData(const char* Campo, velqor::TDateTime Valor);

    // The chosen key of a lookup: whether one is chosen (its text is not
    // empty) and which.
    static bool Escolhido(const velqor::TDBLookupCombo& Combo) { return !Combo.Text().empty(); }
    static int32_t Chave(const velqor::TDBLookupCombo& Combo) { return Combo.KeyValue().AsInteger(); }

    velqor::TDBLookupCombo Veiculo;
    velqor::TDBLookupCombo Fornecedor;

  private:
    velqor::TMemoryDataSet FDados;
    velqor::TDataSource FFonte;
};

} // namespace quelmaro
