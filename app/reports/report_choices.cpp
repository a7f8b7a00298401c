/*
 * Keeps the choices of a report window in one in-memory row: the constructor defines the fields,
 * opens the dataset, posts the single row and ties both lookups to it, and SetData later edits
 * that same row.
 */
#include "app/reports/report_choices.h"

#include "platform/data/field_defs.h"
#include "platform/ui/db_date_edit.h"

namespace quelmaro {

TEscolhasRelatorio::TEscolhasRelatorio() {
    FDados.FieldDefs().Add(frData1, velqor::ftDate);
    FDados.FieldDefs().Add(frData2, velqor::ftDate);
    FDados.FieldDefs().Add(T04_NUMVEICULO, velqor::ftInteger);
    FDados.FieldDefs().Add(T10_NUMFORNEC, velqor::ftInteger);
    FDados.Open();
    // A date typed wrong is named as the user knows the edit.
    FDados.FieldByName(frData1)->SetDisplayLabel("Data inicial");
    FDados.FieldByName(frData2)->SetDisplayLabel("Data final");
    FDados.Append();
    // -1 stands for no choice in both lookups; the dates stay null, which Data gives back as 0.
    FDados.FieldByName(T04_NUMVEICULO)->SetAsInteger(-1);
    FDados.FieldByName(T10_NUMFORNEC)->SetAsInteger(-1);
    FDados.Post();
    FFonte.SetDataSet(&FDados);
    Veiculo.SetDataSource(&FFonte);
    Veiculo.SetDataField(T04_NUMVEICULO);
    Veiculo.SetKeyField("T04_NumVeiculo");
    Fornecedor.SetDataSource(&FFonte);
    Fornecedor.SetDataField(T10_NUMFORNEC);
    Fornecedor.SetKeyField("T10_NumFornec");
}

velqor::TDateTime TEscolhasRelatorio::Data(const char* Campo) const {
    velqor::TField* Field = FDados.FieldByName(Campo);
    return Field->IsNull() ? 0 : Field->AsDateTime();
}

QString TEscolhasRelatorio::TextoData(const char* Campo) const {
    return velqor::DateEditText(Data(Campo));
}

void TEscolhasRelatorio::SetData(const char* Campo, velqor::TDateTime Valor) {
    // Edit is called from dsBrowse alone, so an edit already begun by a widget goes on, and the
    // Post below stores its pending values too.
    if (FDados.State() == velqor::TDataSetState::dsBrowse) FDados.Edit();
    FDados.FieldByName(Campo)->SetAsDateTime(Valor);
    FDados.Post();
}

} // namespace quelmaro
