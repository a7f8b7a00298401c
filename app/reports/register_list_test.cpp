/*
 * Runs the register and supplier lists against the fixture's tables and compares what they read
 * and print with fixed expectations. A table of cases pairs a factory for a list already set to
 * one choice with the rows or the message it must give. One loop makes the form, attaches the
 * fixture's window, calls Validacao and, when rows came back, lays out the report and inspects it.
 * Two smaller tests look at captions, defaults and SQL lines without calling Validacao, and at the
 * text of the vehicle page.
 */
#include "app/reports/register_list.h"
#include "app/reports/test_register_lists.h"
#include "platform/report/test_report_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quelmaro::testing {
namespace {

using velqor::TPagePrimitive;
using velqor::TPrimitiveKind;
using velqor::TReportDocument;

// One list, made and set up for one choice.
struct ListCase {
    // Shown in the trace when a check fails, and also compared with "300 ticked" in the loop, so
    // renaming that case silently drops its check of the ticked boxes.
    const char* Nome;
    // A factory rather than a form, because the constructors need the data module and report data
    // of the running fixture.
    std::function<std::unique_ptr<TListaCadastro>(TDM&, IDadosRelatorio&)> Cria;
    const char* Campo;
    // The rows expected; empty: the message instead.
    std::vector<std::string> Linhas;
    // Whether the order matters (the supplier lists sort by name).
    bool Ordenado;
    // Null when rows are expected. When set, Validacao must return False and the loop skips the
    // row, summary and check box checks, so Linhas is not looked at.
    const char* Mensagem;
};

// The choice is set through TForm before the pointer becomes a TListaCadastro, which has no
// IncluirDesativados; it must be in place before Validacao builds the SQL.
template <class TForm>
std::unique_ptr<TListaCadastro> Registro(TDM& DM, IDadosRelatorio& Dados, bool Marcado) {
    auto Form = std::make_unique<TForm>(DM, Dados);
    Form->IncluirDesativados = Marcado;
    return Form;
}

template <class TForm>
std::unique_ptr<TListaCadastro> Fornecedores(TDM& DM, IDadosRelatorio& Dados, int Escolha) {
    auto Form = std::make_unique<TForm>(DM, Dados);
    Form->Escolha = static_cast<TListaFornecedores::TEscolha>(Escolha);
    return Form;
}

std::vector<ListCase> Cases() {
    // Two steps: R300(true) gives back a factory that keeps the tick by value, since m is gone by
    // the time the loop calls it with the fixture's objects.
    auto R300 = [](bool m) {
        return [m](TDM& d, IDadosRelatorio& x) { return Registro<TForm300>(d, x, m); };
    };
    auto R310 = [](bool m) {
        return [m](TDM& d, IDadosRelatorio& x) { return Registro<TForm310>(d, x, m); };
    };
    auto R320 = [](bool m) {
        return [m](TDM& d, IDadosRelatorio& x) { return Registro<TForm320>(d, x, m); };
    };
    auto R325 = [](bool m) {
        return [m](TDM& d, IDadosRelatorio& x) { return Registro<TForm325>(d, x, m); };
    };
    auto F305 = [](int e) {
        return [e](TDM& d, IDadosRelatorio& x) { return Fornecedores<TForm305>(d, x, e); };
    };
    auto F307 = [](int e) {
        return [e](TDM& d, IDadosRelatorio& x) { return Fornecedores<TForm307>(d, x, e); };
    };
    // \xC3 is the single ANSI byte of Ã, as the values read from the rows hold it; the escape ends
    // there because O is no hexadecimal digit. A UTF-8 literal would not match those bytes.
    const std::vector<std::string> Ativos{"FORNECEDOR PADR\xC3O", "MECANICA GAMA", "POSTO ZETA"};
    const std::vector<std::string> Todos{"AUTO PECAS ALFA", "FORNECEDOR PADR\xC3O", "MECANICA GAMA",
                                         "POSTO ZETA"};
    return {
        {"300 unticked: every fuel type deactivated",
         R300(false),
         "T05_COMBUSTIVEL",
         {},
         false,
         "Tipos de combustíveis não encontrados."},
        {"300 ticked", R300(true), "T05_COMBUSTIVEL", {"GASOLINA", "ETANOL"}, false, nullptr},
        {"310 unticked", R310(false), "T06_DESCRICAO", {"PEDAGIO"}, false, nullptr},
        {"310 ticked", R310(true), "T06_DESCRICAO", {"PEDAGIO", "LAVAGEM"}, false, nullptr},
        {"320 unticked", R320(false), "T04_VEICULO", {"CAMINHAO ABC-1234"}, false, nullptr},
        {"320 ticked", R320(true), "T04_VEICULO", {"CAMINHAO ABC-1234", "CARRO XYZ-9876"}, false, nullptr},
        {"325 unticked", R325(false), "T04_VEICULO", {"TRATOR T-01"}, false, nullptr},
        {"325 ticked", R325(true), "T04_VEICULO", {"TRATOR T-01", "GERADOR G-02"}, false, nullptr},
        {"305 Os Ativos", F305(0), "T10_FORNECEDOR", Ativos, true, nullptr},
        {"305 Os Desativados", F305(1), "T10_FORNECEDOR", {"AUTO PECAS ALFA"}, true, nullptr},
        {"305 Todos", F305(2), "T10_FORNECEDOR", Todos, true, nullptr},
        {"307 Os Ativos", F307(0), "T10_FORNECEDOR", Ativos, true, nullptr},
        {"307 Os Desativados", F307(1), "T10_FORNECEDOR", {"AUTO PECAS ALFA"}, true, nullptr},
        {"307 Todos", F307(2), "T10_FORNECEDOR", Todos, true, nullptr},
    };
}

// The number the summary prints after "Total ...:".
std::string SummaryCount(const TReportDocument& Document) {
    const std::vector<TPagePrimitive>& Last = Document.Pages.back().Primitives;
    // Writing i + 1 < size keeps the step to the next primitive in bounds and also copes with an
    // empty page, where size() - 1 would wrap around. The count must directly follow its label
    // among the primitives.
    for (size_t i = 0; i + 1 < Last.size(); ++i)
        if (Last[i].Text == QStringLiteral("Total ...:")) return Last[i + 1].Text.toStdString();
    return "(none)";
}

// Every list's SQL for every choice runs on the installed tables, and reads
// exactly the rows it should: deleted rows never, deactivated ones only when
// asked, vehicles and equipment apart, suppliers by name; the summary counts
// the rows printed.
TEST_F(RegisterListTest, EveryChoiceReadsItsRowsAndCountsThem) {
    for (const ListCase& c : Cases()) {
        SCOPED_TRACE(c.Nome);
        // The recorder is shared by the cases; the message of the first one would otherwise fail
        // the empty check of the next.
        Recorder.Messages.clear();
        std::unique_ptr<TListaCadastro> Form = c.Cria(*DM, *Dados);
        Form->SetJanela(&Janela);
        const bool Valida = Form->Validacao();
        EXPECT_FALSE(Janela.Cursor);
        if (c.Mensagem) {
            EXPECT_FALSE(Valida);
            EXPECT_EQ(Recorder.Texts(), (std::vector<QString>{QString::fromUtf8(c.Mensagem)}));
            EXPECT_EQ(Recorder.Messages[0].Type, velqor::TMessageType::Error);
            EXPECT_EQ(Form->Controls.FocusedName(), TForm960::BotaoVisualiza);
            continue;
        }
        ASSERT_TRUE(Valida);
        EXPECT_TRUE(Recorder.Messages.empty());
        std::vector<std::string> Lidas = RegisterListTest::Valores(Form->ClientDS1, c.Campo);
        std::vector<std::string> Esperadas = c.Linhas;
        // Registers come in the engine's own order, so both copies are sorted; comparing whole
        // vectors still catches a missing, extra or repeated row.
        if (!c.Ordenado) {
            std::sort(Lidas.begin(), Lidas.end());
            std::sort(Esperadas.begin(), Esperadas.end());
        }
        EXPECT_EQ(Lidas, Esperadas);

        const TReportDocument Document = Form->ppReport1.Layout();
        EXPECT_EQ(SummaryCount(Document), std::to_string(c.Linhas.size()));
        const std::string Texts = velqor::DocumentTexts(Document);
        // The expected names are ANSI bytes while the document's texts are searched as UTF-8, so
        // each name is converted first.
        for (const std::string& Nome : c.Linhas)
            EXPECT_NE(Texts.find(velqor::TextFromAnsi(Nome).toStdString()), std::string::npos) << Nome;
        // Check boxes are counted over all pages, one for each row printed; adding the bool
        // p.Checked counts the ticked ones. Both fuel types are deactivated, so "300 ticked" must
        // show 2 of 2.
        size_t Marcadas = 0, Caixas = 0;
        for (const velqor::TReportPage& Page : Document.Pages)
            for (const TPagePrimitive& p : Page.Primitives)
                if (p.Kind == TPrimitiveKind::CheckBox) {
                    ++Caixas;
                    Marcadas += p.Checked;
                }
        EXPECT_EQ(Caixas, c.Linhas.size());
        if (std::string(c.Nome) == "300 ticked") {
            EXPECT_EQ(Marcadas, 2u);
        }
    }
}

TEST_F(RegisterListTest, TheListsCarryTheirCaptionsTitlesAndChoices) {
    TForm300 Combustiveis(*DM, *Dados);
    EXPECT_EQ(Combustiveis.Controls[TForm960::Form960].Caption(),
              QStringLiteral("Relação dos Tipos de Combustíveis"));
    EXPECT_EQ(Combustiveis.Titulo(), QStringLiteral("Relação dos tipos de combustíveis"));
    EXPECT_EQ(Combustiveis.Controls[TListaRegistro::CheckBox1].Caption(),
              QStringLiteral("Incluir os desativados"));
    EXPECT_FALSE(Combustiveis.IncluirDesativados);
    TForm305 Fornecedores(*DM, *Dados);
    EXPECT_EQ(Fornecedores.Controls[TListaFornecedores::RadioGroup2].Caption(),
              QStringLiteral(" Imprimir Somente "));
    EXPECT_EQ(Fornecedores.Escolha, TListaFornecedores::OsAtivos);
    // Escolha is still OsAtivos, which gives the T10_Desativado line. The strings are compared
    // exactly, trailing blanks included.
    EXPECT_EQ(Fornecedores.LinhasSQL(),
              (std::vector<std::string>{"Select * From T10_FORN     ", "Where T10_Exclusao is Null ",
                                        "and T10_Desativado = False", "Order By T10_Fornecedor     "}));
    TForm320 Veiculos(*DM, *Dados);
    Veiculos.IncluirDesativados = true;
    EXPECT_EQ(Veiculos.LinhasSQL(),
              (std::vector<std::string>{"Select * From T04_VEIC   ", "Where ", "T04_Exclusao is Null and ",
                                        "T04_Horimetro = False    "}));
}

// The vehicle list's page: heading, rule, the detail under the rule's
// columns in pt-BR formats, and the summary.
TEST_F(RegisterListTest, TheVehicleListLaysItsRowsUnderTheHeading) {
    TForm320 Form(*DM, *Dados);
    Form.SetJanela(&Janela);
    // Ticked so that the deactivated CARRO XYZ-9876 prints as well, which makes the total 2.
    Form.IncluirDesativados = true;
    ASSERT_TRUE(Form.Validacao());
    Form.BotaoVisualizaClick();
    ASSERT_EQ(Janela.Paginas.Pages.size(), 1u);
    const std::string Texts = velqor::PageTexts(Janela.Paginas.Pages[0]);
    for (const char* Expected :
         {"Quelmaro 3.3", "01/02/2023", "Relação dos veículos", "Página 1 de 1",
          "Veículo                        Ano/Modelo Cor/Renavam          Val.Aquis. Desativado",
          "------------------------------ ---------- -------------------- ---------- ----------",
          "CAMINHAO ABC-1234 2019 / 2020 BRANCO 150.000,50", "00123456789",
          "CARRO XYZ-9876 2015 / 2015 PRATA 42.000,00", "Total ...: 2", "Transportes Ação Ltda."})
        EXPECT_NE(Texts.find(Expected), std::string::npos) << Expected << "\n" << Texts;
    EXPECT_EQ(Janela.Paginas.Title, QStringLiteral("Relação dos veículos"));
}

} // namespace
} // namespace quelmaro::testing
