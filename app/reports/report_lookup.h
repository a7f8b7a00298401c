#pragma once
// The optional choice of a report window: a lookup combo whose key lives in
// a one-row set of the window's own (a report writes no table), -1 until
// the user picks a row of the list the data module fills in.

#include "platform/data/data_source.h"
#include "platform/data/memory_dataset.h"
#include "platform/ui/db_lookup_combo.h"

#include <QString>

#include <cstdint>
#include <string>

namespace quelmaro {

class TLookupRelatorio {
  public:
    // KeyField: the register's number ("T04_NumVeiculo"), the combo's key
    // and the name of the key it writes.
    explicit TLookupRelatorio(const std::string& KeyField);
    TLookupRelatorio(const TLookupRelatorio&) = delete;
    TLookupRelatorio& operator=(const TLookupRelatorio&) = delete;

    // Whether a row is chosen: the combo's text is not empty.
    bool Escolhido() const { return !Combo.Text().empty(); }
    // The chosen row's number (-1: none).
    int32_t Chave() const;
    // The chosen row's name as the combo shows it.
    QString Texto() const;
    // Picks the row of number Key (-1: none).
    void Escolhe(int32_t Key) { Combo.SetKeyValue(velqor::Variant(Key)); }

  private:
    velqor::TMemoryDataSet FChave;
    velqor::TDataSource FFonte;

  public:
    velqor::TDBLookupCombo Combo;
};

} // namespace quelmaro
