// The oil change and other expense windows on the installed folder: the
// order of oil changes on insert and on edit (the change edited left out),
// in each fleet's words; the browse period reaching 15 days ahead; an
// edit's cancel reading the list again; the expense lists per fleet and a
// deactivated vehicle's expenses.
#include "app/entries/expense_windows.h"
#include "app/entries/oil_change_windows.h"
#include "app/testing/test_entry_windows.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// OK() hands back the messages a window showed, and the tests compare the whole list, so one
// message too many fails as well as a wrong one.
const QString Incluido = QStringLiteral("Inclusão efetuada com sucesso.");
// Follows the refusal's own text in the same message, which is why it opens with the line break.
const QString NaoGrava = QStringLiteral("\rA gravação dos dados não pode ser efetuada.");

class OilExpenseWindowsTest : public EntryWindowsTest {
  protected:
    // Writes straight to the table, so none of the window's checks apply. Km fills %3 in both
    // places: 20000 gives a next change at 25000. The date goes in as yyyy-mm-dd, unlike the
    // dd/mm/yyyy typed in the windows.
    void Troca(int32_t Veiculo, const char* Data, int32_t Km) {
        Sql(QStringLiteral(
                "INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_Km, T09_ProxTroca, "
                "T09_Valor) VALUES (%1, 1, '%2', %3, %3 + 5000, 90)")
                .arg(Veiculo)
                .arg(QString::fromLatin1(Data))
                .arg(Km));
    }
    // As Troca, for an expense of type 1 from supplier 1. The tests tell the rows apart by their
    // reading.
    void Despesa(int32_t Veiculo, const char* Data, int32_t Km) {
        Sql(QStringLiteral(
                "INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_Km, "
                "T08_Valor) VALUES (%1, 1, 1, '%2', %3, 90)")
                .arg(Veiculo)
                .arg(QString::fromLatin1(Data))
                .arg(Km));
    }
};

TEST_F(OilExpenseWindowsTest, AnOilChangeOnOrBeforeTheDateNeedsALowerReadingInsertedOrEdited) {
    struct Case {
        const char* Data;
        int32_t Km;
        bool Aceito;
    };
    // Read against a stored change of 10 May at 20000. On 11 May the same 20000 is refused and
    // 20001 passes; on 9 May 19000 passes because the stored change is dated later.
    const Case Cases[] = {
        {"10/05/2023", 21000, false},
        {"11/05/2023", 20000, false},
        {"11/05/2023", 20001, true},
        {"09/05/2023", 19000, true},
    };
    struct Frota {
        std::unique_ptr<TInclusaoLancamento> Janela;
        int32_t Veiculo;
        QString Recusa;
    };
    // The edit list used further down starts 15 days before today, here 5 May, so the changes of 9
    // and 10 May fall inside its period.
    Hoje = QDate(2023, 5, 20);
    Frota Frotas[] = {
        {Abre<TForm210>(), Carro,
         QStringLiteral("Este veículo já teve troca de óleo com km igual ou posterior à informada.")},
        {Abre<TForm260>(), Trator,
         QStringLiteral(
             "Este equipamento já teve troca de óleo com horímetro igual ou posterior à informada.")},
    };
    for (Frota& F : Frotas) {
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Data) + " " + std::to_string(C.Km));
            // An accepted case adds a row, which would be compared with the next case's row if it
            // stayed.
            Sql("DELETE FROM T09_OLEO");
            Troca(F.Veiculo, "2023-05-10", 20000);
            // Older and far higher, but of another vehicle: were it compared too, 20001 on 11 May
            // would be refused.
            Troca(Caminhao, "2023-05-01", 90000);
            Preenche(*F.Janela, {{"T09_NumVeiculo", F.Veiculo},
                                 {"T09_NumFornec", 1},
                                 {"T09_KM", C.Km},
                                 {"T09_ProxTroca", C.Km + 5000},
                                 {"T09_Valor", 90}});
            DigitaData(*F.Janela, "T09_DATA", QString::fromLatin1(C.Data));
            EXPECT_EQ(OK(*F.Janela), std::vector<QString>{C.Aceito ? Incluido : F.Recusa + NaoGrava});
            // Two rows are laid down for each case, so a third one means the insert was saved.
            EXPECT_EQ(Linhas("SELECT T09_NumOleo FROM T09_OLEO").size(), C.Aceito ? 3u : 2u);
        }
    }
    // Edited, the change is not compared with itself; another one on or
    // before its date is.
    Sql("DELETE FROM T09_OLEO");
    Troca(Carro, "2023-05-10", 20000);
    auto Edicao = Abre<TForm212>();
    ASSERT_TRUE(Edicao->GradeVisivel());
    Edicao->BotaoAlteraClick();
    Preenche(*Edicao, {{"T09_KM", 20500}});
    EXPECT_EQ(OK(*Edicao), std::vector<QString>{"Alteração efetuada com sucesso."});
    // Dated before the edited row and higher than the 20600 typed below, so that save has to be
    // refused.
    Troca(Carro, "2023-05-09", 21000);
    Edicao->BotaoFiltrarClick();
    Edicao->ClientDS1().First();
    // Makes sure the row about to be edited is the one of 10 May and not the one just added.
    ASSERT_EQ(Campo(*Edicao, "T09_KM"), "20500");
    Edicao->BotaoAlteraClick();
    Preenche(*Edicao, {{"T09_KM", 20600}, {"T09_ProxTroca", 30000}});
    EXPECT_EQ(
        OK(*Edicao),
        std::vector<QString>{
            QStringLiteral("Este veículo já teve troca de óleo com km igual ou posterior à informada.") +
            NaoGrava});
    EXPECT_EQ(Edicao->Controls.FocusedName(), "T09_KM");
    // Cancelling reads the list again.
    Sql("DELETE FROM T09_OLEO WHERE T09_Km = 21000");
    Edicao->BotaoCancelaClick();
    // The row at 21000 was deleted behind the window's back, so a list without it must have been
    // read anew; 20500 shows that the refused 20600 was dropped.
    EXPECT_EQ(Coluna(*Edicao, "T09_KM"), std::vector<QString>{"20500"});
}

// With today at 25 March the browse period runs from 10 March to 9 April. The changes of 9 March
// and 10 April each miss it by one day, which pins both ends. The delete window stops at today and
// so finds nothing.
TEST_F(OilExpenseWindowsTest, TheOilBrowsePeriodReachesFifteenDaysAhead) {
    Troca(Carro, "2023-04-09", 1000);
    Troca(Carro, "2023-03-09", 2000);
    Troca(Carro, "2023-04-10", 3000);
    auto Consulta = Abre<TForm216>();
    EXPECT_EQ(Consulta->Controls["frData2"].Text(), "09/04/2023");
    EXPECT_EQ(Coluna(*Consulta, "T09_KM"), std::vector<QString>{"1000"});
    auto Exclusao = Abre<TForm214>();
    EXPECT_EQ(Exclusao->Controls["frData2"].Text(), "25/03/2023");
    EXPECT_FALSE(Exclusao->GradeVisivel());
}

TEST_F(OilExpenseWindowsTest, ExpenseListsKeepTheirFleetAndADeactivatedVehicleOutOfEditing) {
    Despesa(Carro, "2023-03-20", 100);
    Despesa(Velho, "2023-03-21", 200);
    Despesa(Trator, "2023-03-22", 300);
    std::unique_ptr<TJanelaLista> Janelas[] = {Abre<TForm222>(), Abre<TForm224>(), Abre<TForm226>(),
                                               Abre<TForm272>(), Abre<TForm274>(), Abre<TForm276>()};
    // In the order of Janelas: edit, delete and browse for vehicles, then for equipment. Reading
    // 200 belongs to the deactivated vehicle, missing from the edit list alone, and the later date
    // comes first.
    const std::vector<QString> Esperado[] = {{"100"}, {"200", "100"}, {"200", "100"},
                                             {"300"}, {"300"},        {"300"}};
    for (size_t Index = 0; Index < std::size(Janelas); ++Index)
        EXPECT_EQ(Coluna(*Janelas[Index], "T08_KM"), Esperado[Index]) << Index;
    // An edit saved writes the expense's own table only.
    TForm222& Edicao = static_cast<TForm222&>(*Janelas[0]);
    Edicao.BotaoAlteraClick();
    Preenche(Edicao, {{"T08_Valor", 91.5}});
    EXPECT_EQ(OK(Edicao), std::vector<QString>{"Alteração efetuada com sucesso."});
    EXPECT_EQ(Linhas("SELECT T08_Valor FROM T08_OUTR WHERE T08_Km = 100"), std::vector<QString>{"91,5"});
    // The vehicle's name reaches the list through a join, so saving the expense must leave it as
    // it was.
    EXPECT_EQ(Linhas("SELECT T04_Veiculo FROM T04_VEIC WHERE T04_NumVeiculo = 1"),
              std::vector<QString>{"AB CARRO"});
}

} // namespace
} // namespace quelmaro::testing
