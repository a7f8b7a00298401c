// Every report, statement and chart laid out on a fleet whose names fill
// their fields: each text is printed whole (a name longer than its column
// takes the room beside it, a title longer than its line wraps) and no two
// texts of a page overlap.
#include "app/reports/chart_window.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/register_list.h"
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"
#include "app/reports/test_period_reports.h"
#include "platform/report/report_output.h"
#include "platform/report/report_style.h"
#include "platform/report/test_poppler.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace quelmaro::testing {
namespace {

// Names as long as their fields.
namespace Longo {
// The lengths matter: 30 characters for the vehicles, 40 for supplier, expense and note, 20 for
// fuel, colour and Renavam, 18 for the telephone. Shorter names would still pass, but would no
// longer try the columns at their narrowest.
const char* const Caminhao = "CAMINHAO BASCULANTE VOLVO FH 5";
const char* const Trator = "RETROESCAVADEIRA JCB 3CX 4X4 A";
const char* const Posto = "AUTO POSTO SERVICOS PARAISO LTDA FILIAL2";
const char* const Combustivel = "GASOLINA ADITIVADA 2";
const char* const Despesa = "REVISAO COMPLETA DO SISTEMA DE FREIO ABS";
const char* const Observacao = "TROCADOS O FILTRO DE AR E FILTRO DE OLEO";
const char* const Telefone = "(11) 3456-7890 R22";
const char* const Cor = "CINZA GRAFITE METALI";
const char* const Renavam = "RENAVAM 00123456789X";
} // namespace Longo

// Where a text's characters other than blanks lie on the page.
struct TTinta {
    double Left, Right, Top, Bottom;
};

// Computes the extent from the number of characters, taking each as equally wide. For "  10.600"
// aligned right, the eight characters end at the box's right edge and the ink runs from character
// 2 to character 8. Vertically the whole height of the box counts.
TTinta Tinta(const velqor::TPagePrimitive& P) {
    const qsizetype Size = P.Text.size();
    const double Width = velqor::TextWidthMm(Size);
    double Left = P.Box.Left;
    // Measured from the right edge, so a text wider than its box sticks out on the left, where it
    // can meet its neighbour. A centred one sticks out on both sides.
    if (P.Alignment == velqor::TTextAlignment::Right) Left = P.Box.Right() - Width;
    if (P.Alignment == velqor::TTextAlignment::Center) Left = P.Box.Left + (P.Box.Width - Width) / 2;
    qsizetype First = 0, Last = Size;
    while (First < Size && P.Text[First].isSpace())
        ++First;
    while (Last > First && P.Text[Last - 1].isSpace())
        --Last;
    return {Left + velqor::TextWidthMm(First), Left + velqor::TextWidthMm(Last), P.Box.Top, P.Box.Bottom()};
}

// "page n: 'a' over 'b'" for every two texts of a page whose ink meets.
std::vector<std::string> Sobreposicoes(const velqor::TReportDocument& Documento) {
    // Texts that merely touch do not count as meeting: one that ends at 50 mm and another that
    // starts there stay apart, even when rounding puts the edges a hair over each other.
    constexpr double Folga = 1e-6;
    std::vector<std::string> Result;
    for (size_t Pagina = 0; Pagina < Documento.Pages.size(); ++Pagina) {
        std::vector<const velqor::TPagePrimitive*> Textos;
        // Blank texts are left out, as they have no ink. The pointers lead into Documento, which
        // stays unchanged while they are used.
        for (const velqor::TPagePrimitive& P : Documento.Pages[Pagina].Primitives)
            if (P.Kind == velqor::TPrimitiveKind::Text && !P.Text.trimmed().isEmpty()) Textos.push_back(&P);
        for (size_t i = 0; i < Textos.size(); ++i)
            for (size_t j = i + 1; j < Textos.size(); ++j) {
                const TTinta A = Tinta(*Textos[i]), B = Tinta(*Textos[j]);
                // Two boxes meet only when they overlap both across and down, so all four
                // comparisons must hold. Two texts of one column on successive lines fail the
                // vertical pair.
                if (A.Left < B.Right - Folga && B.Left < A.Right - Folga && A.Top < B.Bottom - Folga &&
                    B.Top < A.Bottom - Folga)
                    Result.push_back("page " + std::to_string(Pagina + 1) + ": '" +
                                     Textos[i]->Text.toStdString() + "' over '" +
                                     Textos[j]->Text.toStdString() + "'");
            }
    }
    return Result;
}

class ReportTextsFitTest : public PeriodReportTest {
  protected:
    void SetUp() override {
        PeriodReportTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before DM and the tables are used.
        if (HasFatalFailure()) return;
        using namespace Longo;
        DM->vCabecalho = QStringLiteral("Quelmaro 3.3");
        // A changed copy is handed back as a whole, which keeps the other settings as the base
        // fixture left them.
        TConfiguracao Configuracao = DM->Configuracao();
        Configuracao.Rodape = QStringLiteral("Transportes Ação Ltda.");
        DM->SubstituiConfiguracao(Configuracao);
        // Without a WHERE clause each fuel already in the table gets the long name, whichever one
        // the refuellings below refer to.
        Sql(std::string("UPDATE T05_COMB SET T05_Combustivel = '") + Combustivel + "'");
        // Longo::Despesa is written in full because the bare name Despesa is the function called
        // further down.
        Sql(std::string("UPDATE T06_DESP SET T06_Descricao = '") + Longo::Despesa + "'");
        Sql(std::string("INSERT INTO T10_FORN (T10_Fornecedor, T10_Telefone1, T10_Fax) VALUES ('") + Posto +
            "', '" + Telefone + "', '" + Telefone + "')");
        // Must be the number the supplier inserted above receives, since the INSERT names none.
        // Suppliers added to the fixture ahead of it would shift this number, and the movements
        // would then print another name.
        const int PostoLongo = 3;
        // One vehicle of each kind gets the same movements, so the truck reports and the equipment
        // reports can expect the same figures.
        for (const bool Horimetro : {false, true}) {
            const int V = Veiculo(Horimetro ? Trator : Caminhao, Horimetro);
            // The January movements lie before the printed period and serve as the previous
            // reading. The expense of 10/02 at 10200 against 20/01 at 9600 gives the 600 km and 21
            // days expected in the PDF test.
            Abastece({V, "2023-01-20", 9600, 35, 200, PostoLongo});
            Abastece({V, "2023-02-01", 10000, 40, 1234567.89, PostoLongo, Observacao});
            Abastece({V, "2023-02-15", 10500, 42, 262.25, PostoLongo, Observacao});
            Despesa({V, "2023-01-20", 9600, 0, 80, PostoLongo});
            Despesa({V, "2023-02-10", 10200, 0, 99999.99, PostoLongo, Observacao});
            TrocaOleo({V, "2023-01-20", 9600, 0, 150, PostoLongo, "", false, 14600});
            // The widest figures: they print as 123.456,78 and 999.999. Against the January change
            // the distance is 10600 - 9600 = 1000 and the interval is 31 days.
            TrocaOleo({V, "2023-02-20", 10600, 0, 123456.78, PostoLongo, Observacao, false, 999999});
        }
        // Comes after the loop so that it also reaches the two vehicles made there.
        Sql(std::string("UPDATE T04_VEIC SET T04_Cor = '") + Cor + "', T04_Renavam = '" + Renavam + "'");
    }

    // The report's pages as printed through the window's print button.
    template <class TForm> velqor::TReportDocument Imprime(const std::function<void(TForm&)>& Escolhe = {}) {
        auto Form = std::make_unique<TForm>(*DM, *Dados);
        // The view has to be set before activation, because a report window that asks for its view
        // without one raises.
        Form->SetJanela(&View);
        Form->Activate();
        // The choices have to be in place before the click, which validates them and prints only
        // if they pass.
        if (Escolhe) Escolhe(*Form);
        // View is shared by the cases of a test, so it is emptied for the count below to speak of
        // this click alone.
        View.Impressos.clear();
        Form->BotaoImprimeClick();
        // A refused validation leaves nothing printed, and the number of recorded messages then
        // hints at why. The function goes on to answer an empty document, which Confere stops at.
        EXPECT_EQ(View.Impressos.size(), 1u) << Recorder.Texts().size();
        return View.Impressos.empty() ? velqor::TReportDocument{} : View.Impressos.back();
    }

    template <class TForm> static void Periodo(TForm& Form) {
        // February only: the January movements stay outside the period but still feed the
        // differences.
        Form.Escolhas.SetData(TEscolhasRelatorio::frData1, Dia(2023, 2, 1));
        Form.Escolhas.SetData(TEscolhasRelatorio::frData2, Dia(2023, 2, 28));
    }
    template <class TForm> static void Leituras(TForm& Form) {
        Periodo(Form);
        // The notes are asked for here, since the cases that use this choice expect Observacao
        // among the texts.
        Form.ImprimirObservacao = true;
    }
    template <class TForm> static void PeriodoFrota(TForm& Form) {
        // These windows take the period as typed text in day/month/year order, not as date values.
        Form.Controls[TRelatorioFrota::frData1].SetText(QStringLiteral("01/02/2023"));
        Form.Controls[TRelatorioFrota::frData2].SetText(QStringLiteral("28/02/2023"));
    }
    template <class TForm> static void Ano(TForm& Form) {
        Form.Controls[QStringLiteral("frAno")].SetText(QStringLiteral("2023"));
    }

    // A report printed, and the texts it must print whole.
    struct TCaso {
        const char* Janela;
        // Held as a function so that printing happens inside Confere, under the trace that names
        // the window.
        std::function<velqor::TReportDocument()> Imprime;
        std::vector<const char*> Inteiros;
    };
    void Confere(const std::vector<TCaso>& Casos) {
        for (const TCaso& Caso : Casos) {
            SCOPED_TRACE(Caso.Janela);
            const velqor::TReportDocument Paginas = Caso.Imprime();
            // An empty document ends the whole run of cases, while a missing or overlapping text
            // is only recorded and the next report is still tried.
            ASSERT_FALSE(Paginas.Pages.empty());
            Inteiros(Paginas, Caso.Inteiros);
            EXPECT_EQ(Sobreposicoes(Paginas), std::vector<std::string>{});
        }
    }

    // Each text of Esperados is printed whole, on one line of a page.
    static void Inteiros(const velqor::TReportDocument& Documento,
                         const std::vector<const char*>& Esperados) {
        const std::vector<QString> Todos = Textos(Documento);
        for (const char* Esperado : Esperados)
            EXPECT_TRUE(std::any_of(Todos.begin(), Todos.end(), [&](const QString& Texto) {
                // Compares the full text, not a part of it: a name cut short, or wrapped into two
                // pieces, equals none of the printed texts.
                return Texto.trimmed() == QString::fromUtf8(Esperado);
            })) << Esperado;
    }
};

// Reports for trucks and for equipment alternate, and each expects the name of its own kind of
// vehicle. The short heading "Interv." is listed because it too must survive beside the long
// names.
TEST_F(ReportTextsFitTest, ThePeriodReportsPrintTheirNamesWholeAndApart) {
    using namespace Longo;
    const std::vector<TCaso> Casos = {
        {"TForm330",
         [&] { return Imprime<TForm330>(Leituras<TForm330>); },
         {Caminhao, Combustivel, Posto, Observacao, "Interv."}},
        {"TForm332",
         [&] { return Imprime<TForm332>(Leituras<TForm332>); },
         {Trator, Combustivel, Posto, Observacao}},
        {"TForm340",
         [&] { return Imprime<TForm340>(Leituras<TForm340>); },
         {Caminhao, Posto, Observacao, "123.456,78", "999.999"}},
        {"TForm342", [&] { return Imprime<TForm342>(Leituras<TForm342>); }, {Trator, Posto, Observacao}},
        {"TForm350",
         [&] { return Imprime<TForm350>(Leituras<TForm350>); },
         {Caminhao, Longo::Despesa, Posto, Observacao, "Interv.", "99.999,99"}},
        {"TForm352",
         [&] { return Imprime<TForm352>(Leituras<TForm352>); },
         {Trator, Longo::Despesa, Posto, "Interv."}},
        {"TForm360",
         [&] { return Imprime<TForm360>(Periodo<TForm360>); },
         {Caminhao, Observacao, "Troca de Óleo"}},
        {"TForm362",
         [&] { return Imprime<TForm362>(Periodo<TForm362>); },
         {Trator, Observacao, "Outras Despesas"}},
        {"TForm345", [&] { return Imprime<TForm345>(); }, {Caminhao, "-- Troca Anterior --"}},
        {"TForm347", [&] { return Imprime<TForm347>(); }, {Trator}},
    };
    Confere(Casos);
}

TEST_F(ReportTextsFitTest, TheStatementsChartsAndListsPrintTheirTextsWholeAndApart) {
    using namespace Longo;
    // An empty list of texts still leaves two checks: the report has pages, and no two of its
    // texts overlap.
    const std::vector<TCaso> Casos = {
        {"TForm370", [&] { return Imprime<TForm370>(PeriodoFrota<TForm370>); }, {Caminhao, Trator}},
        {"TForm375", [&] { return Imprime<TForm375>(Ano<TForm375>); }, {Caminhao, Trator}},
        {"TForm380", [&] { return Imprime<TForm380>(PeriodoFrota<TForm380>); }, {Caminhao}},
        {"TForm382", [&] { return Imprime<TForm382>(PeriodoFrota<TForm382>); }, {Trator}},
        {"TForm385", [&] { return Imprime<TForm385>(PeriodoFrota<TForm385>); }, {Caminhao, Trator, Posto}},
        {"TForm400",
         [&] { return Imprime<TForm400>(Ano<TForm400>); },
         {"Gráfico dos abastecimentos (em R$) no ano de 2023"}},
        {"TForm410", [&] { return Imprime<TForm410>(Ano<TForm410>); }, {}},
        {"TForm420", [&] { return Imprime<TForm420>(Ano<TForm420>); }, {}},
        {"TForm305", [&] { return Imprime<TForm305>(); }, {Posto, Telefone}},
        {"TForm307", [&] { return Imprime<TForm307>(); }, {Posto, Telefone}},
        {"TForm320", [&] { return Imprime<TForm320>(); }, {Caminhao, Cor, Renavam}},
    };
    Confere(Casos);
}

// The three reports as PDF files read back with poppler's tools: the
// supplier whole under the oil change's date, "Interv." whole over "Dias",
// the equipment's integrated title on two lines left of "Página 1 de 1".
// Their first pages are left as pictures in the build folder
// (report-texts-*.png) to be looked at.
TEST_F(ReportTextsFitTest, TheirPdfFilesReadBackWhole) {
    // Both tools are looked for before anything is printed, so the test is skipped as a whole and
    // not halfway through the cases.
    for (const char* Tool : {"pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(Tool).isEmpty()) GTEST_SKIP() << Tool << " is not installed";
    using namespace Longo;
    const struct {
        const char* Nome;
        std::function<velqor::TReportDocument()> Imprime;
        std::vector<QString> Linhas; // lines of pdftotext -layout, blanks squeezed
    } Casos[] = {
        {"trocas-oleo",
         [&] { return Imprime<TForm340>(Leituras<TForm340>); },
         {"Interv.", "Data/Fornec. Kilometr. Km Rodado Valor Próx.Troca de Dias",
          "20/02/2023 10.600 1.000 123.456,78 999.999 31", Posto}},
        {"outras-despesas",
         [&] { return Imprime<TForm350>(Leituras<TForm350>); },
         {"Interv.", "Data Descrição da Despesa/Fornecedor Kilometr. Km Rodado Valor Dias",
          QString("10/02/2023 ") + Longo::Despesa + " 10.200 600 99.999,99 21", Posto}},
        {"integrado-equipamentos",
         [&] { return Imprime<TForm362>(Periodo<TForm362>); },
         {"Quelmaro 3.3 05/01/2023",
          "Relatório integrado dos gastos dos equipamentos no período de 01/02/2023 a Página 1 de 1",
          "28/02/2023", QString("10/02/2023 Outras Despesas 10.200 99.999,99 ") + Observacao}},
    };
    // The PDF files go to the fixture's folder, whereas the pictures go to the build folder and
    // stay there.
    const QString Pasta = QString::fromStdString(folder.Path());
    for (const auto& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        const QString Pdf = QDir(Pasta).filePath(QString::fromUtf8(Caso.Nome) + ".pdf");
        velqor::WritePdf(Caso.Imprime(), Pdf);
        QStringList Lidas;
        // Runs of blanks shrink to one, so the expected lines depend on the order of the texts and
        // not on how many blanks pdftotext puts between columns.
        for (const QString& Linha : velqor::RunTool("pdftotext", {"-layout", Pdf, "-"}).split('\n'))
            Lidas.push_back(Linha.simplified());
        // A whole line has to match. The wrapped title therefore shows as two entries: its first
        // line runs on into "Página 1 de 1", and "28/02/2023" stands alone on the next.
        for (const QString& Linha : Caso.Linhas)
            EXPECT_TRUE(Lidas.contains(Linha)) << Linha.toStdString() << "\n"
                                               << Lidas.join('\n').toStdString();

        const QString Imagem =
            QString::fromUtf8(QUELMARO_BINARY_DIR "/report-texts-") + QString::fromUtf8(Caso.Nome);
        // With -singlefile the tool adds ".png" but no page number, which is why the name is
        // passed without an ending and read back with one.
        velqor::RunTool("pdftoppm", {"-r", "100", "-png", "-f", "1", "-l", "1", "-singlefile", Pdf, Imagem});
        // QImage is null when the file is missing or cannot be read, so this covers the tool's run
        // as well.
        EXPECT_FALSE(QImage(Imagem + ".png").isNull());
    }
}

} // namespace
} // namespace quelmaro::testing
