/*
 * Builds the expense statements: one row for each vehicle, with a column for each kind of expense
 * and a total. Validacao first loads the vehicles with zero amounts into ClientDS1, then runs one
 * sum query for each kind and writes the results into those rows, and finally adds up the totals
 * and binds the pipeline. The queries are written once for T07_ABAS and reworded by DoTipo for the
 * other tables. Descendants supply the dates, the title and the column headings.
 */
#include "app/reports/statement_costs.h"

#include "app/reports/report_layout.h"
#include "platform/report/page_frame.h"
#include "platform/report/report_style.h"
#include "platform/ui/ansi_text.h"

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TTextAlignment;

// Each entry joins an expense table, the prefix of its field names and the column of ClientDS1
// that takes its sums. DoTipo relies on the lengths: 8 characters for a table, 3 for a prefix.
const TTipoGasto TiposGasto[3] = {
    {"T07_ABAS", "T07", "qAbastec"},
    {"T08_OUTR", "T08", "qOutrasDesp"},
    {"T09_OLEO", "T09", "qTrocaOleo"},
};

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;
// The runs of dashes match the five columns of the headings. Each amount heading ends where its
// run ends, at characters 45, 58, 73 and 87, so headings and right-aligned amounts line up; a
// change to one text needs the same change in the other.
constexpr const char* Regua =
    "------------------------------  ------------- ------------  ------------- -------------";
// The order on paper, which must follow the headings. It differs from TiposGasto, where other
// expenses come before oil changes; that order only decides which query runs first.
constexpr const char* Valores[4] = {"qAbastec", "qTrocaOleo", "qOutrasDesp", "qTotal"};

// Pads with zeros to four digits (2024 stays "2024", 7 becomes "0007"), as the dd/mm/yyyy texts
// need.
QString Ano4(int Ano) {
    return QStringLiteral("%1").arg(Ano, 4, 10, QLatin1Char('0'));
}

} // namespace

std::string DoTipo(std::string Linha, const TTipoGasto& Tipo) {
    const std::string Tabela = Tipo.Tabela, Prefixo = Tipo.Prefixo;
    // Whole table names go first, because they contain the prefix too: replacing "T07" first would
    // turn "T07_ABAS" into "T08_ABAS", which this search would no longer find. For T08, "From
    // T07_ABAS" becomes "From T08_OUTR" here and "T07_Valor" becomes "T08_Valor" below. The search
    // resumes after the replaced text; for T07, replaced by itself, it would otherwise never end.
    for (size_t At = Linha.find("T07_ABAS"); At != std::string::npos; At = Linha.find("T07_ABAS", At + 8))
        Linha.replace(At, 8, Tabela);
    for (size_t At = Linha.find("T07"); At != std::string::npos; At = Linha.find("T07", At + 3))
        Linha.replace(At, 3, Prefixo);
    return Linha;
}

TDescricaoLookup LookupFrota() {
    return {"T04_NumVeiculo", QStringLiteral("T04_NUMVEICULO"), QStringLiteral("T04_TUDO"),
            QStringLiteral(" Informe o Veículo / Equip. (opcional) "), 6};
}

void ParametroData(velqor::TParams& Parametros, const char* Nome, velqor::TDateTime Valor) {
    // A parameter the query does not have is skipped without an error. The vehicle filter is
    // optional, so callers can set its value without asking whether the text contains it.
    if (velqor::TParam* Parametro = Parametros.FindParam(Nome)) Parametro->SetAsDate(Valor);
}

void ParametroInteiro(velqor::TParams& Parametros, const char* Nome, int32_t Valor) {
    if (velqor::TParam* Parametro = Parametros.FindParam(Nome)) Parametro->SetAsInteger(Valor);
}

// Fills qTotal row by row: 100.00, 20.00 and 5.50 give 125.50. It leaves the dataset at its end,
// so the caller must go back to the first row. Run it before sorting, since under an index on the
// total each Post could move the row and upset the walk.
void CalculaTotais(velqor::TDataSet& Linhas) {
    velqor::TField* Total = Linhas.FieldByName("qTotal");
    velqor::TField* Partes[3] = {Linhas.FieldByName("qAbastec"), Linhas.FieldByName("qTrocaOleo"),
                                 Linhas.FieldByName("qOutrasDesp")};
    for (Linhas.First(); !Linhas.Eof(); Linhas.Next()) {
        Linhas.Edit();
        Total->SetAsFloat(Partes[0]->AsFloat() + Partes[1]->AsFloat() + Partes[2]->AsFloat());
        Linhas.Post();
    }
}

std::vector<TRectMm> LayoutGastos(velqor::TReport& Report, velqor::TReportBand& Band, double Topo,
                                  const char* Titulos) {
    const std::vector<TRectMm> Colunas = Cabecalho(Band, Titulos, Regua, Linha, Topo);
    velqor::TReportBand& Detail = Report.Detail;
    // One millimetre more than the text line leaves room for the separating rule, drawn 0.4 mm
    // below the text.
    Detail.Height = Linha + 1;
    Texto(Detail, "T04_VEICULO", Colunas[0]);
    for (int i = 0; i < 4; ++i)
        Texto(Detail, Valores[i], Colunas[static_cast<size_t>(i + 1)], TTextAlignment::Right, "###,##0.00");
    Detail.Add(TObjectKind::Line, "ppLinhaDetalhe", {0, Linha + 0.4, Report.ColumnWidth, 0.1});

    velqor::TReportBand& Summary = Report.Summary;
    Summary.Height = 2 + Linha;
    Summary.Add(TObjectKind::Line, "ppLinhaTotal", {0, 0.5, Report.ColumnWidth, 0.2});
    Rotulo(Summary, "ppTotalGeral", QStringLiteral("Total Geral:"), {0, 1.5, 0, Linha});
    for (int i = 0; i < 4; ++i) {
        // Takes over the left edge and width of the detail column and changes only the top, so
        // each sum stands right under its amounts.
        TRectMm Box = Colunas[static_cast<size_t>(i + 1)];
        Box.Top = 1.5;
        Soma(Summary, (std::string("ppSoma") + Valores[i]).c_str(), Valores[i], Box, "###,###,##0.00");
    }
    return Colunas;
}

// Chave is the name of the query parameter for the chosen vehicle or other key, Ordem the fields
// to sort the finished rows by. Both are kept as pointers, so pass string literals.
TDemonstrativo::TDemonstrativo(TDM& DM, IDadosRelatorio& Dados, const QString& Caption,
                               const TDescricaoLookup& Lookup, const char* Chave, const char* Ordem)
    : TRelatorioFrota(DM, Dados, Caption, Lookup, QStringLiteral("Incluir os desativados")), FChave(Chave),
      FOrdem(Ordem) {}

bool TDemonstrativo::Validacao() {
    velqor::TDateTime Inicio = 0, Fim = 0;
    // Reads the dates first, so a refused period ends here without a query or an hourglass.
    if (!LeDias(Inicio, Fim)) return false;
    Janela().Ampulheta(true);
    // Restores the cursor on every way out, including an exception from a query. The explicit call
    // further down comes earlier so that the message appears under the normal cursor; the second
    // switch-off then changes nothing.
    struct TCursor {
        IJanelaRelatorio& Janela;
        ~TCursor() { Janela.Ampulheta(false); }
    } Cursor{Janela()};
    const int32_t Chave = Lookup.Chave();

    velqor::TDataSet& Iniciais = Dados().Consulta(0, LinhasIniciais());
    ParametroInteiro(Dados().Parametros(0), FChave, Chave);
    // The window can run several times. Closing and dropping the index of the last run lets the
    // new rows load in the order of their query.
    ClientDS1.Close();
    ClientDS1.SetIndexName("");
    ClientDS1.SetIndexFieldNames("");
    DSprovider1.SetDataSet(&Iniciais);
    // The rows have to be loaded before the loop, which gives query 0 a new text for each kind of
    // expense.
    ClientDS1.Open();

    for (const TTipoGasto& Tipo : TiposGasto) {
        velqor::TDataSet& Somas = Dados().Consulta(0, LinhasSoma(Tipo));
        velqor::TParams& Parametros = Dados().Parametros(0);
        ParametroData(Parametros, "pData1", Inicio);
        ParametroData(Parametros, "pData2", Fim);
        ParametroInteiro(Parametros, FChave, Chave);
        Somas.Open();
        ColocaSomas(Tipo, Somas);
        Somas.Close();
    }
    Janela().Ampulheta(false);
    if (ClientDS1.IsEmpty()) {
        DM().MyMessage(QStringLiteral("Não houve gastos no período informado."), QStringLiteral("OK"),
                       velqor::TMessageType::Error, this);
        Controls.SetFocus(BotaoVisualiza);
        return false;
    }
    CalculaTotais(ClientDS1);
    // An empty order keeps the rows as the first query sorted them, which is how
    // TDemonstrativoGastos uses it.
    if (*FOrdem) ClientDS1.SetIndexFieldNames(FOrdem);
    ClientDS1.First();
    ppDBPipeline1.SetDataSource(&DataSource1);
    return true;
}

TDemonstrativoGastos::TDemonstrativoGastos(TDM& DM, IDadosRelatorio& Dados, const QString& Caption,
                                           const char* Titulos, const char* OrdemVeiculos)
    : TDemonstrativo(DM, Dados, Caption, LookupFrota(), "pVeiculo", ""), FOrdemVeiculos(OrdemVeiculos) {
    LayoutGastos(ppReport1, ppReport1.Header, velqor::PageFrameHeadingTop, Titulos);
    // The title is composed when the header prints and not here, so it names the dates chosen for
    // that run; TituloAtual is also virtual and could not reach the descendant from this
    // constructor.
    ppReport1.Header.BeforePrint = [this] {
        SetTitulo(TituloAtual());
        ppReport1HeaderBand1BeforePrint();
    };
}

std::vector<std::string> TDemonstrativoGastos::LinhasIniciais() const {
    // Selects the amounts as constant zeros so that the columns exist for ColocaSomas to fill. A
    // vehicle without expenses of some kind keeps 0.00 there.
    std::vector<std::string> Linhas{"Select T04_Veiculo   , 0.00 as qAbastec  , 0.00 as qOutrasDesp, ",
                                    "       T04_NumVeiculo, 0.00 as qTrocaOleo, 0.00 as qTotal       ",
                                    "  From T04_VEIC ", "Where ", "T04_Exclusao  is Null "};
    LinhasEscolha(Linhas, "and T04_NumVeiculo = :pVeiculo ");
    Linhas.push_back(FOrdemVeiculos);
    return Linhas;
}

std::vector<std::string> TDemonstrativoGastos::LinhasSoma(const TTipoGasto& Tipo) const {
    std::vector<std::string> Linhas;
    // Both ends of the period count, so an expense dated on the last day is included. The grouping
    // on the first column returns one row for each vehicle.
    for (const char* Linha : {"Select T07_NumVeiculo as MEM_NumVeiculo, Sum(T07_Valor) as MEM_Valor ",
                              "  From T07_ABAS             ", "Where ", "T07_Exclusao is Null    and ",
                              "T07_Data     >= :pData1 and ", "T07_Data     <= :pData2     "})
        Linhas.push_back(DoTipo(Linha, Tipo));
    if (Lookup.Escolhido()) Linhas.push_back(DoTipo("and T07_NumVeiculo = :pVeiculo ", Tipo));
    Linhas.push_back("Group By 1 ");
    return Linhas;
}

// Assigns the sum instead of adding to what is there, which is right because each vehicle occurs
// once in a query and each kind has its own column. If vehicle 7 has 350.00 in T07_ABAS, its
// qAbastec becomes 350.00 and the other columns stay as they were.
void TDemonstrativoGastos::ColocaSomas(const TTipoGasto& Tipo, velqor::TDataSet& Somas) {
    velqor::TField* Numero = Somas.FieldByName("MEM_NumVeiculo");
    velqor::TField* Valor = Somas.FieldByName("MEM_Valor");
    velqor::TField* Coluna = ClientDS1.FieldByName(Tipo.Coluna);
    for (Somas.First(); !Somas.Eof(); Somas.Next()) {
        // A vehicle not listed (deleted, deactivated, of the other kind) is left out.
        if (!ClientDS1.Locate("T04_NumVeiculo", Numero->Value(), {})) continue;
        ClientDS1.Edit();
        // In SQL a sum over nothing but null values is null, and it is written as zero.
        Coluna->SetAsFloat(Valor->IsNull() ? 0 : Valor->AsFloat());
        ClientDS1.Post();
    }
}

TForm370::TForm370(TDM& DM, IDadosRelatorio& Dados)
    : TDemonstrativoGastos(
          DM, Dados, QStringLiteral("Demonstrativo dos Gastos - Por Período"),
          "Veículo / Equipamento           Abastecimento   Troca Óleo   Outras Desp.         Total",
          "Order By T04_Veiculo ") {
    Controls[QStringLiteral("GroupBoxPeriodo")].SetCaption(QStringLiteral(" Do Período "));
}

void TForm370::ValoresIniciais() {
    PeriodoInicial(90);
}

bool TForm370::LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) {
    return LePeriodo(Inicio, Fim);
}

QString TForm370::TituloAtual() const {
    return TituloPeriodo(QStringLiteral("Demonstrativo dos gastos no período de "));
}

TForm375::TForm375(TDM& DM, IDadosRelatorio& Dados)
    : TDemonstrativoGastos(
          DM, Dados, QStringLiteral("Demonstrativo dos Gastos - Por Ano"),
          "Veículo/Equipamento             Abastecimento   Troca Óleo   Outras Desp.         Total",
          "Order By T04_Veiculo   ") {
    Controls[QStringLiteral("GroupBoxAno")].SetCaption(QStringLiteral(" Do Ano "));
}

void TForm375::ValoresIniciais() {
    Controls[frAno].SetText(Ano4(TRelatorioFrota::Hoje().year()));
}

// Turns the year into its first and last day: 2024 gives 01/01/2024 and 31/12/2024. Unlike a
// refused period, a text outside the range raises an error instead of returning False, so the
// preparation stops before the hourglass is shown.
bool TForm375::LeDias(velqor::TDateTime& Inicio, velqor::TDateTime& Fim) {
    // The spin edit holds a whole number from 2001 to 9999.
    bool Numero = false;
    const int Ano = Controls[frAno].Text().trimmed().toInt(&Numero);
    if (!Numero || Ano < 2001 || Ano > 9999)
        throw velqor::EDatabaseError("'" + velqor::AnsiFromText(Controls[frAno].Text()) +
                                     "' is not a valid year");
    Inicio = DataRelatorio(QStringLiteral("01/01/") + Ano4(Ano));
    Fim = DataRelatorio(QStringLiteral("31/12/") + Ano4(Ano));
    return true;
}

QString TForm375::TituloAtual() const {
    return QStringLiteral("Demonstrativo dos gastos do ano de ") + TextoDe(frAno);
}

} // namespace quelmaro
