/*
 * Turns one year's costs into a page with a single bar chart. The constructor lays out the header
 * and the chart object, ties the chart to a shared series and prepares a one-row dataset.
 * Validacao then runs the monthly sums, refills that series in place, sizes the chart and points
 * the report at the single row, so it has to succeed before printing. The windows at the end
 * differ only in the description they pass down.
 */
#include "app/reports/chart_window.h"

#include "platform/data/field_defs.h"
#include "platform/report/page_frame.h"
#include "platform/report/report_style.h"

namespace quelmaro {

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;
const char* const NomesDosMeses[12] = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun",
                                       "Jul", "Ago", "Set", "Out", "Nov", "Dez"};

// Pads with zeros to four digits, so 987 becomes 0987.
QString Ano4(int Ano) {
    return QStringLiteral("%1").arg(Ano, 4, 10, QLatin1Char('0'));
}

} // namespace

TGraficoMensal::TGraficoMensal(TDM& DM, IDadosRelatorio& Dados, const TDescricaoGrafico& Descricao)
    : TRelatorioFrota(DM, Dados, Descricao.Caption, LookupFrota(), QStringLiteral("Incluir os desativados")),
      FDescricao(Descricao), FSerie(std::make_shared<velqor::TChartSeries>()) {
    Controls[QStringLiteral("GroupBoxAno")].SetCaption(QStringLiteral(" Do Ano "));
    FSerie->Title = QStringLiteral("Despesas");

    velqor::TReportBand& Header = ppReport1.Header;
    ppSubCabec1 =
        &Header.Add(velqor::TObjectKind::Label, "ppSubCabec1", {0, velqor::PageFrameHeadingTop, 120, Linha});
    ppSubCabec2 = &Header.Add(velqor::TObjectKind::Label, "ppSubCabec2",
                              {ppReport1.ColumnWidth - 60, velqor::PageFrameHeadingTop, 60, Linha});
    ppSubCabec2->Alignment = velqor::TTextAlignment::Right;
    // The year and the vehicle are read when the header prints. Both labels are emptied first, or
    // a name from an earlier print would remain once no vehicle is chosen.
    Header.BeforePrint = [this] {
        SetTitulo(FDescricao.Titulo + TextoDe(frAno));
        ppSubCabec1->Caption.clear();
        ppSubCabec2->Caption.clear();
        if (Lookup.Escolhido()) ppSubCabec1->Caption = Lookup.Texto();
        ppReport1HeaderBand1BeforePrint();
    };
    Chart1 = &ppReport1.Detail.Add(velqor::TObjectKind::Chart, "Chart1", {0, 0, ppReport1.ColumnWidth, 0});
    Chart1->Chart = FSerie;

    FUmaLinha.FieldDefs().Add("UMA", velqor::ftInteger);
    FUmaLinha.Open();
    FUmaLinha.Append();
    FUmaLinha.Fields()[0]->SetAsInteger(1);
    FUmaLinha.Post();
    FFonteUmaLinha.SetDataSet(&FUmaLinha);
}

void TGraficoMensal::ValoresIniciais() {
    Controls[frAno].SetText(Ano4(Hoje().year()));
}

// The statement is written once with the T07_ names, and DoTipo applies the cost type to the
// pieces that carry them. Year and month must stay second and third in the select list, because
// the grouping and ordering name them by position.
std::vector<std::string> TGraficoMensal::LinhasSQL() const {
    const TTipoGasto& Tipo = FDescricao.Tipo;
    std::vector<std::string> Linhas{
        DoTipo("Select  Sum(T07_Valor) as qValor,                    Extract(Year  From T07_Data)as qAno,  "
               "       Extract(Month From T07_Data)as qMes          From T07_ABAS, T04_VEIC              ",
               Tipo),
        "Where ", DoTipo("T07_NumVeiculo = T04_NumVeiculo  and ", Tipo),
        DoTipo("T07_Exclusao  is Null            and ", Tipo),
        DoTipo("Extract(Year From T07_Data) = :pData ", Tipo)};
    LinhasEscolha(Linhas, DoTipo("and T07_NumVeiculo = :pVeiculo ", Tipo).c_str());
    Linhas.push_back("Group By 2, 3");
    Linhas.push_back("Order By 2, 3");
    return Linhas;
}

bool TGraficoMensal::Validacao() {
    Janela().Ampulheta(true);
    // Takes the hourglass away on every way out, including an exception from the query.
    struct TCursor {
        IJanelaRelatorio& Janela;
        ~TCursor() { Janela.Ampulheta(false); }
    } Cursor{Janela()};
    bool Numero = false;
    int Ano = TextoDe(frAno).trimmed().toInt(&Numero);
    // Text that is no number, or zero, becomes the current year. It is written back because the
    // header title reads the field, not Ano.
    if (!Numero || Ano == 0) {
        Ano = Hoje().year();
        Controls[frAno].SetText(Ano4(Ano));
    }

    velqor::TDataSet& Meses = Dados().Consulta(1, LinhasSQL());
    velqor::TParams& Parametros = Dados().Parametros(1);
    // The year is bound by position, so :pData has to remain the first parameter of LinhasSQL.
    if (Parametros.Count() > 0) Parametros[0]->SetAsInteger(Ano);
    if (Lookup.Escolhido()) ParametroInteiro(Parametros, "pVeiculo", Lookup.Chave());
    Meses.Open();
    Janela().Ampulheta(false);
    if (Meses.IsEmpty()) {
        Meses.Close();
        DM().MyMessage(FDescricao.MensagemVazia, QStringLiteral("OK"), velqor::TMessageType::Error, this);
        Controls.SetFocus(BotaoVisualiza);
        return false;
    }

    FSerie->Bars.clear();
    velqor::TField* Valor = Meses.FieldByName("qValor");
    velqor::TField* Mes = Meses.FieldByName("qMes");
    for (Meses.First(); !Meses.Eof(); Meses.Next())
        for (int i = 1; i <= 12; ++i) {
            // Only the row's own month gets its sum; the other eleven passes give 0 and add
            // nothing. A row with month 3 and 150 adds one bar, Mar 150. A null sum counts as 0.
            // Month order rests on the statement's Order By.
            const double Total = i == Mes->AsInteger() && !Valor->IsNull() ? Valor->AsFloat() : 0;
            if (Total > 0) FSerie->Bars.push_back({QString::fromLatin1(NomesDosMeses[i - 1]), Total, Cor()});
        }
    Meses.Close();

    // The chart takes the page down to the footer.
    Chart1->Box.Height = ppReport1.PaperHeight - DM().Configuracao().MarSup - ppReport1.MarginBottom -
                         ppReport1.Header.Height - ppReport1.Footer.Height;
    ppReport1.Detail.Height = Chart1->Box.Height;
    // The report runs over the one-row dataset, as the month query is already closed and its rows
    // would repeat the chart.
    ppDBPipeline1.SetDataSource(&FFonteUmaLinha);
    return true;
}

// The description holds its TTipoGasto by reference, so the TiposGasto entry has to outlive the
// window. The title ends in a space because the year is appended to it.
TForm400::TForm400(TDM& DM, IDadosRelatorio& Dados)
    : TGraficoMensal(DM, Dados,
                     {QStringLiteral("Gráfico dos Abastecimentos"),
                      QStringLiteral("Gráfico dos abastecimentos (em R$) no ano de "),
                      QStringLiteral("Não houve abastecimentos no ano informado."), TiposGasto[0],
                      Qt::blue}) {}

// Oil changes are entry 2 and other expenses entry 1, so the indexes do not follow the form
// numbers.
TForm410::TForm410(TDM& DM, IDadosRelatorio& Dados)
    : TGraficoMensal(DM, Dados,
                     {QStringLiteral("Gráfico das Trocas de Óleo"),
                      QStringLiteral("Gráfico das trocas de óleo (em R$) no ano de "),
                      QStringLiteral("Não houve trocas de óleo no ano informado."), TiposGasto[2],
                      Qt::green}) {}

TForm420::TForm420(TDM& DM, IDadosRelatorio& Dados)
    : TGraficoMensal(DM, Dados,
                     {QStringLiteral("Gráfico das Outras Despesas"),
                      QStringLiteral("Gráfico das outras despesas (em R$) no ano de "),
                      QStringLiteral("Não houve outras despesas no ano informado."), TiposGasto[1],
                      Qt::red}) {}

} // namespace quelmaro
