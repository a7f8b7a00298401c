// The fuelling reports on the real engine: the distance, days and
// consumption computed for each fuelling from the reading before it, and the
// vehicle's average in the group footer.
#include "app/reports/reading_reports.h"
#include "app/reports/test_period_reports.h"

#include <gtest/gtest.h>

namespace quelmaro::testing {
namespace {

class FuellingReportTest : public PeriodReportTest {};

TEST_F(FuellingReportTest, EachFuellingIsMeasuredFromTheReadingBeforeIt) {
    struct TLinha {
        int KmRodado;
        int Dias;
        double KmLitro;
    };
    struct Case {
        const char* Nome;
        bool Horimetro;
        std::vector<TEntrada> Abastecimentos;
        int Fornecedor; // 0: any
        std::vector<TLinha> Linhas;
        const char* Media;
    };
    const Case Cases[] = {
        {"nothing before the period",
         false,
         {{1, "2023-02-01", 10000, 40}, {1, "2023-02-15", 10500, 42}},
         0,
         {{0, 0, 0}, {500, 14, 11.904762}},
         "11,90"},
        {"a fuelling before the period",
         false,
         {{1, "2023-01-20", 9600, 35}, {1, "2023-02-01", 10000, 40}, {1, "2023-02-15", 10500, 42}},
         0,
         {{400, 12, 10}, {500, 14, 11.904762}},
         "10,98"},
        {"equal readings measure the next from the older",
         false,
         {{1, "2023-01-20", 9600, 35},
          {1, "2023-02-01", 10000, 40},
          {1, "2023-02-10", 10000, 30},
          {1, "2023-02-15", 10500, 42}},
         0,
         {{400, 12, 10}, {0, 0, 0}, {500, 14, 500.0 / 42}},
         "8,04"},
        {"litres above the reading show zeros yet are measured from",
         false,
         {{1, "2023-01-20", 10, 5}, {1, "2023-02-01", 40, 50}, {1, "2023-02-15", 440, 40}},
         0,
         {{0, 0, 0}, {400, 14, 10}},
         "4,44"},
        {"a fuelling of no litres has no consumption",
         false,
         {{1, "2023-01-20", 9600, 35}, {1, "2023-02-01", 10000, 0}, {1, "2023-02-15", 10500, 42}},
         0,
         {{400, 12, 0}, {500, 14, 500.0 / 42}},
         "21,43"},
        {"only the supplier's, measured from the previous listed row",
         false,
         {{1, "2023-01-20", 9600, 35, 0, 1},
          {1, "2023-02-01", 10000, 40, 0, 2},
          {1, "2023-02-10", 10200, 20, 0, 1},
          {1, "2023-02-15", 10500, 42, 0, 2}},
         2,
         {{400, 12, 10}, {500, 14, 500.0 / 42}},
         "10,98"},
        // The engine returns equal dates in the order they were entered:
        // the one entered last is the reading before the period.
        {"equal dates before the period",
         false,
         {{1, "2023-01-20", 9600, 35}, {1, "2023-01-20", 9500, 30}, {1, "2023-02-01", 10000, 40}},
         0,
         {{500, 12, 12.5}},
         "12,50"},
        // Equipment orders the readings of a date too: the highest counts.
        {"equal dates before the period of equipment",
         true,
         {{1, "2023-01-20", 90, 35}, {1, "2023-01-20", 80, 30}, {1, "2023-02-01", 100, 20}},
         0,
         {{10, 12, 2}},
         "2,00"},
        {"equipment in litres per hour",
         true,
         {{1, "2023-02-01", 100, 20}, {1, "2023-02-15", 110, 30}},
         0,
         {{0, 0, 0}, {10, 14, 3}},
         "3,00"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Nome);
        // Each case on a vehicle of its own, the one chosen.
        const int Numero = Veiculo("VEICULO " + std::to_string(&C - Cases), C.Horimetro);
        for (TEntrada E : C.Abastecimentos) {
            E.Veiculo = Numero;
            Abastece(E);
        }
        std::unique_ptr<TRelatorioLeituras> Form;
        if (C.Horimetro)
            Form = Janela<TForm332>();
        else
            Form = Janela<TForm330>();
        Form->Escolhas.Veiculo.SetKeyValue(velqor::Variant(int32_t{Numero}));
        if (C.Fornecedor) Form->Escolhas.Fornecedor.SetKeyValue(velqor::Variant(int32_t{C.Fornecedor}));
        ASSERT_TRUE(Form->Validacao());
        EXPECT_EQ(Form->ConsultasAnteriores(), 1);
        // The computed columns are in the rows, none in the change log.
        EXPECT_EQ(Form->ClientDS1.ChangeCount(), 0);
        EXPECT_TRUE(Form->ClientDS1.LogChanges());
        velqor::TDataSet& Rows = Form->ClientDS1;
        ASSERT_EQ(Rows.RecordCount(), static_cast<int>(C.Linhas.size()));
        size_t i = 0;
        for (Rows.First(); !Rows.Eof(); Rows.Next(), ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Rows.FieldByName("qKmRodado")->AsInteger(), C.Linhas[i].KmRodado);
            EXPECT_EQ(Rows.FieldByName("qDiasAbastec")->AsInteger(), C.Linhas[i].Dias);
            EXPECT_NEAR(Rows.FieldByName("qKmLitro")->AsFloat(), C.Linhas[i].KmLitro, 1e-5);
        }
        Form->ppReport1.Layout();
        EXPECT_EQ(Form->ppMedia->Caption, QString::fromUtf8(C.Media));
    }
}

// The readings of the latest date before the period deleted by another
// program between the walk's two reads: the vehicle is measured from the
// reading before them, whether the vehicle is chosen or not.
TEST_F(FuellingReportTest, ReadingsDeletedBetweenTheTwoReadsAreNotMeasuredFrom) {
    for (const bool Escolhido : {true, false}) {
        SCOPED_TRACE(Escolhido ? "chosen" : "whole fleet");
        Sql("DELETE FROM T07_ABAS");
        const int Numero = Veiculo(Escolhido ? "APAGADO A" : "APAGADO B");
        Abastece({Numero, "2023-01-10", 9000, 30});
        Abastece({Numero, "2023-01-20", 9600, 35});
        Abastece({Numero, "2023-01-20", 9700, 35});
        Abastece({Numero, "2023-02-01", 10000, 40});
        int Aberturas = 0;
        DM->Query1->BeforeOpen = [&](velqor::TDataSet*) {
            if (Aberturas++ == 0) Sql("DELETE FROM T07_ABAS WHERE T07_Data = '2023-01-20'");
        };
        auto Form = Janela<TForm330>();
        if (Escolhido) Form->Escolhas.Veiculo.SetKeyValue(velqor::Variant(int32_t{Numero}));
        const bool Valido = Form->Validacao();
        DM->Query1->BeforeOpen = nullptr;
        ASSERT_TRUE(Valido);
        EXPECT_GE(Aberturas, 2);
        velqor::TDataSet& Rows = Form->ClientDS1;
        ASSERT_EQ(Rows.RecordCount(), 1);
        Rows.First();
        EXPECT_EQ(Rows.FieldByName("qKmRodado")->AsInteger(), 1000);
        EXPECT_EQ(Rows.FieldByName("qDiasAbastec")->AsInteger(), 22);
        EXPECT_NEAR(Rows.FieldByName("qKmLitro")->AsFloat(), 25, 1e-9);
    }
}

} // namespace
} // namespace quelmaro::testing
