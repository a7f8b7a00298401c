/*
 * Gives an optional lookup combo a field to write its key to, in a one-row set held in memory.
 */
#include "app/reports/report_lookup.h"

#include "platform/data/field_defs.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

TLookupRelatorio::TLookupRelatorio(const std::string& KeyField) {
    FChave.FieldDefs().Add(KeyField, velqor::ftInteger);
    FChave.Open();
    FChave.Append();
    FChave.Fields()[0]->SetAsInteger(-1);
    FChave.Post();
    FFonte.SetDataSet(&FChave);
    Combo.SetDataSource(&FFonte);
    Combo.SetDataField(KeyField);
    Combo.SetKeyField(KeyField);
}

int32_t TLookupRelatorio::Chave() const {
    const velqor::Variant Key = Combo.KeyValue();
    // A key that is empty or null also answers -1, the number the row starts with.
    return Key.IsEmptyOrNull() ? -1 : Key.AsInteger();
}

QString TLookupRelatorio::Texto() const {
    return velqor::TextFromAnsi(Combo.Text());
}

} // namespace quelmaro
