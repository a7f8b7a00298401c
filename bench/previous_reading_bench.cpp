// PreviousReading: the fuelling reports' previous-reading query (the
// readings of one vehicle before the period, ordered by date, the last one
// taken) for each of the fleet's 200 vehicles, prepared once and run once
// per vehicle, on the engine (Velqor) beside the same SELECT in SQLite on a
// copy of the table with the install step's indexes (Sqlite), which steps
// through the rows to reach the last.
//
// PreviousReadingWalk: the same readings as the reports' walk reads them:
// the latest date before the period of every vehicle in one grouped
// SELECT, then for each vehicle its readings of that date, prepared once
// and read at the last row (SQLite steps to it).
//
// Run with --benchmark_filter='PreviousReading'.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/data_module.h"
#include "app/reports/period_walk.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_query.h"

namespace {

using namespace velqor;

// The start of the fuelling report's default period: 180 days before
// 31/12/2022.
const TDateTime Inicio = 44746; // 04/07/2022

std::string ConsultaAnterior() {
    std::string Sql;
    for (const std::string& Linha : quelmaro::PercursoAbastecimentos(false).LinhasAnterior())
        Sql += Linha + "\n";
    return Sql;
}

void PreviousReadingVelqor(benchmark::State& State) {
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    const long Veiculos = bench::FleetSize().Vehicles;
    double Soma = 0;
    {
        bench::TFrota Frota(Pasta);
        TVELQORQuery& Query = *Frota.DM.Query0;
        Query.Close();
        Query.SQL().Clear();
        Query.SQL().Add(ConsultaAnterior());
        Query.Prepare();
        for (auto _ : State) {
            Soma = 0;
            for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
                Query.Close();
                Query.Params()[0]->SetAsDate(Inicio);
                Query.Params()[1]->SetAsInteger(static_cast<int32_t>(Veiculo));
                Query.Open();
                if (Query.IsEmpty()) continue;
                Query.Last();
                Soma += Query.Fields()[1]->AsInteger() + Query.Fields()[0]->AsDateTime();
            }
        }
        Query.Close();
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingVelqor)
    ->Name("PreviousReading/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The fuellings in SQLite with the install step's indexes of the table,
// made once.
sqlite3* CopiaSqlite() {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Db->db, bench::FleetFolder(1), {"T07_ABAS"});
        Db->Exec("CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)");
        Db->Exec("CREATE INDEX I07_NUMCOMBUST ON T07_ABAS (T07_NUMCOMBUST)");
        Db->Exec("CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)");
        Db->Exec("ANALYZE");
        return Db;
    }();
    return Copia->db;
}

// The date plus the mileage of the statement's last row (0 when none), as
// the walk takes the last row it reads; the statement is reset.
double UltimaLeitura(sqlite3_stmt* Consulta) {
    double Km = 0, Data = 0;
    while (sqlite3_step(Consulta) == SQLITE_ROW) {
        Data = sqlite3_column_double(Consulta, 0);
        Km = sqlite3_column_int(Consulta, 1);
    }
    sqlite3_reset(Consulta);
    return Km + Data;
}

void PreviousReadingSqlite(benchmark::State& State) {
    const long Veiculos = bench::FleetSize().Vehicles;
    const std::string Sql = ConsultaAnterior();
    bench::TSqliteStatement Anterior(CopiaSqlite(), Sql.c_str());
    double Soma = 0;
    for (auto _ : State) {
        Soma = 0;
        for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
            sqlite3_bind_double(Anterior.st, 1, Inicio);
            sqlite3_bind_int(Anterior.st, 2, static_cast<int>(Veiculo));
            Soma += UltimaLeitura(Anterior.st);
        }
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingSqlite)
    ->Name("PreviousReading/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string Texto(const std::vector<std::string>& Linhas) {
    std::string Sql;
    for (const std::string& Linha : Linhas)
        Sql += Linha + "\n";
    return Sql;
}

void PreviousReadingWalkVelqor(benchmark::State& State) {
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    const long Veiculos = bench::FleetSize().Vehicles;
    const quelmaro::TPercursoLeituras Percurso = quelmaro::PercursoAbastecimentos(false);
    double Soma = 0;
    {
        bench::TFrota Frota(Pasta);
        TVELQORQuery& Datas = *Frota.DM.Query0;
        TVELQORQuery& NaData = *Frota.DM.Query1;
        for (auto [Query, Sql] : {std::pair{&Datas, Texto(Percurso.LinhasUltimasDatas(false))},
                                  std::pair{&NaData, Texto(Percurso.LinhasNaData())}}) {
            Query->Close();
            Query->SQL().Clear();
            Query->SQL().Add(Sql);
            Query->Prepare();
        }
        for (auto _ : State) {
            Soma = 0;
            std::map<int32_t, TDateTime> Ultimas;
            Datas.Close();
            Datas.Params()[0]->SetAsDate(Inicio);
            Datas.Open();
            for (Datas.First(); !Datas.Eof(); Datas.Next())
                Ultimas[Datas.Fields()[0]->AsInteger()] = Datas.Fields()[1]->AsDateTime();
            Datas.Close();
            for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
                const auto Ultima = Ultimas.find(static_cast<int32_t>(Veiculo));
                if (Ultima == Ultimas.end()) continue;
                NaData.Close();
                NaData.Params()[0]->SetAsDate(Ultima->second);
                NaData.Params()[1]->SetAsInteger(static_cast<int32_t>(Veiculo));
                NaData.Open();
                if (NaData.IsEmpty()) continue;
                NaData.Last();
                Soma += NaData.Fields()[1]->AsInteger() + NaData.Fields()[0]->AsDateTime();
            }
        }
        NaData.Close();
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingWalkVelqor)
    ->Name("PreviousReadingWalk/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PreviousReadingWalkSqlite(benchmark::State& State) {
    sqlite3* Db = CopiaSqlite();
    const long Veiculos = bench::FleetSize().Vehicles;
    const quelmaro::TPercursoLeituras Percurso = quelmaro::PercursoAbastecimentos(false);
    const std::string SqlDatas = Texto(Percurso.LinhasUltimasDatas(false));
    const std::string SqlNaData = Texto(Percurso.LinhasNaData());
    bench::TSqliteStatement Datas(Db, SqlDatas.c_str());
    bench::TSqliteStatement NaData(Db, SqlNaData.c_str());
    double Soma = 0;
    for (auto _ : State) {
        Soma = 0;
        std::map<int32_t, double> Ultimas;
        sqlite3_bind_double(Datas.st, 1, Inicio);
        while (sqlite3_step(Datas.st) == SQLITE_ROW)
            Ultimas[sqlite3_column_int(Datas.st, 0)] = sqlite3_column_double(Datas.st, 1);
        sqlite3_reset(Datas.st);
        for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
            const auto Ultima = Ultimas.find(static_cast<int32_t>(Veiculo));
            if (Ultima == Ultimas.end()) continue;
            sqlite3_bind_double(NaData.st, 1, Ultima->second);
            sqlite3_bind_int(NaData.st, 2, static_cast<int>(Veiculo));
            Soma += UltimaLeitura(NaData.st);
        }
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingWalkSqlite)
    ->Name("PreviousReadingWalk/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
