// The checks of the six entries as tables: each fault alone gives its
// message word for word and focuses its control, the first fault of the
// order wins, a date text that is no date counts as the empty mask, the
// first day of 2001 passes and the last of 2000 does not. The equipment's
// oil change words its reading otherwise when edited.
#include "app/entries/expense_windows.h"
#include "app/entries/fuelling_windows.h"
#include "app/entries/oil_change_windows.h"
#include "app/testing/test_entry_windows.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

using TCampos = std::vector<std::pair<const char*, velqor::Variant>>;

// One press of OK: what to change in the valid row, and the message and focus that must follow.
// Fields left out of Campos keep their valid values, so a case with one entry tests one fault.
struct Caso {
    const char* Nome;
    TCampos Campos;
    // The date's text ("" keeps the valid one).
    QString Data;
    // The only message OK may give: the refusal, or the success text in the cases that pass.
    QString Mensagem;
    // The control focused afterwards: the faulty one, or the vehicle lookup again after a
    // successful insert.
    const char* Foco;
};

const QString Incluido = QStringLiteral("Inclusão efetuada com sucesso.");
// Expected for the empty mask and for an impossible date alike.
const QString Vazia = QStringLiteral("É necessário o preenchimento da data.");
const QString Antiga = QStringLiteral("A data não pode ser anterior ao ano de 2001.");
const QString Fornecedor = QStringLiteral("O fornecedor precisa ser informado.");
const QString Valor = QStringLiteral("O valor precisa ser informado.");

class EntryChecksTest : public EntryWindowsTest {
  protected:
    // Types the valid row, then the case's fault, and presses OK.
    template <class TJanela>
    void Confere(TJanela& Janela, const char* ControleData, const TCampos& Valido,
                 const std::vector<Caso>& Casos) {
        for (const Caso& C : Casos) {
            // Names the case in a failure, since all of them share the same expectations below.
            SCOPED_TRACE(C.Nome);
            Preenche(Janela, {});
            // Inside these loops Valor is the field's value and hides the message constant of that
            // name.
            for (const auto& [Campo, Valor] : Valido)
                Janela.ClientDS1().FieldByName(Campo)->SetValue(Valor);
            // Runs after the valid row so that the case's values overwrite it.
            for (const auto& [Campo, Valor] : C.Campos)
                Janela.ClientDS1().FieldByName(Campo)->SetValue(Valor);
            // The date is typed as text because an impossible one has no date value to set. The
            // blank mask "  /  /    " is not an empty string, so it is typed as it stands and not
            // replaced by 20/03/2023.
            DigitaData(Janela, ControleData, C.Data.isEmpty() ? QStringLiteral("20/03/2023") : C.Data);
            // Clears the focus left by the case before; otherwise a check that focuses nothing
            // could pass on the old focus.
            Janela.Controls.SetFocus(QString());
            // Compares the whole list, so a second message after the first fault fails the case
            // too.
            EXPECT_EQ(OK(Janela), std::vector<QString>{C.Mensagem});
            EXPECT_EQ(Janela.Controls.FocusedName(), QString::fromLatin1(C.Foco));
        }
    }
};

// Runs the same cases on the vehicle and the equipment window, which differ in their wording for
// the vehicle and the reading.
TEST_F(EntryChecksTest, FuellingChecksInTheirOrder) {
    // What differs between the two fleets: the window, the key of a vehicle that belongs to it,
    // and two messages.
    struct Frota {
        std::unique_ptr<TInclusaoLancamento> Janela;
        int32_t Veiculo;
        QString Veiculo1;
        QString Km;
    };
    Frota Frotas[] = {
        {Abre<TForm200>(), Carro, QStringLiteral("O veículo precisa ser informado."),
         QStringLiteral("A quilometragem do veículo precisa ser informada.")},
        {Abre<TForm250>(), Trator, QStringLiteral("O nome do equipamento precisa ser informado."),
         QStringLiteral("O horímetro do equipamento precisa ser informado.")},
    };
    const QString Litros = QStringLiteral("A quantidade de litros precisa ser informada.");
    for (Frota& F : Frotas) {
        // Single faults come first, then pairs that prove the order: with reading, litres and
        // value all 0 the reading is named, and a missing vehicle wins over an empty date.
        // 31/02/2023 counts as empty, while 31/12/2000 is a real date and gets the message about
        // its year.
        const std::vector<Caso> Casos{
            {"sem veiculo", {{"T07_NumVeiculo", -1}}, "", F.Veiculo1, "T04_NUMVEICULO"},
            {"sem combustivel",
             {{"T07_NumCombust", -1}},
             "",
             QStringLiteral("O combustível precisa ser informado."),
             "T05_NUMCOMBUST"},
            {"sem fornecedor", {{"T07_NumFornec", -1}}, "", Fornecedor, "T10_NUMFORNEC"},
            {"mascara vazia", {}, "  /  /    ", Vazia, "T07_DATA"},
            {"data invalida", {}, "31/02/2023", Vazia, "T07_DATA"},
            {"2000", {}, "31/12/2000", Antiga, "T07_DATA"},
            {"km 0", {{"T07_KM", 0}}, "", F.Km, "T07_KM"},
            {"litros 0", {{"T07_Litros", 0}}, "", Litros, "T07_LITROS"},
            {"valor negativo", {{"T07_Valor", -1}}, "", Valor, "T07_VALOR"},
            {"tudo zero: km primeiro",
             {{"T07_KM", 0}, {"T07_Litros", 0}, {"T07_Valor", 0}},
             "",
             F.Km,
             "T07_KM"},
            {"veiculo antes da data", {{"T07_NumVeiculo", -1}}, "  /  /    ", F.Veiculo1, "T04_NUMVEICULO"},
            {"2001", {}, "01/01/2001", Incluido, "T04_NUMVEICULO"},
        };
        // Reading 100, 10 litres and value 50 are all above 0, so only what a case overwrites can
        // be refused.
        Confere(*F.Janela, "T07_DATA",
                {{"T07_NumVeiculo", F.Veiculo},
                 {"T07_NumCombust", 1},
                 {"T07_NumFornec", 1},
                 {"T07_KM", 100},
                 {"T07_Litros", 10},
                 {"T07_Valor", 50}},
                Casos);
    }
    // One row per fleet, both from the case "2001": the refused cases have written nothing.
    EXPECT_EQ(Linhas("SELECT T07_Data FROM T07_ABAS"), (std::vector<QString>{"01/01/2001", "01/01/2001"}));
}

// Covers the insert windows of both fleets first, then the equipment's edit window, whose messages
// differ.
TEST_F(EntryChecksTest, OilChangeChecksInTheirOrderWithTheEquipmentsEditWords) {
    struct Frota {
        std::unique_ptr<TInclusaoLancamento> Janela;
        int32_t Veiculo;
        QString Veiculo1;
        QString Km;
        QString Proxima;
        QString Anterior;
    };
    // The expected texts are compared as the windows show them, down to "informada" after "O
    // horímetro da próxima troca".
    Frota Frotas[] = {
        {Abre<TForm210>(), Carro, QStringLiteral("O veículo precisa ser informado."),
         QStringLiteral("A quilometragem do veículo precisa ser informada."),
         QStringLiteral("A quilometragem da próxima troca precisa ser informada."),
         QStringLiteral("A quilometragem da próxima troca não pode ser anterior à atual.")},
        {Abre<TForm260>(), Trator, QStringLiteral("O nome do equipamento precisa ser informado."),
         QStringLiteral("O horímetro do equipamento precisa ser informado."),
         QStringLiteral("O horímetro da próxima troca precisa ser informada."),
         QStringLiteral("O horímetro da próxima troca não pode ser anterior à atual.")},
    };
    for (Frota& F : Frotas) {
        // Here the value is checked before the reading: with both at 0 the value's message comes.
        // The next change is measured against the reading of 100: 99 is refused, 100 passes. That
        // last case also uses the first date allowed.
        const std::vector<Caso> Casos{
            {"sem veiculo", {{"T09_NumVeiculo", -1}}, "", F.Veiculo1, "T04_NUMVEICULO"},
            {"sem fornecedor", {{"T09_NumFornec", -1}}, "", Fornecedor, "T10_NUMFORNEC"},
            {"mascara vazia", {}, "  /  /    ", Vazia, "T09_DATA"},
            {"data invalida", {}, "12/13/2023", Vazia, "T09_DATA"},
            {"2000", {}, "31/12/2000", Antiga, "T09_DATA"},
            {"valor antes da leitura", {{"T09_Valor", 0}, {"T09_KM", 0}}, "", Valor, "T09_VALOR"},
            {"km 0", {{"T09_KM", 0}}, "", F.Km, "T09_KM"},
            {"proxima 0", {{"T09_ProxTroca", 0}}, "", F.Proxima, "T09_PROXTROCA"},
            {"proxima abaixo", {{"T09_ProxTroca", 99}}, "", F.Anterior, "T09_PROXTROCA"},
            {"proxima igual", {{"T09_ProxTroca", 100}}, "01/01/2001", Incluido, "T04_NUMVEICULO"},
        };
        // A next change of 200 lies above the reading of 100, so the valid row passes that
        // comparison until a case lowers it.
        Confere(*F.Janela, "T09_DATA",
                {{"T09_NumVeiculo", F.Veiculo},
                 {"T09_NumFornec", 1},
                 {"T09_KM", 100},
                 {"T09_ProxTroca", 200},
                 {"T09_Valor", 50}},
                Casos);
    }
    // Edited, the equipment's change names a vehicle and its order refusal
    // too.
    Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_ProxTroca, T09_Valor) "
        "VALUES (4, 1, '2023-03-20', 500, 600, 50)");
    // Opened only after the row is in the table, so that its list can show it.
    auto Edicao = Abre<TForm262>();
    Edicao->ClientDS1().First();
    Edicao->BotaoAlteraClick();
    // Stops the test unless the row under edit is the one just inserted, known by its reading of
    // 500.
    ASSERT_EQ(Campo(*Edicao, "T09_KM"), "500");
    // No valid row is typed in before the cases here. In "ordem" the next change equals the
    // reading, 100 and 100, so it passes that comparison and the refusal comes from the order
    // check.
    Confere(*Edicao, "T09_DATA", {},
            {{"km 0",
              {{"T09_KM", 0}},
              "",
              QStringLiteral("O horímetro do veículo precisa ser informada."),
              "T09_KM"},
             {"ordem",
              {{"T09_KM", 100}, {"T09_ProxTroca", 100}},
              "01/01/2001",
              QStringLiteral(
                  "Este veículo já teve troca de óleo com horímetro igual ou posterior à informada.\rA "
                  "gravação dos dados não pode ser efetuada."),
              "T09_KM"}});
}

// Follows the fuelling test's pattern with an expense type in place of the fuel, and ends with a
// repeated entry that must be accepted.
TEST_F(EntryChecksTest, ExpenseChecksInTheirOrder) {
    struct Frota {
        std::unique_ptr<TInclusaoLancamento> Janela;
        int32_t Veiculo;
        QString Veiculo1;
        QString Km;
    };
    Frota Frotas[] = {
        {Abre<TForm220>(), Carro, QStringLiteral("O veículo precisa ser informado."),
         QStringLiteral("A quilometragem do veículo precisa ser informada.")},
        {Abre<TForm270>(), Trator, QStringLiteral("O nome do equipamento precisa ser informado."),
         QStringLiteral("O horímetro do equipamento precisa ser informado.")},
    };
    for (Frota& F : Frotas) {
        // Type 99 stands for a key without an expense type, which leaves the lookup empty. Reading
        // and value are each set to 0 while the other stays valid, so both are required.
        // "repetida" must follow "2001", whose row it enters again.
        const std::vector<Caso> Casos{
            {"sem veiculo", {{"T08_NumVeiculo", -1}}, "", F.Veiculo1, "T04_NUMVEICULO"},
            {"sem tipo",
             {{"T08_NumDespesa", 99}},
             "",
             QStringLiteral("O tipo da despesa precisa ser informado."),
             "T06_NUMDESPESA"},
            {"sem fornecedor", {{"T08_NumFornec", -1}}, "", Fornecedor, "T10_NUMFORNEC"},
            {"mascara vazia", {}, "  /  /    ", Vazia, "T08_DATA"},
            {"2000", {}, "31/12/2000", Antiga, "T08_DATA"},
            {"km 0 com valor", {{"T08_KM", 0}}, "", F.Km, "T08_KM"},
            {"valor 0 com km", {{"T08_Valor", 0}}, "", Valor, "T08_VALOR"},
            {"2001", {}, "01/01/2001", Incluido, "T04_NUMVEICULO"},
            // The same day and reading again: no order test.
            {"repetida", {}, "01/01/2001", Incluido, "T04_NUMVEICULO"},
        };
        Confere(*F.Janela, "T08_DATA",
                {{"T08_NumVeiculo", F.Veiculo},
                 {"T08_NumDespesa", 1},
                 {"T08_NumFornec", 1},
                 {"T08_KM", 100},
                 {"T08_Valor", 50}},
                Casos);
    }
    // Two accepted cases, "2001" and "repetida", on each of two fleets make 4 rows; a refused case
    // that wrote one would raise the count.
    EXPECT_EQ(Linhas("SELECT T08_NumOutras FROM T08_OUTR").size(), 4u);
}

} // namespace
} // namespace quelmaro::testing
