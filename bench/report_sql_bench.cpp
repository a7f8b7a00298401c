// ReportSql: the statements of each report, statement and chart window on
// the benchmark fleet, on the engine (Velqor) beside SQLite on a copy of the
// tables with the install step's indexes (Sqlite).
//
// The statements are taken from the window itself: one click on its preview
// button with its default inputs (the clock on 31/12/2022; the year windows
// on 2022) records every opening of the data module's scratch queries, with
// its SQL text and parameter values, in the order the window runs them.
// Each iteration then runs that list as the window does: a text run once is
// prepared, opened and read to its end, every column of every row; a text
// the window runs again and again with new parameters (the previous-reading
// walk, the last oil change of each vehicle) is prepared once on the
// scratch query the window ran it on (SQLite: one statement for each) and,
// for each execution, opened and read at its last row, every column (SQLite
// steps to it). SQLite runs the same text, where the dialects differ in its
// nearest spelling (EXTRACT as strftime on the day number).
//
// Before the timing both sides run the list once reading every row, and a
// statement whose rows differ (as a multiset, numbers within a relative
// 1e-9) fails the benchmark.
//
// The counter peak_mib is the resident memory the run took at its peak,
// each side opening its database (the engine its tables, SQLite a
// connection of its own) under the count.
//
// Run with --benchmark_filter='ReportSql'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/reports/chart_window.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_peak_memory.h"
#include "bench/bench_qt.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_query.h"

namespace {

using namespace velqor;

// ---- What the window runs ----

struct TParametro {
    std::string Nome;
    TFieldType Tipo = ftUnknown;
    Variant Valor;
};

struct TExecucao {
    std::string Sql;
    std::vector<TParametro> Parametros;
    // The window runs this text more than once: read at the last row.
    bool Serie = false;
    // The scratch query the window ran it on (0: Query0, 1: Query1): texts
    // that alternate on two queries stay prepared on each.
    int Consulta = 0;
};

struct TGravacao {
    std::vector<TExecucao> Execucoes;
    // What the window said instead of previewing (no rows for its inputs:
    // a tiny fleet), its statements run all the same.
    std::string Mensagem;
    std::string Erro;
};

// One click on the window's preview button, recording the openings of the
// scratch queries.
TGravacao Grava(const bench::TFabricaRelatorio& Cria, const bench::TPreparaRelatorio& Prepara) {
    bench::EnsureApplication();
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    bench::TMensagensBench Mensagens;
    const TScopedMessageDialog Dialogo(Mensagens);
    TGravacao Result;
    {
        bench::TFrota Frota(Pasta);
        bench::TJanelaBench Janela;
        std::unique_ptr<quelmaro::TForm960> Form = Cria(Frota.DM, *Frota.Dados);
        Form->SetJanela(&Janela);
        Form->Activate();
        if (Prepara) Prepara(*Form);
        const TDataSetNotifyEvent Registra = [&Result, &Frota](TDataSet* DataSet) {
            auto& Query = static_cast<TVELQORQuery&>(*DataSet);
            TExecucao Execucao{Query.SQL().Text(), {}, false, DataSet == Frota.DM.Query1 ? 1 : 0};
            for (int32_t i = 0; i < Query.Params().Count(); ++i) {
                const TParam& P = *Query.Params()[i];
                Execucao.Parametros.push_back({P.Name(), P.DataType(), P.Value()});
            }
            Result.Execucoes.push_back(std::move(Execucao));
        };
        TVELQORQuery* Consultas[] = {Frota.DM.Query0, Frota.DM.Query1};
        for (TVELQORQuery* Query : Consultas)
            Query->BeforeOpen = Registra;
        Form->BotaoVisualizaClick();
        for (TVELQORQuery* Query : Consultas)
            Query->BeforeOpen = nullptr;
        Result.Mensagem = Mensagens.Ultima.toStdString();
        Form.reset();
    }
    std::map<std::string, int> Vezes;
    for (const TExecucao& E : Result.Execucoes)
        ++Vezes[E.Sql];
    for (TExecucao& E : Result.Execucoes)
        E.Serie = Vezes[E.Sql] > 1;
    if (Result.Execucoes.empty()) Result.Erro = "the window ran no statement";
    return Result;
}

// ---- Rows, for the check ----

using TValor = std::variant<std::monostate, double, std::string>;
using TLinha = std::vector<TValor>;

bool Texto(TFieldType Tipo) {
    return Tipo == ftString || Tipo == ftFixedChar || Tipo == ftWideString || Tipo == ftMemo ||
           Tipo == ftFmtMemo;
}

// The engine keeps a text without its trailing blanks (a literal among
// them); SQLite keeps them.
std::string SemBrancosFinais(std::string S) {
    S.erase(S.find_last_not_of(' ') + 1);
    return S;
}

bool Iguais(const TValor& A, const TValor& B) {
    if (A.index() != B.index()) return false;
    if (const double* X = std::get_if<double>(&A)) {
        const double Y = std::get<double>(B);
        return std::fabs(*X - Y) <= 1e-9 * std::max(1.0, std::max(std::fabs(*X), std::fabs(Y)));
    }
    return A == B;
}

// Rows in an order that does not depend on the order they came in, numbers
// compared to the cent so that sums added in another order sort alike.
void Ordena(std::vector<TLinha>& Linhas) {
    const auto Chave = [](const TValor& V) -> std::variant<std::monostate, long long, std::string> {
        if (const double* X = std::get_if<double>(&V)) return std::llround(*X * 100);
        if (const std::string* S = std::get_if<std::string>(&V)) return *S;
        return std::monostate{};
    };
    std::sort(Linhas.begin(), Linhas.end(), [&Chave](const TLinha& A, const TLinha& B) {
        for (size_t i = 0; i < std::min(A.size(), B.size()); ++i) {
            const auto KA = Chave(A[i]), KB = Chave(B[i]);
            if (KA != KB) return KA < KB;
        }
        return A.size() < B.size();
    });
}

std::string Escreve(const TLinha& Linha) {
    std::string Result;
    for (const TValor& V : Linha) {
        if (!Result.empty()) Result += " | ";
        if (const double* X = std::get_if<double>(&V))
            Result += std::to_string(*X);
        else if (const std::string* S = std::get_if<std::string>(&V))
            Result += "'" + *S + "'";
        else
            Result += "null";
    }
    return Result;
}

// An empty text when both ran the same rows; else what differs.
std::string Diferenca(const std::vector<TExecucao>& Execucoes, std::vector<std::vector<TLinha>> Engine,
                      std::vector<std::vector<TLinha>> Sqlite) {
    for (size_t e = 0; e < Execucoes.size(); ++e) {
        Ordena(Engine[e]);
        Ordena(Sqlite[e]);
        const std::string Onde = "statement " + std::to_string(e + 1) + " (" + Execucoes[e].Sql + "): ";
        if (Engine[e].size() != Sqlite[e].size())
            return Onde + std::to_string(Engine[e].size()) + " rows on the engine, " +
                   std::to_string(Sqlite[e].size()) + " on SQLite";
        for (size_t r = 0; r < Engine[e].size(); ++r) {
            const TLinha& A = Engine[e][r];
            const TLinha& B = Sqlite[e][r];
            bool Igual = A.size() == B.size();
            for (size_t c = 0; Igual && c < A.size(); ++c)
                Igual = Iguais(A[c], B[c]);
            if (!Igual) return Onde + "engine row " + Escreve(A) + ", SQLite row " + Escreve(B);
        }
    }
    return {};
}

// ---- The engine ----

// Reads every column of the current row; into Linha when given.
void LeLinha(TDataSet& Query, TLinha* Linha) {
    for (int32_t c = 0; c < Query.FieldCount(); ++c) {
        const TField& F = *Query.Fields()[c];
        if (F.IsNull()) {
            if (Linha) Linha->emplace_back();
        } else if (Texto(F.DataType())) {
            std::string S = F.AsString();
            benchmark::DoNotOptimize(S.data());
            if (Linha) Linha->emplace_back(SemBrancosFinais(std::move(S)));
        } else {
            const double X = F.DataType() == ftBoolean ? F.AsBoolean() : F.AsFloat();
            benchmark::DoNotOptimize(X);
            if (Linha) Linha->emplace_back(X);
        }
    }
}

// Runs the window's list on Query as the window runs it; with Linhas, every
// row of every statement is read and kept instead. Answers the rows read.
long RodaEngine(bench::TFrota& Frota, const std::vector<TExecucao>& Execucoes,
                std::vector<std::vector<TLinha>>* Linhas) {
    long Lidas = 0;
    TVELQORQuery* const Consultas[] = {Frota.DM.Query0, Frota.DM.Query1};
    const std::string* Atuais[] = {nullptr, nullptr};
    for (const TExecucao& E : Execucoes) {
        TVELQORQuery& Query = *Consultas[E.Consulta];
        const std::string*& Atual = Atuais[E.Consulta];
        Query.Close();
        if (!Atual || *Atual != E.Sql) {
            Query.SQL().SetText(E.Sql);
            if (E.Serie) Query.Prepare();
            Atual = &E.Sql;
        }
        for (size_t i = 0; i < E.Parametros.size(); ++i) {
            TParam& P = *Query.Params()[static_cast<int32_t>(i)];
            P.SetDataType(E.Parametros[i].Tipo);
            P.SetValue(E.Parametros[i].Valor);
        }
        Query.Open();
        if (Linhas) {
            Linhas->emplace_back();
            for (Query.First(); !Query.Eof(); Query.Next()) {
                Linhas->back().emplace_back();
                LeLinha(Query, &Linhas->back().back());
                ++Lidas;
            }
        } else if (E.Serie) {
            if (!Query.IsEmpty()) {
                Query.Last();
                LeLinha(Query, nullptr);
                ++Lidas;
            }
        } else {
            for (Query.First(); !Query.Eof(); Query.Next()) {
                LeLinha(Query, nullptr);
                ++Lidas;
            }
        }
    }
    for (TVELQORQuery* Query : Consultas) {
        Query->Close();
        Query->UnPrepare();
    }
    return Lidas;
}

// ---- SQLite ----

// Whether Sql from I on reads as the words and signs of Modelo, blanks
// between them skipped and "*" a name taken into Nome; Fim then is where
// the match ends.
bool Le(const std::string& Sql, size_t I, std::initializer_list<std::string_view> Modelo, std::string& Nome,
        size_t& Fim) {
    const auto Letra = [](char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_'; };
    for (const std::string_view Parte : Modelo) {
        while (I < Sql.size() && std::isspace(static_cast<unsigned char>(Sql[I])))
            ++I;
        if (Parte == "*") {
            const size_t Inicio = I;
            while (I < Sql.size() && Letra(Sql[I]))
                ++I;
            if (I == Inicio) return false;
            Nome = Sql.substr(Inicio, I - Inicio);
            continue;
        }
        if (Sql.size() - I < Parte.size()) return false;
        for (size_t k = 0; k < Parte.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(Sql[I + k])) !=
                std::tolower(static_cast<unsigned char>(Parte[k])))
                return false;
        I += Parte.size();
    }
    Fim = I;
    return true;
}

// The nearest SQLite spelling of the engine's text: the year or month of
// a date (a day number since 30/12/1899) read through the Julian day, and
// the empty text cast to a date (the engine's null; SQLite's 0) as null.
std::string ParaSqlite(const std::string& Sql) {
    std::string Result;
    for (size_t i = 0; i < Sql.size();) {
        std::string Coluna;
        size_t Fim = 0;
        const bool Inicio =
            i == 0 || !(std::isalnum(static_cast<unsigned char>(Sql[i - 1])) || Sql[i - 1] == '_');
        if (Inicio && Le(Sql, i, {"Cast", "(", "''", "as", "Date", ")"}, Coluna, Fim)) {
            Result += "Cast(Null as Date)";
        } else if (Inicio && Le(Sql, i, {"Extract", "(", "Year", "From", "*", ")"}, Coluna, Fim)) {
            Result += "Cast(strftime('%Y', " + Coluna + " + 2415018.5) as Integer)";
        } else if (Inicio && Le(Sql, i, {"Extract", "(", "Month", "From", "*", ")"}, Coluna, Fim)) {
            Result += "Cast(strftime('%m', " + Coluna + " + 2415018.5) as Integer)";
        } else {
            Result += Sql[i];
            Fim = i + 1;
        }
        i = Fim;
    }
    return Result;
}

// One statement's parameters bound by name.
void Liga(sqlite3_stmt* St, const TExecucao& E) {
    for (int j = 1; j <= sqlite3_bind_parameter_count(St); ++j) {
        const char* Nome = sqlite3_bind_parameter_name(St, j);
        for (const TParametro& P : E.Parametros) {
            if (!Nome || P.Nome != Nome + 1) continue;
            if (P.Valor.IsEmptyOrNull())
                sqlite3_bind_null(St, j);
            else if (Texto(P.Tipo))
                sqlite3_bind_text(St, j, P.Valor.AsString().c_str(), -1, SQLITE_TRANSIENT);
            else if (P.Tipo == ftSmallint || P.Tipo == ftInteger || P.Tipo == ftWord ||
                     P.Tipo == ftLargeint || P.Tipo == ftAutoInc)
                sqlite3_bind_int64(St, j, P.Valor.AsInt64());
            else if (P.Tipo == ftBoolean)
                sqlite3_bind_int(St, j, P.Valor.AsBoolean() ? 1 : 0);
            else
                sqlite3_bind_double(St, j, P.Valor.AsFloat());
            break;
        }
    }
}

void LeLinhaSqlite(sqlite3_stmt* St, TLinha* Linha) {
    for (int c = 0; c < sqlite3_column_count(St); ++c) {
        switch (sqlite3_column_type(St, c)) {
        case SQLITE_NULL:
            if (Linha) Linha->emplace_back();
            break;
        case SQLITE_TEXT: {
            const char* const S = reinterpret_cast<const char*>(sqlite3_column_text(St, c));
            const int Bytes = sqlite3_column_bytes(St, c);
            benchmark::DoNotOptimize(Bytes);
            if (Linha) Linha->emplace_back(SemBrancosFinais(std::string(S, static_cast<size_t>(Bytes))));
            break;
        }
        default: {
            const double X = sqlite3_column_double(St, c);
            benchmark::DoNotOptimize(X);
            if (Linha) Linha->emplace_back(X);
        }
        }
    }
}

// As RodaEngine on the SQLite texts Textos (one per execution); an empty
// text in Erro when every statement was prepared.
long RodaSqlite(sqlite3* Db, const std::vector<TExecucao>& Execucoes, const std::vector<std::string>& Textos,
                std::vector<std::vector<TLinha>>* Linhas, std::string& Erro) {
    long Lidas = 0;
    sqlite3_stmt* Preparados[] = {nullptr, nullptr};
    const std::string* Atuais[] = {nullptr, nullptr};
    for (size_t e = 0; e < Execucoes.size(); ++e) {
        const TExecucao& E = Execucoes[e];
        sqlite3_stmt*& St = Preparados[E.Consulta];
        const std::string*& Atual = Atuais[E.Consulta];
        if (!Atual || *Atual != Textos[e]) {
            sqlite3_finalize(St);
            St = nullptr;
            if (sqlite3_prepare_v2(Db, Textos[e].c_str(), -1, &St, nullptr) != SQLITE_OK) {
                Erro = std::string("SQLite refused ") + Textos[e] + ": " + sqlite3_errmsg(Db);
                break;
            }
            Atual = &Textos[e];
        }
        Liga(St, E);
        if (Linhas) Linhas->emplace_back();
        bool Achou = false;
        while (sqlite3_step(St) == SQLITE_ROW) {
            if (Linhas) {
                Linhas->back().emplace_back();
                LeLinhaSqlite(St, &Linhas->back().back());
            } else {
                LeLinhaSqlite(St, nullptr);
            }
            Achou = true;
            if (Linhas || !E.Serie) ++Lidas;
        }
        if (!Linhas && E.Serie && Achou) ++Lidas; // the last row, as the engine counts it
        sqlite3_reset(St);
    }
    for (sqlite3_stmt* St : Preparados)
        sqlite3_finalize(St);
    return Lidas;
}

// The fleet's tables in SQLite with the install step's indexes, made once.
sqlite3* CopiaSqlite() {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(
            Db->db, bench::FleetFolder(1),
            {"T04_VEIC", "T05_COMB", "T06_DESP", "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"});
        bench::CreateInstallIndexes(Db->db);
        return Db;
    }();
    return Copia->db;
}

// ---- The pairs ----

struct TJanela {
    const char* Nome;
    bench::TFabricaRelatorio Cria;
    bench::TPreparaRelatorio Prepara;
};

// The year and "Tudo" of the year statement and the charts, as their window
// benchmarks set them.
void Ano2022(quelmaro::TForm960& Form) {
    auto& Frota = static_cast<quelmaro::TRelatorioFrota&>(Form);
    Frota.Inclusao = quelmaro::TRelatorioFrota::Tudo;
    Frota.Controls[QStringLiteral("frAno")].SetText(QStringLiteral("2022"));
}

// The window's list, recorded once per process; the rows of both sides
// compared once.
struct TPar {
    TGravacao Gravacao;
    std::vector<std::string> TextosSqlite;
    std::string Erro;
};

TPar& Par(const TJanela& Janela) {
    static std::map<std::string, TPar> Pares;
    auto Achado = Pares.find(Janela.Nome);
    if (Achado != Pares.end()) return Achado->second;
    TPar& P = Pares[Janela.Nome];
    P.Gravacao = Grava(Janela.Cria, Janela.Prepara);
    P.Erro = P.Gravacao.Erro;
    if (!P.Erro.empty()) return P;
    const std::vector<TExecucao>& Execucoes = P.Gravacao.Execucoes;
    for (const TExecucao& E : Execucoes)
        P.TextosSqlite.push_back(ParaSqlite(E.Sql));

    std::vector<std::vector<TLinha>> Engine, Sqlite;
    {
        TComponentsStart Start;
        bench::TFrota Frota(bench::FleetFolder(1));
        RodaEngine(Frota, Execucoes, &Engine);
    }
    RodaSqlite(CopiaSqlite(), Execucoes, P.TextosSqlite, &Sqlite, P.Erro);
    if (P.Erro.empty()) P.Erro = Diferenca(Execucoes, std::move(Engine), std::move(Sqlite));
    return P;
}

void ReportSqlVelqor(benchmark::State& State, const TJanela& Janela) {
    const TPar& P = Par(Janela);
    if (!P.Erro.empty()) {
        State.SkipWithError(P.Erro.c_str());
        return;
    }
    TComponentsStart Start;
    long Lidas = 0;
    {
        const bench::TPeakMemory Pico;
        bench::TFrota Frota(bench::FleetFolder(1));
        for (auto _ : State)
            Lidas = RodaEngine(Frota, P.Gravacao.Execucoes, nullptr);
        Pico.Report(State);
    }
    State.counters["statements"] = static_cast<double>(P.Gravacao.Execucoes.size());
    State.counters["rows"] = static_cast<double>(Lidas);
    if (!P.Gravacao.Mensagem.empty()) State.SetLabel("the window said: " + P.Gravacao.Mensagem);
}

void ReportSqlSqlite(benchmark::State& State, const TJanela& Janela) {
    const TPar& P = Par(Janela);
    if (!P.Erro.empty()) {
        State.SkipWithError(P.Erro.c_str());
        return;
    }
    // A connection of its own, so that its cache fills under the count as
    // the engine's does.
    const std::string Arquivo = sqlite3_db_filename(CopiaSqlite(), "main");
    const bench::TPeakMemory Pico;
    sqlite3* Db = bench::OpenSqlite(Arquivo, bench::TSqliteSettings{});
    long Lidas = 0;
    std::string Erro;
    for (auto _ : State)
        Lidas = RodaSqlite(Db, P.Gravacao.Execucoes, P.TextosSqlite, nullptr, Erro);
    Pico.Report(State);
    sqlite3_close(Db);
    State.counters["statements"] = static_cast<double>(P.Gravacao.Execucoes.size());
    State.counters["rows"] = static_cast<double>(Lidas);
    if (!P.Gravacao.Mensagem.empty()) State.SetLabel("the window said: " + P.Gravacao.Mensagem);
}

const std::vector<TJanela>& Janelas() {
    static const std::vector<TJanela> Lista{
        {"TForm330", bench::FabricaRelatorio<quelmaro::TForm330>(), nullptr},
        {"TForm332", bench::FabricaRelatorio<quelmaro::TForm332>(), nullptr},
        {"TForm340", bench::FabricaRelatorio<quelmaro::TForm340>(), nullptr},
        {"TForm342", bench::FabricaRelatorio<quelmaro::TForm342>(), nullptr},
        {"TForm345", bench::FabricaRelatorio<quelmaro::TForm345>(), nullptr},
        {"TForm347", bench::FabricaRelatorio<quelmaro::TForm347>(), nullptr},
        {"TForm350", bench::FabricaRelatorio<quelmaro::TForm350>(), nullptr},
        {"TForm352", bench::FabricaRelatorio<quelmaro::TForm352>(), nullptr},
        {"TForm360", bench::FabricaRelatorio<quelmaro::TForm360>(), nullptr},
        {"TForm362", bench::FabricaRelatorio<quelmaro::TForm362>(), nullptr},
        {"TForm370", bench::FabricaRelatorio<quelmaro::TForm370>(), nullptr},
        {"TForm375", bench::FabricaRelatorio<quelmaro::TForm375>(), Ano2022},
        {"TForm380", bench::FabricaRelatorio<quelmaro::TForm380>(), nullptr},
        {"TForm382", bench::FabricaRelatorio<quelmaro::TForm382>(), nullptr},
        {"TForm385", bench::FabricaRelatorio<quelmaro::TForm385>(), nullptr},
        {"TForm400", bench::FabricaRelatorio<quelmaro::TForm400>(), Ano2022},
        {"TForm410", bench::FabricaRelatorio<quelmaro::TForm410>(), Ano2022},
        {"TForm420", bench::FabricaRelatorio<quelmaro::TForm420>(), Ano2022},
    };
    return Lista;
}

[[maybe_unused]] const bool Registrados = [] {
    for (const TJanela& Janela : Janelas()) {
        const std::string Nome = std::string("ReportSql/") + Janela.Nome;
        benchmark::RegisterBenchmark((Nome + "/Velqor").c_str(), ReportSqlVelqor, Janela)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((Nome + "/Sqlite").c_str(), ReportSqlSqlite, Janela)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace
