/*
 * Prints the registers as plain lists, without a period. Each form hands its SQL lines and texts
 * to a base class and then draws its bands once on ppReport1, mostly from column rectangles that a
 * line of dashes defines. On preparation, Validacao asks the virtual LinhasSQL for the query that
 * fits the current choice, opens it and lets the report go on only if there are rows.
 * TListaRegistro adds or leaves out one condition on deactivated rows, while TListaFornecedores
 * chooses among active, deactivated and all.
 */
#include "app/reports/register_list.h"

#include "app/reports/report_layout.h"
#include "platform/report/report_style.h"

#include <utility>

namespace quelmaro {

using velqor::TCalcKind;
using velqor::TObjectKind;
using velqor::TRectMm;
using velqor::TReport;
using velqor::TReportBand;
using velqor::TReportObject;
using velqor::TTextAlignment;

namespace {

constexpr double Linha = velqor::ReportLineHeightMm;
constexpr double CheckBoxMm = 3;

double Caracteres(int Quantos) {
    return velqor::TextWidthMm(Quantos);
}

// The heading under the frame's titles.
std::vector<TRectMm> Cabecalho(TReport& Report, const char* Titulos, const char* Tracos, double Height) {
    // The qualified name is needed: inside the anonymous namespace the plain name finds this
    // four-argument function and hides the shared one.
    return quelmaro::Cabecalho(Report.Header, Titulos, Tracos, Height, velqor::PageFrameHeadingTop);
}

// A check box of the Boolean field, centred in Column.
void Marca(TReportBand& Band, const char* Campo, const TRectMm& Column) {
    // Centres the 3 mm box: in a column 20 mm wide it starts 8.5 mm from the left edge. The
    // vertical centring uses the line height, not Column.Height, so the box lines up with one line
    // of text even in a taller rectangle.
    TRectMm Box{Column.Left + (Column.Width - CheckBoxMm) / 2, Column.Top + (Linha - CheckBoxMm) / 2,
                CheckBoxMm, CheckBoxMm};
    TReportObject& Objeto = Band.Add(TObjectKind::DBCheckBox, std::string("pp") + Campo, Box);
    Objeto.DataField = Campo;
}

// The summary: a rule, then "Total ...:" and the number of rows printed.
void Sumario(TReport& Report) {
    TReportBand& Band = Report.Summary;
    // The rule lies at 0.5 mm and the text starts at 1.5 mm, which leaves 0.5 mm free under the
    // line.
    Band.Height = 2 + Linha;
    Band.Add(TObjectKind::Line, "ppLinhaTotal", {0, 0.5, Report.ColumnWidth, 0.2});
    // This variable hides the helper function Texto for the rest of the body, so a data field
    // cannot be added here with a plain Texto(...) call.
    const QString Texto = QStringLiteral("Total ...:");
    Rotulo(Band, "ppTotalTexto", Texto, {0, 1.5, 0, Linha});
    // The label has 10 characters, so the count starts 11 characters in, after one blank. Its 7
    // characters of width match the format "###,###".
    TReportObject& Total =
        Band.Add(TObjectKind::DBCalc, "ppTotal",
                 {Caracteres(static_cast<int>(Texto.size()) + 1), 1.5, Caracteres(7), Linha});
    Total.CalcKind = TCalcKind::Count;
    Total.DisplayFormat = "###,###";
    Total.Alignment = TTextAlignment::Right;
}

// One line of text per row: a name and its "Desativado" check box.
void LayoutNomeDesativado(TReport& Report, const char* Titulos, const char* Nome, const char* Desativado) {
    // The dashes set the geometry, 40 characters for the name and 10 for the mark. A title has to
    // be padded to the same positions, as nothing here aligns it.
    const std::vector<TRectMm> Colunas =
        Cabecalho(Report, Titulos, "----------------------------------------  ----------", Linha);
    Report.Detail.Height = Linha + 0.5;
    Texto(Report.Detail, Nome, Colunas[0]);
    Marca(Report.Detail, Desativado, Colunas[1]);
    Sumario(Report);
}

// Vehicles and equipment: two lines a row, the colour over the registration
// number.
void LayoutVeiculos(TReport& Report, const char* Titulos, bool Modelo) {
    // Five runs of dashes give columns 0 to 4. Modelo chooses between year and model side by side
    // and the year alone; the caller's titles must agree with it.
    const std::vector<TRectMm> Colunas = Cabecalho(
        Report, Titulos,
        "------------------------------ ---------- -------------------- ---------- ----------", Linha);
    TReportBand& Detail = Report.Detail;
    Detail.Height = 2 * Linha + 1;
    Texto(Detail, "T04_VEICULO", Colunas[0]);
    if (Modelo) {
        // The column's 10 characters are divided by hand: the year takes 0 to 3, the slash 4 and
        // the model 5 to 8, as in "2009/2010". That uses nine and leaves the last one free.
        const TRectMm& Ano = Colunas[1];
        Texto(Detail, "T04_ANO", {Ano.Left, Ano.Top, Caracteres(4), Linha}, TTextAlignment::Right);
        Rotulo(Detail, "ppBarra", QStringLiteral("/"),
               {Ano.Left + Caracteres(4), Ano.Top, Caracteres(1), Linha});
        Texto(Detail, "T04_MODELO", {Ano.Left + Caracteres(5), Ano.Top, Caracteres(4), Linha},
              TTextAlignment::Right);
    } else {
        Texto(Detail, "T04_ANO", Colunas[1], TTextAlignment::Right);
    }
    Texto(Detail, "T04_COR", Colunas[2]);
    // Second line of the row, in the colour's column; the detail height of two lines makes room
    // for it.
    Texto(Detail, "T04_RENAVAM", Abaixo(Colunas[2], 1));
    Texto(Detail, "T04_VALORAQUIS", Colunas[3], TTextAlignment::Right, "###,##0.00");
    Marca(Detail, "T04_DESATIVADO", Colunas[4]);
    Sumario(Report);
}

void LayoutFornecedoresResumida(TReport& Report) {
    const std::vector<TRectMm> Colunas = Cabecalho(
        Report, "Nome do Fornecedor                             Desat. Telefone 1        Fax",
        "---------------------------------------------- ------ ----------------- ----------------", Linha);
    Report.Detail.Height = Linha + 0.5;
    Texto(Report.Detail, "T10_FORNECEDOR", Colunas[0]);
    Marca(Report.Detail, "T10_DESATIVADO", Colunas[1]);
    // The numbers (18 characters) take the room up to the next column and
    // to the column's edge: their dashes are shorter.
    TRectMm Telefone = Colunas[2];
    // Column 2 has 17 dashes and one blank before column 3, which together make the 18 characters.
    Telefone.Width = Colunas[3].Left - Telefone.Left;
    TRectMm Fax = Colunas[3];
    Fax.Width = Report.ColumnWidth - Fax.Left;
    Texto(Report.Detail, "T10_TELEFONE1", Telefone);
    Texto(Report.Detail, "T10_FAX", Fax);
    Sumario(Report);
}

// One block a supplier: a label and its value a line, in the order of the
// register, and a thin rule under the block.
void LayoutFornecedoresCompleta(TReport& Report) {
    // The array's order is the printing order, and a new entry needs no other change because
    // positions and height follow from the loop. The empty label makes T10_OBS2 a second line
    // under the notes. No heading is drawn for this layout, since the labels name the values.
    const struct {
        const char* Rotulo;
        const char* Campo;
    } Itens[] = {
        {"Número ......:", "T10_NUMFORNEC"},
        {"Fornecedor ..:", "T10_FORNECEDOR"},
        {"Contato .....:", "T10_CONTATO"},
        {"Cadastrado em:", "T10_DATACADASTRO"},
        {"Telefone 1 ..:", "T10_TELEFONE1"},
        {"Telefone 2 ..:", "T10_TELEFONE2"},
        {"Fax .........:", "T10_FAX"},
        {"CNPJ ........:", "T10_CNPJ"},
        {"Inscr. Estad.:", "T10_INSCRICAO"},
        {"Endereço ....:", "T10_ENDERECO"},
        {"Bairro ......:", "T10_BAIRRO"},
        {"Cidade ......:", "T10_CIDADE"},
        {"CEP .........:", "T10_CEP"},
        {"Estado ......:", "T10_ESTADO"},
        {"e-mail ......:", "T10_INTERNET"},
        {"site ........:", "T10_SITE"},
        {"Ponto Refer. :", "T10_PONTOREFER"},
        {"Observações .:", "T10_OBS1"},
        {"", "T10_OBS2"},
    };
    TReportBand& Detail = Report.Detail;
    // The labels are 14 characters long, dots and colon included, so the values start after one
    // blank.
    const double Valor = Caracteres(15);
    const double Largura = Report.ColumnWidth - Valor;
    double Topo = 1;
    int Numero = 0;
    for (const auto& Item : Itens) {
        // Numero grows only for entries with a label, so the names run from ppRotulo1 to
        // ppRotulo18 for the 19 entries.
        if (*Item.Rotulo)
            Rotulo(Detail, ("ppRotulo" + std::to_string(++Numero)).c_str(), QString::fromUtf8(Item.Rotulo),
                   {0, Topo, 0, Linha});
        Texto(Detail, Item.Campo, {Valor, Topo, Largura, Linha});
        Topo += Linha;
    }
    Rotulo(Detail, "ppRotuloDesativado", QStringLiteral("Desativado"), {0, Topo, 0, Linha});
    // The rectangle is exactly as wide as the box, which makes Marca's centring offset zero and
    // puts the box flush with the values above.
    Marca(Detail, "T10_DESATIVADO", {Valor, Topo, CheckBoxMm, Linha});
    Topo += Linha + 1;
    Detail.Add(TObjectKind::Line, "ppLinhaBloco", {0, Topo, Report.ColumnWidth, 0.1});
    // Topo has grown with each line: 1 mm, 19 entries, the line of the mark and 1 mm more make 20
    // lines plus 2 mm at the rule. The height is therefore 20 lines plus 4 mm.
    Detail.Height = Topo + 2;
    Sumario(Report);
}

} // namespace

TListaCadastro::TListaCadastro(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao)
    : TForm960(DM, Dados, Descricao.Caption, Descricao.Titulo), FDescricao(Descricao) {}

// Runs the query into ClientDS1 and reports whether there is something to print. An empty result
// shows the message, returns the focus to BotaoVisualiza and leaves the pipeline as it was.
bool TListaCadastro::Validacao() {
    Janela().Ampulheta(true);
    // The destructor takes the hourglass away even if the query or the opening throws. On a normal
    // run it repeats the call made further down.
    struct TCursor {
        IJanelaRelatorio& Janela;
        ~TCursor() { Janela.Ampulheta(false); }
    } Cursor{Janela()};
    velqor::TDataSet& Consulta = Dados().Consulta(FDescricao.Consulta, LinhasSQL());
    // The order of a former opening is dropped and the dataset closed before the provider gets the
    // new query, so Open fetches fresh rows instead of keeping the old ones.
    ClientDS1.SetIndexName("");
    ClientDS1.SetIndexFieldNames("");
    ClientDS1.Close();
    DSprovider1.SetDataSet(&Consulta);
    ClientDS1.Open();
    // Done before the message, so that the user does not face it under an hourglass.
    Janela().Ampulheta(false);
    if (ClientDS1.IsEmpty()) {
        DM().MyMessage(FDescricao.MensagemVazia, QStringLiteral("OK"), velqor::TMessageType::Error, this);
        Controls.SetFocus(BotaoVisualiza);
        return false;
    }
    ppDBPipeline1.SetDataSource(&DataSource1);
    return true;
}

// Desativados is appended after the last condition of Linhas, so it must begin with "and" and
// Linhas must end in a complete condition.
TListaRegistro::TListaRegistro(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao,
                               std::vector<std::string> Linhas, std::string Desativados)
    : TListaCadastro(DM, Dados, Descricao), FLinhas(std::move(Linhas)), FDesativados(std::move(Desativados)) {
    Controls[CheckBox1].SetCaption(QStringLiteral("Incluir os desativados"));
}

// The tick works in reverse: the extra condition goes in when the box is not ticked. For fuels the
// text then ends "T05_Exclusao is Null and not T05_Desativado". It can go last because none of the
// lists passed in carries an order line.
std::vector<std::string> TListaRegistro::LinhasSQL() const {
    std::vector<std::string> Linhas = FLinhas;
    if (!IncluirDesativados) Linhas.push_back(FDesativados);
    return Linhas;
}

TForm300::TForm300(TDM& DM, IDadosRelatorio& Dados)
    : TListaRegistro(DM, Dados,
                     {QStringLiteral("Relação dos Tipos de Combustíveis"),
                      QStringLiteral("Relação dos tipos de combustíveis"),
                      QStringLiteral("Tipos de combustíveis não encontrados."), 0},
                     {"Select * From T05_COMB   ", "Where ", "T05_Exclusao is Null     "},
                     "and not T05_Desativado ") {
    LayoutNomeDesativado(ppReport1, "Combustível                               Desativado", "T05_COMBUSTIVEL",
                         "T05_DESATIVADO");
}

TForm310::TForm310(TDM& DM, IDadosRelatorio& Dados)
    : TListaRegistro(
          DM, Dados,
          {QStringLiteral("Relação dos Tipos de Despesas"), QStringLiteral("Relação dos tipos de despesas"),
           QStringLiteral("Tipos de despesas não encontrados."), 0},
          {"Select * From T06_DESP   ", "Where ", "T06_Exclusao is Null     "}, "and not T06_Desativado ") {
    LayoutNomeDesativado(ppReport1, "Tipo de Despesa                           Desativado", "T06_DESCRICAO",
                         "T06_DESATIVADO");
}

// Vehicles and equipment share the table T04_VEIC; T04_Horimetro = False keeps the equipment out
// of this list.
TForm320::TForm320(TDM& DM, IDadosRelatorio& Dados)
    : TListaRegistro(
          DM, Dados,
          {QStringLiteral("Relação dos Veículos"), QStringLiteral("Relação dos veículos"),
           QStringLiteral("Veículos não encontrados."), 0},
          {"Select * From T04_VEIC   ", "Where ", "T04_Exclusao is Null and ", "T04_Horimetro = False    "},
          "and not T04_Desativado ") {
    LayoutVeiculos(ppReport1,
                   "Veículo                        Ano/Modelo Cor/Renavam          Val.Aquis. Desativado",
                   true);
}

// Counterpart of TForm320, with the flag reversed. Passing false for Modelo goes with the heading
// "Ano", so the model year is not printed.
TForm325::TForm325(TDM& DM, IDadosRelatorio& Dados)
    : TListaRegistro(
          DM, Dados,
          {QStringLiteral("Relação dos Equipamentos com Horímetro"),
           QStringLiteral("Relação dos equipamentos com horímetro"),
           QStringLiteral("Equipamentos não encontrados."), 0},
          {"Select * From T04_VEIC   ", "Where ", "T04_Exclusao is Null and ", "T04_Horimetro = True     "},
          "and not T04_Desativado ") {
    LayoutVeiculos(ppReport1,
                   "Equipamento                        Ano    Cor/Renavam          Val.Aquis. Desativado",
                   false);
}

TListaFornecedores::TListaFornecedores(TDM& DM, IDadosRelatorio& Dados, const TDescricaoLista& Descricao)
    : TListaCadastro(DM, Dados, Descricao) {
    Controls[RadioGroup2].SetCaption(QStringLiteral(" Imprimir Somente "));
}

// A choice that is neither OsAtivos nor OsDesativados adds no condition and lists all suppliers
// not marked as excluded. The order line has to come after the optional condition.
std::vector<std::string> TListaFornecedores::LinhasSQL() const {
    std::vector<std::string> Linhas{"Select * From T10_FORN     ", "Where T10_Exclusao is Null "};
    if (Escolha == OsAtivos) Linhas.push_back("and T10_Desativado = False");
    if (Escolha == OsDesativados) Linhas.push_back("and T10_Desativado = True ");
    Linhas.push_back("Order By T10_Fornecedor     ");
    return Linhas;
}

TForm305::TForm305(TDM& DM, IDadosRelatorio& Dados)
    : TListaFornecedores(DM, Dados,
                         {QStringLiteral("Relação dos Fornecedores (Resumida)"),
                          QStringLiteral("Relação dos Fornecedores (Resumida)"),
                          QStringLiteral("Fornecedores não encontrados."), 1}) {
    LayoutFornecedoresResumida(ppReport1);
}

// Same query and choices as TForm305; only the layout and the "(Completa)" in the texts differ, so
// a change in the supplier SQL reaches both forms.
TForm307::TForm307(TDM& DM, IDadosRelatorio& Dados)
    : TListaFornecedores(DM, Dados,
                         {QStringLiteral("Relação dos Fornecedores (Completa)"),
                          QStringLiteral("Relação dos Fornecedores (Completa)"),
                          QStringLiteral("Fornecedores não encontrados."), 1}) {
    LayoutFornecedoresCompleta(ppReport1);
}

} // namespace quelmaro
