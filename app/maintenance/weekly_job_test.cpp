// The weekly job on installed tables and the real engine: when it is due,
// and what it does when it runs.

#include "app/maintenance/weekly_job.h"
#include "app/testing/test_maintenance.h"
#include "engine/support/calendar.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

// Dates are counted back from the fixture's clock Agora, so the cases do not depend on the day the
// tests run.
class WeeklyJobTest : public MaintenanceTest {
  protected:
    // T03_UltReordena set Dias days before today, or emptied.
    void UltimaReordenacao(std::optional<int> Dias) {
        if (!Dias) {
            Executa("Update T03_CONF Set T03_UltReordena = Null");
            return;
        }
        const QDate Dia = Agora.date().addDays(-*Dias);
        Executa("Update T03_CONF Set T03_UltReordena = '" + Dia.toString("yyyy-MM-dd").toStdString() + "'");
    }
    QDate UltimaGravada() {
        DM->T03_Config->Open();
        const velqor::TField* Campo = DM->T03_Config->FieldByName("T03_UltReordena");
        QDate Result;
        // Day 0 of the stored number is 1899-12-30, so 1 gives 1899-12-31; the cast drops any time
        // of day. An empty field returns an invalid QDate.
        if (!Campo->IsNull()) Result = QDate(1899, 12, 30).addDays(static_cast<qint64>(Campo->AsDateTime()));
        DM->T03_Config->Close();
        return Result;
    }
};

TEST_F(WeeklyJobTest, TheJobIsDueOnTheEighthDayAfterTheLastRunAndOnAnEmptyDate) {
    struct TCaso {
        std::optional<int> Dias;
        bool Devida;
    };
    // Days 7 and 8 are the two sides of the limit. A new form is built for each case because the
    // decision is made in the constructor, which must also leave the settings table closed.
    for (const TCaso& Caso : {TCaso{0, false}, TCaso{1, false}, TCaso{7, false}, TCaso{8, true},
                              TCaso{400, true}, TCaso{std::nullopt, true}}) {
        SCOPED_TRACE(Caso.Dias ? std::to_string(*Caso.Dias) : "empty");
        UltimaReordenacao(Caso.Dias);
        TForm041 Form(*DM, "");
        EXPECT_EQ(Form.Devida(), Caso.Devida);
        EXPECT_FALSE(DM->T03_Config->Active());
    }
    EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(WeeklyJobTest, TheJobReindexesRecordsTodayChecksQuietlyAndCloses) {
    UltimaReordenacao(8);
    DM->Database1->Close();
    // Removed while the database is closed, so that the reindex has to build the index file again;
    // the four index names checked at the end show that it did.
    std::filesystem::remove(Pasta() + "/T07_ABAS.idx");
    DM->Database1->Open();

    TForm041 Form(*DM, "");
    ASSERT_TRUE(Form.Devida());
    EXPECT_EQ(Form.Controls["Label1"].Caption(), "Reordenando as tabelas do banco de dados, aguarde ...");
    int Fechou = 0;
    Form.OnFecha = [&] { ++Fechou; };
    Form.FormActivate();
    EXPECT_EQ(Fechou, 1);
    // The update address is empty: the quiet check says nothing.
    EXPECT_TRUE(Recorder.Messages.empty()) << Recorder.Texts().front().toStdString();
    // Checked before UltimaGravada, which opens and closes the same table itself and would hide
    // one left open.
    EXPECT_FALSE(DM->T03_Config->Active());
    EXPECT_EQ(UltimaGravada(), Agora.date());
    auto Abastecimentos = Tabela("T07_ABAS");
    Abastecimentos->SetExclusive(true);
    EXPECT_TRUE(Abastecimentos->VerifyTable());
    EXPECT_EQ(Abastecimentos->GetIndexNames().size(), 4u);
    // A new form reads the date just recorded, so the job is not due again on the same day.
    EXPECT_FALSE(TForm041(*DM, "").Devida());
}

} // namespace
} // namespace quelmaro::testing
