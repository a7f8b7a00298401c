/*
 * Builds the expense statement that groups vehicles under their supplier. One query gives an empty
 * row set with the right columns, then one query per kind of cost gives sums per supplier and
 * vehicle, and ColocaSomas merges these into ClientDS1 so that a pair has one row however many
 * kinds it has. FLinhaDoPar carries the row numbers from one ColocaSomas call to the next, so the
 * rows must not be sorted or removed until the last kind is placed. The constructor only prepares
 * the layout, while the title waits until printing.
 */
#include "app/reports/statement_supplier.h"

#include "app/reports/report_layout.h"
#include "platform/report/report_style.h"

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;

} // namespace

TForm385::TForm385(TDM& DM, IDadosRelatorio& Dados)
    : TDemonstrativo(DM, Dados, QStringLiteral("Demonstrativo dos Gastos - Por Fornecedor"),
                     {"T10_NumFornec", QStringLiteral("T10_NUMFORNEC"), QStringLiteral("T10_FORN"),
                      QStringLiteral(" Informe o Fornecedor (opcional) "), 9},
                     "pFornec", "T10_Fornecedor;T04_Veiculo") {
    Controls[QStringLiteral("GroupBoxPeriodo")].SetCaption(QStringLiteral(" Do Período "));
    velqor::TReportGroup& Grupo = ppReport1.AddGroup("T10_Fornecedor");
    Grupo.KeepTogether = true;
    // Room for the supplier's name at 0.5 and, one line lower, the column headings that
    // LayoutGastos places.
    Grupo.Header.Height = 3 * Linha + 1;
    Texto(Grupo.Header, "T10_FORNECEDOR", {0, 0.5, velqor::TextWidthMm(40), Linha});
    const std::vector<TRectMm> Colunas = LayoutGastos(
        ppReport1, Grupo.Header, Linha + 0.5,
        "Veículo / Equipamento           Abastecimento   Troca Óleo   Outras Desp.         Total");
    Grupo.Footer.Height = 2 * Linha;
    // The line starts at the oil change column and ends at 186, so it spans just the columns that
    // have a subtotal.
    Grupo.Footer.Add(TObjectKind::Line, "ppLinhaFornecedor",
                     {Colunas[2].Left, 0.3, 186 - Colunas[2].Left, 0.2});
    const char* Subtotais[3] = {"qTrocaOleo", "qOutrasDesp", "qTotal"};
    for (int i = 0; i < 3; ++i) {
        // Column 0 is the vehicle and column 1 the fuel, so the subtotals start at 2: qTrocaOleo
        // takes Colunas[2] and qTotal Colunas[4]. Top 0.8 clears the line above, which ends at 0.3
        // + 0.2 = 0.5.
        TRectMm Box = Colunas[static_cast<size_t>(i + 2)];
        Box.Top = 0.8;
        Soma(Grupo.Footer, (std::string("ppSub") + Subtotais[i]).c_str(), Subtotais[i], Box, "###,###,##0.00",
             &Grupo);
    }
    // The title is composed when the header prints, because the period is not yet chosen at
    // construction. The handler captures this, so the form must stay alive and in place while the
    // report can print.
    ppReport1.Header.BeforePrint = [this] {
        SetTitulo(TituloPeriodo(QStringLiteral("Demonstrativo dos gastos por fornecedor no período de ")));
        ppReport1HeaderBand1BeforePrint();
    };
}

void TForm385::ValoresIniciais() {
    PeriodoInicial(90);
}

std::vector<std::string> TForm385::LinhasIniciais() const {
    // Key -1 is there to match no vehicle: the query supplies column names and types only.
    // ColocaSomas looks its fields up by these names, so a rename must be made in both places.
    return {"Select T04_Veiculo, 0 as T04_NumVeiculo, 0 as T10_NumFornec, ",
            "       Cast(T04_Veiculo as VarChar(40)) as T10_Fornecedor, ",
            "       0.00 as qAbastec  , 0.00 as qOutrasDesp, ",
            "       0.00 as qTrocaOleo, 0.00 as qTotal       ",
            "  From T04_VEIC ",
            "Where ",
            "T04_NumVeiculo = -1 ",
            "Order By T10_Fornecedor, T04_Veiculo "};
}

std::vector<std::string> TForm385::LinhasSoma(const TTipoGasto& Tipo) const {
    const std::string P = Tipo.Prefixo;
    // A prefix of T09 gives T09_Valor, T09_Data and so on. The joins drop entries without a
    // matching supplier or vehicle, and both end dates belong to the period.
    std::vector<std::string> Linhas{"Select T04_NumVeiculo, T04_Veiculo, T10_NumFornec, T10_Fornecedor, ",
                                    "       Sum(" + P + "_Valor) as MEM_Valor ",
                                    "  From " + std::string(Tipo.Tabela) + ", T10_FORN, T04_VEIC ",
                                    "Where ",
                                    P + "_Exclusao is Null      and ",
                                    P + "_Data     >= :pData1   and ",
                                    P + "_Data     <= :pData2   and ",
                                    P + "_NumVeiculo= T04_NumVeiculo and ",
                                    P + "_NumFornec = T10_NumFornec "};
    // Further conditions must come here, while the Where clause is still open and before Group By.
    LinhasFrota(Linhas);
    if (Lookup.Escolhido()) Linhas.push_back("and T10_NumFornec = :pFornec ");
    // The positions stand for the four columns before the sum; a column added there must be added
    // here too.
    Linhas.push_back("Group By 1, 2, 3, 4 ");
    return Linhas;
}

bool TForm385::LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) {
    return LePeriodo(Inicio, Fim);
}

void TForm385::ColocaSomas(const TTipoGasto& Tipo, velqor::TDataSet& Somas) {
    velqor::TField* Veiculo = ClientDS1.FieldByName("T04_Veiculo");
    velqor::TField* NumVeiculo = ClientDS1.FieldByName("T04_NumVeiculo");
    velqor::TField* NumFornec = ClientDS1.FieldByName("T10_NumFornec");
    velqor::TField* Fornecedor = ClientDS1.FieldByName("T10_Fornecedor");
    velqor::TField* SomaVeiculo = Somas.FieldByName("T04_NumVeiculo");
    velqor::TField* SomaNome = Somas.FieldByName("T04_Veiculo");
    velqor::TField* SomaFornec = Somas.FieldByName("T10_NumFornec");
    velqor::TField* SomaFornecedor = Somas.FieldByName("T10_Fornecedor");
    velqor::TField* Valor = Somas.FieldByName("MEM_Valor");
    velqor::TField* Coluna = ClientDS1.FieldByName(Tipo.Coluna);
    // No rows yet means a new run, and row numbers kept from an earlier run would point at the
    // wrong rows.
    if (ClientDS1.IsEmpty()) FLinhaDoPar.clear();
    for (Somas.First(); !Somas.Eof(); Somas.Next()) {
        // SQL's Sum is null when all the values it adds are null.
        const double Soma = Valor->IsNull() ? 0 : Valor->AsFloat();
        const std::pair<int32_t, int32_t> Par{SomaFornec->AsInteger(), SomaVeiculo->AsInteger()};
        // This iterator hides the line height constant of the same name within the loop.
        const auto Linha = FLinhaDoPar.find(Par);
        if (Linha != FLinhaDoPar.end()) {
            // If oil changes put pair (3, 7) on row 5, its other expenses of 50 return to row 5
            // and make that column 0 + 50.
            ClientDS1.SetRecNo(Linha->second);
            ClientDS1.Edit();
            Coluna->SetAsFloat(Coluna->AsFloat() + Soma);
        } else {
            ClientDS1.Append();
            // Zeroed before Coluna is set, or the new sum would be lost. The other kinds need the
            // zeros to add to.
            for (const char* Zero : {"qAbastec", "qOutrasDesp", "qTrocaOleo"})
                ClientDS1.FieldByName(Zero)->SetAsFloat(0);
            Coluna->SetAsFloat(Soma);
            Veiculo->SetAsString(SomaNome->AsString());
            NumVeiculo->SetAsInteger(SomaVeiculo->AsInteger());
            NumFornec->SetAsInteger(SomaFornec->AsInteger());
            Fornecedor->SetAsString(SomaFornecedor->AsString());
        }
        ClientDS1.Post();
        // The row number is read after Post, once the row is stored. The map is unchanged since
        // the search, so the comparison still holds.
        if (Linha == FLinhaDoPar.end()) FLinhaDoPar.emplace(Par, ClientDS1.RecNo());
    }
}

} // namespace quelmaro
