// The fuelling windows on the installed folder, the clock set: the order of
// readings on insert (vehicles and equipment, each in its own words) and
// none on edit, the rows saved as typed, the cancel question, the lists of
// a period with their order, fleets and filter, and the soft delete.
#include "app/entries/fuelling_windows.h"

#include "app/testing/test_entry_windows.h"
#include "app/testing/test_lock_holder.h"
#include "platform/data/database_errors.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// Starts with a carriage return because a refusal is one message: the reason, "\r", then this
// sentence. The tests join it as Recusa + NaoGrava, so the separator has to match as well.
const QString NaoGrava = QStringLiteral("\rA gravação dos dados não pode ser efetuada.");
const QString Incluido = QStringLiteral("Inclusão efetuada com sucesso.");
const QString Gravacao = QStringLiteral("Ocorreu um erro na gravação dos dados. Tente novamente.");

class FuellingWindowsTest : public EntryWindowsTest {
  protected:
    // Writes straight to the table, past the window and its order test, so a test can set up
    // readings out of order. Fuel 1 and supplier 1 are fixed; a nonzero Excluido stores a deletion
    // date and zero stores NULL, which marks a live row.
    void Abastece(int32_t Veiculo, const char* Data, int32_t Km, int32_t Excluido = 0) {
        Sql(QStringLiteral(
                "INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, "
                "T07_Km, T07_Litros, T07_Valor, T07_Exclusao) VALUES (%1, 1, 1, '%2', %3, 40, 200, %4)")
                .arg(Veiculo)
                .arg(QString::fromLatin1(Data))
                .arg(Km)
                .arg(Excluido ? QStringLiteral("'2023-01-01'") : QStringLiteral("NULL")));
    }

    // Types a whole fuelling into the insert window and presses OK.
    std::vector<QString> Entra(TInclusaoLancamento& Janela, int32_t Veiculo, const QString& Data, int32_t Km,
                               double Litros = 40, double Valor = 200) {
        // Fills the fields first and types the date last through its own helper, then returns the
        // messages that OK gave. The window must already hold a row in insertion.
        Preenche(Janela, {{"T07_NumVeiculo", Veiculo},
                          {"T07_NumCombust", 1},
                          {"T07_NumFornec", Posto},
                          {"T07_Km", Km},
                          {"T07_Litros", Litros},
                          {"T07_Valor", Valor}});
        DigitaData(Janela, "T07_DATA", Data);
        return OK(Janela);
    }

    // Counts soft-deleted rows too, since the query has no test on T07_Exclusao.
    int32_t Linhas07() { return static_cast<int32_t>(Linhas("SELECT T07_NumAbastec FROM T07_ABAS").size()); }
};

TEST_F(FuellingWindowsTest, AFuellingOnOrBeforeTheDateNeedsALowerReadingInEachFleet) {
    struct Case {
        const char* Data;
        int32_t Km;
        bool Aceito;
    };
    // One fuelling on 10/03 at 15000; each case on its own.
    const Case Cases[] = {
        {"20/03/2023", 14000, false}, {"20/03/2023", 15000, false}, {"20/03/2023", 15500, true},
        {"05/03/2023", 15500, true},  {"10/03/2023", 15000, false}, {"10/03/2023", 15001, true},
        {"10/03/2023", 14999, false},
    };
    // Runs the whole table of cases through one window, so a case must leave a fresh row for the
    // next. The table is emptied and given three rows each time, so an accepted entry makes 4 and
    // a refused one leaves 3.
    auto Verifica = [&](TInclusaoLancamento& Janela, int32_t Veiculo, const QString& Recusa) {
        // A case is refused when a live row of the same vehicle has a date on or before the typed
        // one and a reading equal or higher. For 20/03 at 15000 the 10/03 row matches, so it is
        // refused; at 15500 it does not. For 05/03 at 15500 the 10/03 row is later and is not
        // looked at. On 10/03 itself 15001 passes and 15000 fails.
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Data) + " " + std::to_string(C.Km));
            Sql("DELETE FROM T07_ABAS");
            Abastece(Veiculo, "2023-03-10", 15000);
            // Another vehicle's higher reading and a deleted one are not
            // looked at.
            Abastece(Caminhao, "2023-03-01", 90000);
            // Dated before every case and far above every reading, so if deleted rows counted,
            // even the cases expected to pass would be refused.
            Abastece(Veiculo, "2023-03-01", 90000, 1);
            const std::vector<QString> Mensagens = Entra(Janela, Veiculo, QString::fromLatin1(C.Data), C.Km);
            if (C.Aceito) {
                EXPECT_EQ(Mensagens, std::vector<QString>{Incluido});
                EXPECT_EQ(Linhas07(), 4);
            } else {
                EXPECT_EQ(Mensagens, std::vector<QString>{Recusa + NaoGrava});
                EXPECT_EQ(Janela.Controls.FocusedName(), "T07_KM");
                EXPECT_EQ(Linhas07(), 3);
                // A refusal leaves the typed row in the window. It is dropped and a new one
                // appended here, because only a successful save brings the next row by itself.
                Janela.ClientDS1().Cancel();
                Janela.NovoRegistro();
            }
        }
    };
    auto Veiculos = Abre<TForm200>();
    Verifica(*Veiculos, Carro,
             QStringLiteral("Este veículo já foi abastecido com km igual ou superior a informada."));
    // Same cases on the tractor: the rule is shared between the fleets and the wording alone
    // differs.
    auto Equipamentos = Abre<TForm250>();
    Verifica(
        *Equipamentos, Trator,
        QStringLiteral("Este equipamento já foi abastecido com horímetro igual ou superior a informada."));
}

TEST_F(FuellingWindowsTest, TheExampleFuellingsAreStoredAsTypedAndAFreshRowWaits) {
    // The clock must be set before the window opens, as a fresh row takes its date from it; the
    // checks below expect 20/02/2023 there.
    Hoje = QDate(2023, 2, 20);
    EXPECT_EQ(EntraExemploAbastecimentos(*DM, Recorder, Carro, Posto),
              (std::vector<QString>{Incluido, Incluido}));
    // Columns come joined by "|", decimals with a comma. The empty last part is the NULL deletion
    // date, so both rows are live.
    EXPECT_EQ(
        Linhas("SELECT T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_Km, T07_Litros, "
               "T07_Valor, T07_Exclusao FROM T07_ABAS ORDER BY T07_Data"),
        (std::vector<QString>{"1|1|2|01/02/2023|10000|40|210,5|", "1|1|2|15/02/2023|10500|42|220,25|"}));
    // After a save the next row waits: today, zeros and no supplier chosen,
    // the vehicle focused.
    auto Janela = Abre<TForm200>();
    EXPECT_EQ(Entra(*Janela, Caminhao, "16/02/2023", 700), std::vector<QString>{Incluido});
    EXPECT_EQ(Janela->ClientDS1().State(), velqor::TDataSetState::dsInsert);
    EXPECT_EQ(Campo(*Janela, "T07_Data"), "20/02/2023");
    EXPECT_EQ(Campo(*Janela, "T07_NumFornec"), "-1");
    EXPECT_EQ(Campo(*Janela, "T07_KM"), "0");
    EXPECT_EQ(Janela->Controls.FocusedName(), "T04_NUMVEICULO");
    // Checks the control besides the field, so that the date line is known to follow the new row
    // and not keep the typed 16/02.
    EXPECT_EQ(Janela->Controls["T07_DATA"].Text(), "20/02/2023");
}

TEST_F(FuellingWindowsTest, ASaveTheLockRefusesKeepsTheRowAndOKSavesItOnceLater) {
    // Gives the lock holder's UPDATE a row to change. It belongs to another vehicle, so it plays
    // no part in the order test of the car.
    Abastece(Caminhao, "2023-03-01", 50);
    auto Janela = Abre<TForm200>();
    {
        TQuickLockWaits Curto(*DM->Database1);
        TLockHolder Trava(folder.Path(), "T07_ABAS", "UPDATE T07_ABAS SET T07_Obs = 'PRESO'");
        ASSERT_TRUE(Trava.Holding());
        EXPECT_EQ(Entra(*Janela, Carro, "20/03/2023", 100), std::vector<QString>{Gravacao});
        EXPECT_EQ(Recorder.Messages.back().Type, velqor::TMessageType::Error);
        EXPECT_EQ(Janela->Controls.FocusedName(), "T04_NUMVEICULO");
        EXPECT_EQ(Linhas07(), 1);
        // The lock has to go before the second OK. That OK is pressed without typing again, so
        // what it saves is the row kept from the refused attempt.
        ASSERT_TRUE(Trava.LetGo());
        EXPECT_EQ(OK(*Janela), std::vector<QString>{Incluido});
    }
    // The empty T07_Obs on the 50 row shows that the holder's 'PRESO' was not kept, and the single
    // 100 row that the retry saved no duplicate.
    EXPECT_EQ(Linhas("SELECT T07_Km, T07_Obs FROM T07_ABAS ORDER BY T07_Km"),
              (std::vector<QString>{"50|", "100|"}));
}

TEST_F(FuellingWindowsTest, AFailedPostOrAFailingOrderQuerySavesNothingAndSaysSo) {
    // A post that fails is a failed save; the typed row stays and saves
    // once the post goes through.
    auto Janela = Abre<TForm200>();
    // Raises before the post goes through, so the failure comes from the dataset and not from a
    // lock or a check.
    Janela->ClientDS1().BeforePost = [](velqor::TDataSet*) { velqor::DatabaseError("recusado"); };
    EXPECT_EQ(Entra(*Janela, Carro, "20/03/2023", 100), std::vector<QString>{Gravacao});
    EXPECT_EQ(Linhas07(), 0);
    EXPECT_EQ(Campo(*Janela, "T07_KM"), "100");
    Janela->ClientDS1().BeforePost = nullptr;
    EXPECT_EQ(OK(*Janela), std::vector<QString>{Incluido});
    EXPECT_EQ(Linhas07(), 1);
    // An order query the engine refuses is reported, not raised.
    TDescricaoLancamento Quebrada = AbastecimentosVeiculos();
    // Keeps the three parameters (vehicle, date, reading) and names a column the table lacks, so
    // the failure comes from the engine running the query.
    Quebrada.SqlOrdem = "Select Nenhuma From T07_ABAS Where T07_NumVeiculo = :P0 and T07_Data <= :P1 and "
                        "T07_KM >= :P2";
    // The window holds the description by reference, so Quebrada must be declared before it and
    // outlive it.
    TInclusaoLancamento Outra(*DM, QStringLiteral("Form200"), Quebrada);
    // Built without Abre, so the start is done by hand: FormActivate opens the empty set and
    // appends the row that Entra fills.
    Outra.FormCreate();
    Outra.FormActivate();
    EXPECT_EQ(Entra(Outra, Carro, "21/03/2023", 200), std::vector<QString>{Gravacao});
    EXPECT_EQ(Recorder.Messages.back().Type, velqor::TMessageType::Error);
    EXPECT_EQ(Linhas07(), 1);
}

TEST_F(FuellingWindowsTest, EditingTakesNoOrderTestAndCancellingAsksEvenUntouched) {
    Abastece(Carro, "2023-03-10", 15000);
    Abastece(Carro, "2023-03-20", 16000);
    auto Edicao = Abre<TForm202>();
    ASSERT_TRUE(Edicao->GradeVisivel());
    // Newest first: the 20/03 row.
    Edicao->ClientDS1().First();
    Edicao->BotaoAlteraClick();
    // 14000 on 20/03 lies below the 15000 of 10/03, which the insert window would refuse; the edit
    // saves it.
    Preenche(*Edicao, {{"T07_Km", 14000}});
    EXPECT_EQ(OK(*Edicao), std::vector<QString>{"Alteração efetuada com sucesso."});
    EXPECT_EQ(Linhas("SELECT T07_Km FROM T07_ABAS ORDER BY T07_Km"),
              (std::vector<QString>{"14000", "15000"}));

    auto Inclusao = Abre<TForm200>();
    Recorder.Messages.clear();
    // One answer for each of the two cancels: No on the untouched row, which sends the focus back
    // to the vehicle, then Yes, which replaces the typed 5 with a fresh 0.
    Recorder.Script({velqor::mrNo, velqor::mrYes});
    Inclusao->BotaoCancelaClick();
    EXPECT_EQ(Recorder.Texts(), std::vector<QString>{"Confirma o cancelamento da inclusão ?"});
    EXPECT_EQ(Inclusao->Controls.FocusedName(), "T04_NUMVEICULO");
    Preenche(*Inclusao, {{"T07_Km", 5}});
    Inclusao->BotaoCancelaClick();
    EXPECT_EQ(Campo(*Inclusao, "T07_KM"), "0");
    EXPECT_EQ(Recorder.Messages.back().Type, velqor::TMessageType::Confirmation);
}

TEST_F(FuellingWindowsTest, ListsShowThePeriodNewestFirstPerFleetAndFilter) {
    Abastece(Carro, "2023-03-10", 100);
    Abastece(Caminhao, "2023-03-10", 200);
    Abastece(Carro, "2023-03-25", 300);
    Abastece(Velho, "2023-03-15", 400);
    Abastece(Trator, "2023-03-12", 500);
    Abastece(Carro, "2023-03-09", 600);
    Abastece(Carro, "2023-03-26", 700);
    Abastece(Carro, "2023-03-11", 800, 1);
    Abastece(Caminhao, "2023-03-10", 900);
    struct Case {
        // Held by the common list base so edit, delete and browse windows share one table. The
        // pointer makes a Case move-only, hence the push_back calls: a braced list of cases would
        // need copies.
        std::unique_ptr<TJanelaLista> Janela;
        const char* Filtro;
        std::vector<QString> Kms;
    };
    // 10/03 to 25/03, both included; on a date by vehicle name, then key.
    std::vector<Case> Cases;
    // 600 on 09/03 and 700 on 26/03 fall a day outside the period, 800 is deleted and 500 belongs
    // to the tractor. 400 is missing here because its vehicle is deactivated, and the edit list
    // leaves those out.
    Cases.push_back({Abre<TForm202>(), "", {"300", "100", "200", "900"}});
    Cases.push_back({Abre<TForm204>(), "", {"300", "400", "100", "200", "900"}});
    Cases.push_back({Abre<TForm206>(), "", {"300", "400", "100", "200", "900"}});
    Cases.push_back({Abre<TForm206>(), "AB", {"300", "400", "100"}});
    Cases.push_back({Abre<TForm256>(), "", {"500"}});
    // The truck's name matches "CD" but it is a vehicle, so the equipment list stays empty: the
    // filter does not reach across fleets.
    Cases.push_back({Abre<TForm254>(), "CD", {}});
    // A quote lists as any character; a second statement runs nothing.
    Cases.push_back({Abre<TForm204>(), "AB'", {}});
    Cases.push_back({Abre<TForm204>(), "X'; DELETE FROM T07_ABAS; --", {}});
    for (Case& C : Cases) {
        SCOPED_TRACE(C.Filtro);
        Periodo(*C.Janela, "10/03/2023", "25/03/2023");
        C.Janela->Controls["frFiltro"].SetText(QString::fromLatin1(C.Filtro));
        Recorder.Messages.clear();
        C.Janela->BotaoFiltrarClick();
        // An empty list is told by the notice label in the page, not by a message box.
        EXPECT_TRUE(Recorder.Messages.empty());
        EXPECT_EQ(Coluna(*C.Janela, "T07_KM"), C.Kms);
        EXPECT_EQ(C.Janela->GradeVisivel(), !C.Kms.empty());
        if (C.Kms.empty()) {
            EXPECT_EQ(C.Janela->Controls["frAviso"].Caption(),
                      "Não há informações cadastradas que atendam ao filtro solicitado.");
            EXPECT_EQ(C.Janela->Controls.FocusedName(), "frFiltro");
        }
    }
    // The nine rows inserted above, the deleted one included, are still there after the filter
    // holding a DELETE.
    EXPECT_EQ(Linhas07(), 9);
    // The first period is the last 15 days; the grid's titles and formats.
    auto Consulta = Abre<TForm206>();
    // 25/03, the fixture's today, less 15 days gives 10/03.
    EXPECT_EQ(Consulta->Controls["frData1"].Text(), "10/03/2023");
    EXPECT_EQ(Consulta->Controls["frData2"].Text(), "25/03/2023");
    velqor::TClientDataSet& Lista = Consulta->ClientDS1();
    EXPECT_EQ(Lista.FieldByName("T05_COMBUSTIVEL")->DisplayLabel(),
              velqor::AnsiFromText("Selecione o abastec. e clique em \"Consultar\""));
    EXPECT_EQ(Lista.FieldByName("T07_VALOR")->DisplayFormat(), "###,##0.00");
    // Litres show up to three decimals as needed, while the value has two fixed ones.
    EXPECT_EQ(Lista.FieldByName("T07_LITROS")->DisplayFormat(), "###,##0.###");
}

TEST_F(FuellingWindowsTest, DeletingMarksTheRowAndTheLastOneRequeriesToTheNotice) {
    Abastece(Carro, "2023-03-20", 100);
    Abastece(Carro, "2023-03-21", 200);
    auto Janela = Abre<TForm204>();
    ASSERT_EQ(Coluna(*Janela, "T07_KM"), (std::vector<QString>{"200", "100"}));
    Janela->ClientDS1().First();
    Recorder.Script({velqor::mrYes});
    Janela->BotaoExcluiClick();
    EXPECT_EQ(Coluna(*Janela, "T07_KM"), std::vector<QString>{"100"});
    Recorder.Script({velqor::mrYes});
    // No move of the cursor is needed: after the first delete the list was read again and the 100
    // row is the one left.
    Janela->BotaoExcluiClick();
    EXPECT_FALSE(Janela->GradeVisivel());
    EXPECT_EQ(Janela->Controls["frAviso"].Caption(),
              "Não há informações cadastradas que atendam ao filtro solicitado.");
    // Both rows remain in the table, stamped with the day of the deletion.
    EXPECT_EQ(Linhas("SELECT T07_Km, T07_Exclusao FROM T07_ABAS ORDER BY T07_Km"),
              (std::vector<QString>{"100|25/03/2023", "200|25/03/2023"}));
}

TEST_F(FuellingWindowsTest, ADeactivatedVehicleIsListedForDeletionAndBrowsingOnly) {
    Abastece(Velho, "2023-03-20", 100);
    auto Edicao = Abre<TForm202>();
    auto Exclusao = Abre<TForm204>();
    auto Consulta = Abre<TForm206>();
    // The row's date lies inside the first period, so it is the vehicle's state that keeps it out
    // of the edit list.
    EXPECT_TRUE(Coluna(*Edicao, "T07_KM").empty());
    EXPECT_EQ(Coluna(*Exclusao, "T07_KM"), std::vector<QString>{"100"});
    EXPECT_EQ(Coluna(*Consulta, "T07_KM"), std::vector<QString>{"100"});
}

} // namespace
} // namespace quelmaro::testing
