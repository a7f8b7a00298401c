/*
 * Lists the vehicles or equipment in use and completes each row with its latest oil change.
 * Validacao works in two passes over one query object: the first loads the vehicles into ClientDS1
 * with placeholder columns, the second gives the query a new text and runs it once for each row,
 * writing the results over the placeholders. The constructor lays the page out once, and its
 * detail fields read those same columns by name. No period takes part in the selection.
 */
#include "app/reports/next_change_report.h"

#include "components/velqor_query.h"
#include "platform/report/heading_columns.h"
#include "platform/report/page_frame.h"
#include "platform/report/report_style.h"

namespace quelmaro {

using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TReportObject;
using velqor::TTextAlignment;

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;
// The page's column ruler: runs of 30, 10, 9 and 10 dashes for vehicle, date, reading and next
// change. The boxes of the detail fields are computed from it, and the spacing inside the title
// captions is matched to it by hand, so they change together.
constexpr const char* Tracos = "------------------------------  ----------  ---------  ----------";

TJanelaPeriodo JanelaDe(bool Horimetro) {
    return {Horimetro ? QStringLiteral("Próximas Trocas de Óleo - Horímetro")
                      : QStringLiteral("Próximas Trocas de Óleo"),
            QStringLiteral("Relação das próximas trocas de óleo"), false,
            Horimetro ? QStringLiteral("T04_EQUI") : QStringLiteral("T04_VEIC"), QString()};
}

void Layout(velqor::TReport& Report, bool Horimetro) {
    const std::vector<TRectMm> Colunas = velqor::DashColumns(Tracos, 0, Linha);
    double Topo = velqor::PageFrameHeadingTop;
    // Starts at the date column; its 20 characters stretch over the date and reading columns,
    // which take 10 + 2 + 9.
    TReportObject& Anterior =
        Report.Header.Add(TObjectKind::Label, "ppAnterior", {Colunas[1].Left, Topo, 0, Linha});
    Anterior.Caption = QStringLiteral("-- Troca Anterior --");
    Topo += Linha;
    TReportObject& Titulos = Report.Header.Add(TObjectKind::Label, "ppTitulos", {0, Topo, 0, Linha});
    Titulos.Caption =
        Horimetro ? QStringLiteral("Veículo                           Data      Horímetro  Próx.Troca")
                  : QStringLiteral("Veículo                           Data      Kilometr.  Próx.Troca");
    Topo += Linha;
    TReportObject& Regua = Report.Header.Add(TObjectKind::Label, "ppTracos", {0, Topo, 0, Linha});
    Regua.Caption = QString::fromLatin1(Tracos);

    velqor::TReportBand& Detail = Report.Detail;
    const struct {
        const char* Campo;
        TTextAlignment Alinhamento;
        const char* Mascara;
        bool Branco;
    } Campos[] = {{"MEM_Veiculo", TTextAlignment::Left, "", false},
                  {"MEM_Data", TTextAlignment::Left, "", false},
                  {"MEM_Km", TTextAlignment::Right, "###,###", false},
                  {"MEM_ProxTroca", TTextAlignment::Right, "###,###,##0", true}};
    // Campos[i] is printed in Colunas[i], so the table follows the order of the dashes. The mask
    // of MEM_ProxTroca ends in 0 and would write a zero, hence its blank flag.
    for (size_t i = 0; i < 4; ++i) {
        TReportObject& Texto =
            Detail.Add(TObjectKind::DBText, std::string("pp") + Campos[i].Campo, Colunas[i]);
        Texto.DataField = Campos[i].Campo;
        Texto.Alignment = Campos[i].Alinhamento;
        Texto.DisplayFormat = Campos[i].Mascara;
        Texto.BlankWhenZero = Campos[i].Branco;
    }
    Detail.Add(TObjectKind::Line, "ppLinhaDetalhe", {0, Linha + 0.3, Report.ColumnWidth, 0.1});
    Detail.Height = Linha + 0.8;
}

} // namespace

TProximasTrocas::TProximasTrocas(TDM& DM, IDadosRelatorio& Dados, bool Horimetro)
    : TRelatorioPeriodo(DM, Dados, JanelaDe(Horimetro)), FHorimetro(Horimetro) {
    Escolhas.Veiculo.SetDropDownRows(5);
    Layout(ppReport1, Horimetro);
}

std::vector<std::string> TProximasTrocas::LinhasSQL() const {
    // The date and the two zeros are placeholders: they give ClientDS1 the columns that Validacao
    // fills later. MEM_NumVeiculo is not printed but is the key for each vehicle's own query.
    std::vector<std::string> Linhas{
        "Select T04_Veiculo    as MEM_Veiculo    , Cast('' as Date) as MEM_Data     , ",
        "       T04_NumVeiculo as MEM_NumVeiculo , 0 as MEM_ProxTroca, 0 as MEM_Km ",
        "  From T04_VEIC            ",
        "Where ",
        "T04_Exclusao  is Null  and ",
        FHorimetro ? "T04_Horimetro  = True  and " : "T04_Horimetro  = False and ",
        "T04_Desativado = False     "};
    if (TEscolhasRelatorio::Escolhido(Escolhas.Veiculo)) Linhas.push_back("and T04_NumVeiculo = :pVeiculo ");
    Linhas.push_back("Order By T04_Veiculo       ");
    return Linhas;
}

bool TProximasTrocas::Validacao() {
    velqor::TVELQORQuery& Query = Consulta(LinhasSQL());
    if (TEscolhasRelatorio::Escolhido(Escolhas.Veiculo))
        Query.ParamByName("pVeiculo")->SetAsInteger(TEscolhasRelatorio::Chave(Escolhas.Veiculo));
    // The vehicles must be loaded before the next Consulta, which replaces the text of this same
    // query.
    AbreResultado(Query);
    Janela().Ampulheta(true);

    Consulta({"Select T09_Data, T09_KM, T09_ProxTroca ", "  From T09_OLEO ", "Where ",
              "T09_Exclusao  is Null and ", "T09_NumVeiculo = :P00     ", "Order By T09_Data         "});
    // One statement for every vehicle: only the parameter changes.
    Query.Prepare();
    velqor::TField* Numero = ClientDS1.FieldByName("MEM_NumVeiculo");
    velqor::TField* Data = ClientDS1.FieldByName("MEM_Data");
    velqor::TField* Km = ClientDS1.FieldByName("MEM_Km");
    velqor::TField* ProxTroca = ClientDS1.FieldByName("MEM_ProxTroca");
    FConsultas = 0;
    ClientDS1.DisableControls();
    // The destructor enables the controls again on every way out of the method, an exception from
    // a query included.
    struct TControles {
        velqor::TDataSet& Rows;
        ~TControles() { Rows.EnableControls(); }
    } Controles{ClientDS1};
    for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next()) {
        // Closed first, so that Open runs the statement again with this vehicle's number.
        Query.Close();
        Query.Params()[0]->SetAsInteger(Numero->AsInteger());
        Query.Open();
        ++FConsultas;
        // A vehicle with no changes stays in the list with its placeholders, and its query has
        // already been counted.
        if (Query.IsEmpty()) continue;
        // The rows come in ascending date, so the last is the latest: of changes on 2023-01-10 and
        // 2023-03-05, the one of March is copied.
        Query.Last();
        ClientDS1.Edit();
        Data->SetAsDateTime(Query.Fields()[0]->AsDateTime());
        Km->SetAsInteger(Query.Fields()[1]->AsInteger());
        ProxTroca->SetAsInteger(Query.Fields()[2]->AsInteger());
        ClientDS1.Post();
    }
    return Conclui(QStringLiteral("Não houve trocas de óleo até o momento."));
}

} // namespace quelmaro
