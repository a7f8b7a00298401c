// The fuelling report against a reference: random fleets of 20 vehicles
// over two years, with equal readings, litres above the reading, fuellings
// of no litres, deleted fuellings and several on one day, reported over a
// random period. The reference measures each listed fuelling from the
// vehicle's whole history kept in the test. QUELMARO_PERIOD_CASES sets how
// many fleets.
#include "app/reports/period_walk.h"
#include "app/reports/reading_reports.h"
#include "app/reports/test_period_reports.h"
#include "engine/support/test_random_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace quelmaro::testing {
namespace {

struct TAbastecimento {
    int Veiculo;
    int DiaDoAno; // days since 2021-01-01
    int Km;
    int Litros;
    bool Excluido;
};

struct TLinhaReferencia {
    std::string Veiculo;
    int Km;
    int KmRodado;
    int Dias;
    double KmLitro;
};

struct TGrupoReferencia {
    double Litros = 0;
    double KmRodado = 0;
    QString Media;
};

class FuellingReportPropertyTest : public PeriodReportTest {};

TEST_F(FuellingReportPropertyTest, RandomFleetsMatchTheReference) {
    const int Casos = velqor::testing::RandomCaseCount("QUELMARO_PERIOD_CASES", 2);
    std::mt19937 Gerador(20230201);
    const velqor::TDateTime Inicio2021 = Dia(2021, 1, 1);
    int Primeiro = 0;
    for (int Caso = 0; Caso < Casos; ++Caso) {
        SCOPED_TRACE("fleet " + std::to_string(Caso));
        auto Sorteio = [&](int De, int Ate) { return std::uniform_int_distribution<int>(De, Ate)(Gerador); };
        // Each fleet on vehicles of its own, the earlier ones deactivated
        // and their fuellings gone.
        Sql("DELETE FROM T07_ABAS");
        Sql("UPDATE T04_VEIC SET T04_Desativado = TRUE");
        std::vector<std::string> Nomes;
        for (int v = 0; v < 20; ++v) {
            char Nome[32];
            std::snprintf(Nome, sizeof Nome, "F%03d V%02d", Caso, v);
            Nomes.push_back(Nome);
            Veiculo(Nome);
        }
        std::vector<TAbastecimento> Frota;
        for (int v = 0; v < 20; ++v) {
            int Km = Sorteio(0, 60);
            int Dia_ = Sorteio(0, 20);
            while (Dia_ < 730) {
                const int Vezes = Sorteio(0, 5) == 0 ? 2 : 1; // several on one day
                for (int i = 0; i < Vezes; ++i) {
                    const int Passo = Sorteio(0, 6) == 0 ? 0 : Sorteio(1, 600); // equal readings
                    if (Passo == 0 && i > 0) continue; // one day holds distinct readings
                    Km += Passo;
                    const int Litros = Sorteio(0, 12) == 0 ? 0 : Sorteio(20, 80);
                    Frota.push_back({Primeiro + v + 1, Dia_, Km, Litros, Sorteio(0, 9) == 0});
                }
                Dia_ += Sorteio(1, 25);
            }
        }
        const int Inicio = Sorteio(30, 400);
        const int Fim = Sorteio(Inicio, 729);
        // The last day before the period holds one fuelling per vehicle, so
        // that the reading before it is the same whatever the engine's order
        // of equal dates.
        std::map<std::pair<int, int>, int> PorDia;
        for (TAbastecimento& A : Frota)
            if (!A.Excluido && A.DiaDoAno < Inicio && ++PorDia[{A.Veiculo, A.DiaDoAno}] > 1)
                A.Excluido = true;
        for (const TAbastecimento& A : Frota) {
            const QDate Data = QDate(2021, 1, 1).addDays(A.DiaDoAno);
            Abastece({A.Veiculo, Data.toString("yyyy-MM-dd").toLatin1().constData(), A.Km, double(A.Litros),
                      1.0, 1, "", A.Excluido});
        }

        // The reference: each vehicle's listed fuellings in date and
        // reading order, measured from its whole history.
        std::vector<TLinhaReferencia> Esperadas;
        std::vector<TGrupoReferencia> Grupos;
        for (int v = 0; v < 20; ++v) {
            std::vector<TAbastecimento> Historia;
            for (const TAbastecimento& A : Frota)
                if (A.Veiculo == Primeiro + v + 1 && !A.Excluido) Historia.push_back(A);
            std::stable_sort(Historia.begin(), Historia.end(), [](const auto& X, const auto& Y) {
                return std::pair(X.DiaDoAno, X.Km) < std::pair(Y.DiaDoAno, Y.Km);
            });
            int P = 0;
            int D = 0;
            bool Anterior = false;
            for (const TAbastecimento& A : Historia)
                if (A.DiaDoAno < Inicio) {
                    P = A.Km;
                    D = A.DiaDoAno;
                    Anterior = true;
                }
            TGrupoReferencia Grupo;
            double QLitros = 0;
            bool PrimeiraLinha = true;
            for (const TAbastecimento& A : Historia) {
                if (A.DiaDoAno < Inicio || A.DiaDoAno > Fim) continue;
                double Litros = A.Litros;
                double Conta = A.Litros;
                if (PrimeiraLinha && !Anterior) Conta = 0;
                PrimeiraLinha = false;
                int KmRodado = 0;
                int Dias = 0;
                if (P != A.Km) {
                    KmRodado = A.Km - P;
                    Dias = A.DiaDoAno - D;
                    P = A.Km;
                    D = A.DiaDoAno;
                }
                double KmLitro = 0;
                if (!(Litros > A.Km) && KmRodado != A.Km) {
                    if (Litros != 0) KmLitro = KmRodado / Litros;
                } else {
                    KmRodado = 0;
                    Dias = 0;
                }
                Esperadas.push_back({Nomes[static_cast<size_t>(v)], A.Km, KmRodado, Dias, KmLitro});
                Grupo.Litros += Litros;
                Grupo.KmRodado += KmRodado;
                QLitros += Conta;
            }
            if (PrimeiraLinha) continue;
            if (Grupo.Litros > 0 && Grupo.KmRodado > 0 && QLitros > 0)
                Grupo.Media = TextoMedia(Grupo.KmRodado / QLitros);
            Grupos.push_back(Grupo);
        }

        auto Form = Janela<TForm330>(Inicio2021 + Inicio, Inicio2021 + Fim);
        ASSERT_TRUE(Form->Validacao());
        std::vector<TLinhaReferencia> Obtidas;
        velqor::TDataSet& Rows = Form->ClientDS1;
        for (Rows.First(); !Rows.Eof(); Rows.Next()) {
            Obtidas.push_back(
                {Rows.FieldByName("T04_Veiculo")->AsString(), Rows.FieldByName("T07_Km")->AsInteger(),
                 Rows.FieldByName("qKmRodado")->AsInteger(), Rows.FieldByName("qDiasAbastec")->AsInteger(),
                 Rows.FieldByName("qKmLitro")->AsFloat()});
        }
        ASSERT_EQ(Obtidas.size(), Esperadas.size());
        for (size_t i = 0; i < Obtidas.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i) + " " + Esperadas[i].Veiculo);
            EXPECT_EQ(Obtidas[i].Veiculo, Esperadas[i].Veiculo);
            EXPECT_EQ(Obtidas[i].Km, Esperadas[i].Km);
            EXPECT_EQ(Obtidas[i].KmRodado, Esperadas[i].KmRodado);
            EXPECT_EQ(Obtidas[i].Dias, Esperadas[i].Dias);
            EXPECT_NEAR(Obtidas[i].KmLitro, Esperadas[i].KmLitro, 1e-9);
        }

        // The group footers as printed: sums and average of each vehicle.
        std::vector<TGrupoReferencia> Impressos;
        velqor::TReportBand& Rodape = Form->ppReport1.Groups().back()->Footer;
        auto Antes = Rodape.BeforePrint;
        Rodape.BeforePrint = [&] {
            Antes();
            Impressos.push_back({Form->ppReport1.FindObject("ppSomaT07_Litros")->Value(),
                                 Form->ppReport1.FindObject("ppSomaqKmRodado")->Value(),
                                 Form->ppMedia->Caption});
        };
        Form->ppReport1.Layout();
        ASSERT_EQ(Impressos.size(), Grupos.size());
        for (size_t i = 0; i < Grupos.size(); ++i) {
            SCOPED_TRACE("group " + std::to_string(i));
            EXPECT_NEAR(Impressos[i].Litros, Grupos[i].Litros, 1e-6);
            EXPECT_NEAR(Impressos[i].KmRodado, Grupos[i].KmRodado, 1e-6);
            EXPECT_EQ(Impressos[i].Media, Grupos[i].Media);
        }
        // One previous-reading query per vehicle listed.
        EXPECT_EQ(Form->ConsultasAnteriores(), static_cast<int>(Grupos.size()));
        Primeiro += 20;
    }
}

// The reading each vehicle is measured from is the last row of the
// previous-reading query (its readings before the period in date order, for
// equipment in date and reading order, equal ones in the engine's order),
// also where the last date before the period holds several readings out of
// order, deleted ones among them, and rows removed before others were
// added. One fuelling per vehicle in the period, far above every reading
// before it, shows the distance and days from that row.
TEST_F(FuellingReportPropertyTest, EachVehicleIsMeasuredFromThePreviousReadingQuerysLastRow) {
    const int Casos = velqor::testing::RandomCaseCount("QUELMARO_PERIOD_CASES", 2);
    std::mt19937 Gerador(20231117);
    auto Sorteio = [&](int De, int Ate) { return std::uniform_int_distribution<int>(De, Ate)(Gerador); };
    const int Periodo = 10; // the period's first day, days after 2023-01-01
    const int NoPeriodo = 12;
    const int KmNoPeriodo = 100000;
    auto Data = [](int DiaDoAno) {
        return QDate(2023, 1, 1).addDays(DiaDoAno).toString("yyyy-MM-dd").toStdString();
    };
    int Primeiro = 0;
    for (int Caso = 0; Caso < Casos; ++Caso) {
        SCOPED_TRACE("fleet " + std::to_string(Caso));
        Sql("DELETE FROM T07_ABAS");
        Sql("UPDATE T04_VEIC SET T04_Desativado = TRUE");
        const int Veiculos = 8; // the first half vehicles, the second equipment
        for (int v = 0; v < Veiculos; ++v)
            Veiculo("P" + std::to_string(Caso) + " " + std::to_string(v), v >= Veiculos / 2);
        // Few dates before the period, so that most of them hold several
        // readings; a vehicle without any now and then.
        const auto Adiciona = [&](int Quantos, int Base) {
            for (int i = 0; i < Quantos; ++i) {
                const int v = Sorteio(0, Veiculos - 1);
                if (v % 4 == 3 && Caso % 2 == 0) continue;
                const std::string Dia_ = Data(Sorteio(Periodo - 4, Periodo - 1));
                Abastece({Primeiro + v + 1, Dia_.c_str(), Base + Sorteio(1, 999), 10.0, 1.0, 1, "",
                          Sorteio(0, 5) == 0});
            }
        };
        Adiciona(60, 0);
        // Rows removed, their slots there for the rows added after.
        Sql("DELETE FROM T07_ABAS WHERE T07_Km < 300");
        Adiciona(40, 1000);
        for (int v = 0; v < Veiculos; ++v) {
            const std::string Dia_ = Data(NoPeriodo);
            Abastece({Primeiro + v + 1, Dia_.c_str(), KmNoPeriodo, 10.0});
        }

        // The reference: the previous-reading query run on its own.
        const auto Referencia = [&](bool Horimetro, int Numero, int& KmRodado, int& Dias) {
            velqor::TVELQORQuery Query;
            Query.SetSessionName(DM->Database1->SessionName());
            Query.SetDatabaseName("Database1");
            for (const std::string& Linha : PercursoAbastecimentos(Horimetro).LinhasAnterior())
                Query.SQL().Add(Linha);
            Query.Params()[0]->SetAsDate(Dia(2023, 1, 1) + Periodo);
            Query.Params()[1]->SetAsInteger(Numero);
            Query.Open();
            KmRodado = 0;
            Dias = 0;
            if (Query.IsEmpty()) return;
            Query.Last();
            KmRodado = KmNoPeriodo - Query.Fields()[1]->AsInteger();
            Dias =
                static_cast<int>(std::lround(Dia(2023, 1, 1) + NoPeriodo - Query.Fields()[0]->AsDateTime()));
        };
        for (bool Horimetro : {false, true}) {
            SCOPED_TRACE(Horimetro ? "equipment" : "vehicles");
            std::unique_ptr<TRelatorioLeituras> Form;
            if (Horimetro)
                Form = Janela<TForm332>(Dia(2023, 1, 1) + Periodo, Dia(2023, 1, 1) + NoPeriodo);
            else
                Form = Janela<TForm330>(Dia(2023, 1, 1) + Periodo, Dia(2023, 1, 1) + NoPeriodo);
            ASSERT_TRUE(Form->Validacao());
            velqor::TDataSet& Rows = Form->ClientDS1;
            ASSERT_EQ(Rows.RecordCount(), Veiculos / 2);
            for (Rows.First(); !Rows.Eof(); Rows.Next()) {
                const int Numero = Rows.FieldByName("T07_NumVeiculo")->AsInteger();
                SCOPED_TRACE("vehicle " + std::to_string(Numero));
                int KmRodado = 0, Dias = 0;
                Referencia(Horimetro, Numero, KmRodado, Dias);
                EXPECT_EQ(Rows.FieldByName("qKmRodado")->AsInteger(), KmRodado);
                EXPECT_EQ(Rows.FieldByName("qDiasAbastec")->AsInteger(), Dias);
            }
        }
        Primeiro += Veiculos;
    }
}

} // namespace
} // namespace quelmaro::testing
